/*
 * Runs the localization check inside the test process, once to the end on the shared shop map and
 * twice with input that has to be refused. The full run takes its options through the command-line
 * parser, so the option names and their binding are tested with it; the refusals fill the struct
 * directly. Map and trace files live in a scratch directory that exists for the length of one
 * test.
 */
#include "veyla/ar/localize_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "veyla/ar/sim_shop_map.h"

namespace veyla::ar {
namespace {

namespace fs = std::filesystem;

class LocalizeCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        m_dir = fs::temp_directory_path() / ("orvel_localize_check_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path WriteMap() {
        const auto& bytes = testing::SharedShopMap().result.mapBytes;
        const fs::path file = m_dir / "shop.map";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller opens the path.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path m_dir;
};

TEST_F(LocalizeCheckTest, WalksTheShopAndReportsTheAlignment) {
    LocalizeCheckOptions options;
    CLI::App app;
    CLI::App* command = AddLocalizeCheckCommand(app, options);
    const std::string world = fs::path(VEYLA_ASSETS_DIR) / "worlds/handset.json";
    const std::string map = WriteMap().string();
    const std::string trace = (m_dir / "trace.jsonl").string();
    std::vector<std::string> args{"localize", "--world", world, "--map", map, "--duration", "8", "--trace", trace};
    // CLI11 consumes a vector of arguments from its back, so the list goes in reversed and without
    // a program name.
    std::reverse(args.begin(), args.end());
    app.parse(args);
    ASSERT_TRUE(command->parsed());

    std::ostringstream out;
    LocalizeCheckReport report;
    EXPECT_EQ(RunLocalizeCheck(options, out, &report), 0) << out.str();
    std::printf("%s", out.str().c_str());
    EXPECT_GT(report.attempts, 0);
    EXPECT_GT(report.successes, 0);
    ASSERT_TRUE(report.measured);
    EXPECT_LT(report.meanMetres, 0.05);
    EXPECT_LT(report.meanPixels, 3.0);
    EXPECT_NE(out.str().find("attempts: " + std::to_string(report.attempts)), std::string::npos);

    std::ifstream in(trace);
    std::string line, event;
    while (std::getline(in, line)) {
        // If no line matches, event stays empty and the search below fails.
        if (line.find("\"kind\":\"localize\"") != std::string::npos) event = line;
    }
    EXPECT_NE(event.find("\"successes\":" + std::to_string(report.successes)), std::string::npos) << event;
}

TEST_F(LocalizeCheckTest, BadInputStopsBeforeTheRun) {
    const fs::path garbage = m_dir / "garbage.map";
    std::ofstream(garbage) << "not a map";
    LocalizeCheckOptions options;
    options.world = fs::path(VEYLA_ASSETS_DIR) / "worlds/handset.json";
    options.map = garbage;
    std::ostringstream out;
    EXPECT_EQ(RunLocalizeCheck(options, out, nullptr), 2);

    // A world description without a trajectory.
    options.world = fs::path(VEYLA_ASSETS_DIR) / "worlds/shop.json";
    // The map is a good one this time, which leaves the missing trajectory as the reason for
    // status 2.
    options.map = WriteMap();
    EXPECT_EQ(RunLocalizeCheck(options, out, nullptr), 2);
}

}  // namespace
}  // namespace veyla::ar
