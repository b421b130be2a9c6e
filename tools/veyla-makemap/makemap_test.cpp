/*
 * Runs the veyla-makemap program as a child process and checks its exit status, its output and the
 * map file it leaves. The fixture gives a test a temporary folder with a short capture path.
 * MakeMap starts the program there with a log file per run, and Digest picks the SHA-256 line out
 * of the captured text. One test builds maps and compares digests, the other feeds bad input and
 * checks that the status and message tell the kinds of failure apart.
 */
#include <filesystem>
#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/files/digest.h"
#include "platform/poseplugin/map_format.h"
#include "testing/child_process.h"

namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

const fs::path kAssets = ORVEL_ASSETS_DIR;

class MakeMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time in separate folders. Tests
        // of one process reuse the folder, which TearDown removes in between.
        m_dir = fs::temp_directory_path() / ("veyla_makemap_test_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // A short walk along the shop's south corridor, looking at the aisle.
        std::ofstream(m_dir / "path.json") << R"({
          "captureInterval": 0.5,
          "keyframes": [
            {"time": 0, "position": [2.5, 1.5, 3.4], "lookAt": [3.5, 1.0, 4.9]},
            {"time": 3, "position": [5.5, 1.5, 3.4], "lookAt": [6.0, 1.0, 4.9]}]})";
    }
    void TearDown() override { fs::remove_all(m_dir); }

    struct Run {
        // Stays -1 for a run that gave no exit code, so it can't be taken for one of the program's
        // own codes 0, 1 and 2.
        int exit = -1;
        std::string output;
    };
    // Blocks until the program ends, for at most 120 seconds. A failed start is recorded as a test
    // failure, and the caller still gets a Run to check.
    Run MakeMap(const std::vector<std::string>& args) {
        testing_support::ChildProcess p;
        std::vector<std::string> argv{VEYLA_MAKEMAP};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string log = (m_dir / ("run" + std::to_string(m_runs++) + ".log")).string();
        EXPECT_TRUE(p.Start(argv, log)) << p.error();
        const auto code = p.Wait(std::chrono::seconds(120));
        return {code.value_or(-1), p.Output()};
    }
    static std::string Digest(const std::string& output) {
        std::smatch m;
        // The output also holds the summary line, so the pattern is matched per line: a line of
        // exactly 64 upper-case hexadecimal digits and nothing else.
        static const std::regex kHex("^([0-9A-F]{64})$", std::regex::multiline);
        return std::regex_search(output, m, kHex) ? m[1].str() : std::string();
    }

    fs::path m_dir;
    int m_runs = 0;
};

TEST_F(MakeMapTest, BuildsTheSameMapEveryTimeAndPrintsItsDigest) {
    const std::string world = (kAssets / "worlds/shop.json").string();
    const std::string path = (m_dir / "path.json").string();
    const Run a = MakeMap({"--world", world, "--path", path, "--out", (m_dir / "a.map").string(),
                           "--width", "320", "--height", "240"});
    ASSERT_EQ(a.exit, 0) << a.output;
    const Run b = MakeMap({"--world", world, "--path", path, "--out", (m_dir / "b.map").string(),
                           "--width", "320", "--height", "240"});
    ASSERT_EQ(b.exit, 0) << b.output;
    const std::string digest = Digest(a.output);
    // Digest returns an empty string when no line matches. Without this check two runs that
    // printed no digest would compare as equal below.
    ASSERT_EQ(digest.size(), 64u) << a.output;
    EXPECT_EQ(Digest(b.output), digest);
    // The path lasts 3 seconds with a capture every 0.5 seconds, both ends included: 0, 0.5, 1 and
    // so on up to 3 make 7.
    EXPECT_THAT(a.output, HasSubstr("7 captures"));

    std::ifstream in(m_dir / "a.map", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    platform::files::Digest sha(platform::files::DigestAlgorithm::Sha256);
    sha.Update(bytes);
    // The digest is computed again from the file on disk, which ties the printed line to what was
    // really written.
    EXPECT_EQ(sha.FinishHex(platform::files::HexCase::Upper), digest);
    std::string error;
    const auto map = platform::poseplugin::ParseMap(bytes, &error);
    ASSERT_TRUE(map) << error;
    EXPECT_GT(map->points.size(), 500u);
    EXPECT_NE(map->mapToEcef[0], 0.0);  // georeferenced at the world's origin

    // Another picture size is another map.
    const Run c = MakeMap({"--world", world, "--path", path, "--out", (m_dir / "c.map").string(),
                           "--width", "400", "--height", "300"});
    ASSERT_EQ(c.exit, 0) << c.output;
    EXPECT_NE(Digest(c.output), digest);
}

TEST_F(MakeMapTest, BadInputEndsWithAClearError) {
    // Two numbers instead of three: the path file can't be loaded, which is exit status 2.
    std::ofstream(m_dir / "bad_path.json") << R"({"keyframes": [{"time": 0, "position": [1, 1]}]})";
    // A well-formed path with a single keyframe: it loads, but the map build refuses it, which is
    // exit status 1 instead of 2.
    std::ofstream(m_dir / "one.json")
        << R"({"keyframes": [{"time": 0, "position": [1, 1, 1], "euler": [0, 0, 0]}]})";
    const std::string world = (kAssets / "worlds/shop.json").string();
    Run r = MakeMap({"--world", world, "--path", (m_dir / "bad_path.json").string(), "--out",
                     (m_dir / "x.map").string()});
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.output, HasSubstr("\"position\" must be an array of 3 numbers"));
    // The file exists, so it passes the command line's file check and fails when it is read as a
    // world.
    r = MakeMap({"--world", (m_dir / "bad_path.json").string(), "--path",
                 (m_dir / "one.json").string(), "--out", (m_dir / "x.map").string()});
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.output, HasSubstr("unknown key \"keyframes\""));
    r = MakeMap({"--world", world, "--path", (m_dir / "one.json").string(), "--out",
                 (m_dir / "x.map").string()});
    EXPECT_EQ(r.exit, 1);
    EXPECT_THAT(r.output, HasSubstr("at least two captures"));
    // None of the three failed runs above may leave a map file behind.
    EXPECT_FALSE(fs::exists(m_dir / "x.map"));
    r = MakeMap({"--world", world, "--out", (m_dir / "x.map").string()});
    EXPECT_EQ(r.exit, 2);
    EXPECT_THAT(r.output, HasSubstr("--path is required"));
    EXPECT_THAT(r.output, HasSubstr("Usage: veyla-makemap [OPTIONS]"));
    r = MakeMap({"--help"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_THAT(r.output, HasSubstr("--match-window"));
}

}  // namespace
