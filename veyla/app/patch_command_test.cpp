// End to end: the shop-server and veyla executables as separate processes.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "platform/files/bytes.h"
#include "testing/child_process.h"
#include "testing/sanitizer_time.h"
#include "veyla/content/zip_writer.h"

namespace veyla {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing_support::ChildProcess;

// Waits for `pred` with a deadline, polling.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
    // The deadline is looked at only after pred has failed, so pred runs at least once, and one
    // that turns true during the last sleep still counts.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Counts matches that do not overlap, as the search goes on behind the whole match: "aa" is found
// twice in "aaaa". The part must not be empty, or the search would stay at one place forever.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Gives each test its own folder holding a copy of the content, the server's and client's logs,
// the client's data and cache folders and the trace. The tests talk to both programs only through
// arguments, files, output and exit codes.
class PatchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        m_dir = fs::temp_directory_path() / ("veyla_patch_command_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // A copy, because a test may replace the packages, and the sample content must stay as it
        // is for the others.
        fs::copy(VEYLA_SAMPLE_CONTENT, m_dir / "content", fs::copy_options::recursive);
    }
    void TearDown() override {
        // The server goes first, since it serves from the folder that is removed next.
        m_server.Kill();
        fs::remove_all(m_dir);
    }

    // Starts shop-server on a free port and returns its API base URL.
    std::string StartServer(const std::string& faults = "") {
        std::vector<std::string> argv{SHOP_SERVER_EXECUTABLE, "--content", (m_dir / "content").string()};
        if (!faults.empty()) {
            std::ofstream(m_dir / "faults.json") << faults;
            argv.insert(argv.end(), {"--faults", (m_dir / "faults.json").string()});
        }
        // EXPECT and ADD_FAILURE, not ASSERT: gtest's ASSERT macros return without a value and so
        // do not compile in a function that returns a string. After a failed start the caller gets
        // an empty URL.
        EXPECT_TRUE(m_server.Start(argv, (m_dir / "server.log").string()));
        const std::string mark = "listening on ";
        std::string url;
        bool started = WaitFor([&] {
            std::string out = m_server.Output();
            auto at = out.find(mark);
            // The URL is taken only once its newline has arrived, so a half-written line cannot
            // give a cut-off URL. When the mark is not there yet, npos is passed on as the end and
            // the poll continues.
            auto end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) url = out.substr(at + mark.size(), end - at - mark.size());
            return !url.empty();
        });
        if (!started) ADD_FAILURE() << "shop-server did not start: " << m_server.Output();
        return url;
    }

    // Runs within one test share the data, cache and trace paths, so a later run finds what an
    // earlier one installed unless the test removes those folders in between.
    bool StartVeyla(ChildProcess& veyla, const std::string& url, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{VEYLA_EXECUTABLE, "patch", "--shop-server", url,
                                      "--data-dir", (m_dir / "data").string(), "--cache-dir",
                                      (m_dir / "cache").string(), "--trace", (m_dir / "trace.jsonl").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return veyla.Start(argv, (m_dir / "veyla.log").string());
    }

    std::vector<nlohmann::json> Trace(const std::string& kind) {
        std::vector<nlohmann::json> out;
        std::ifstream in(m_dir / "trace.jsonl");
        for (std::string line; std::getline(in, line);) {
            // With exceptions turned off, a line that does not parse comes back as a discarded
            // value and is skipped. A trace file that does not exist gives an empty list.
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("kind", "") == kind) out.push_back(j);
        }
        return out;
    }

    fs::path m_dir;
    ChildProcess m_server;
};

TEST_F(PatchCommandTest, InstallsTheSampleContentAndExitsZero) {
    std::string url = StartServer();
    ChildProcess veyla;
    // The bar is asked for explicitly, because by default it is drawn only when stderr is a
    // terminal.
    ASSERT_TRUE(StartVeyla(veyla, url, {"--progress"}));
    ASSERT_EQ(veyla.Wait(60s), 0) << veyla.Output();
    for (const char* package : {"chair.zip", "desk.zip", "lamp.zip", "signpost.zip", "route.zip"}) {
        // An installed package is a folder that keeps the zip's name, so "chair.zip" is a
        // directory here.
        EXPECT_TRUE(fs::exists(m_dir / "data" / package / "AssetBundles")) << package;
    }
    EXPECT_TRUE(fs::exists(m_dir / "data" / "ResourceInfo.txt"));
    std::string out = veyla.Output();
    // The bar is drawn once per frame (small packages may all arrive within
    // one); it ends full.
    EXPECT_THAT(out, HasSubstr("[########################] 资源解压中...100%\n"));
    EXPECT_THAT(out, HasSubstr("veyla patch: up to date, 5 packages installed"));
    auto results = Trace("patch.result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["exitCode"], 0);
    EXPECT_FALSE(Trace("patch.progress").empty());

    // Again: nothing to download.
    ChildProcess again;
    // Same data and cache folders as the first run, so the comparison with the server's list must
    // find no package that differs.
    ASSERT_TRUE(StartVeyla(again, url, {"--no-progress"}));
    ASSERT_EQ(again.Wait(60s), 0) << again.Output();
    EXPECT_THAT(again.Output(), HasSubstr("<color=blue>differRes.Length</color>:0"));
}

TEST_F(PatchCommandTest, ExitCodesTellHowTheChainStopped) {
    struct Case {
        std::string faults;
        int exitCode;
        std::string output;
    };
    // Exit code 1 stands for a download step that gave up, 2 for an answer that stops the chain.
    // The first case fails chair.zip four times, more than the three failures in a row that its
    // message speaks of.
    const Case cases[] = {
        {R"({"failDownloads": {"chair.zip": 4}})", 1, "vk: 连续三次下载资源失败chair"},
        {R"({"answerStatus": {"queryResourceName": 403}})", 2, "网络拒绝"},
        {R"({"resultCode": {"getResource": 400}})", 2, "RunPatch(ResourceInfoProcess),参数异常"},
        {R"({"resultCode": {"queryResourceName": 500}})", 2, "RunPatch(ResourceNameProcess),服务器异常"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        // Each case starts with nothing installed or cached; otherwise packages from the case
        // before could leave nothing to download and the fault would never be met.
        fs::remove_all(m_dir / "data");
        fs::remove_all(m_dir / "cache");
        std::string url = StartServer(c.faults);
        ChildProcess veyla;
        ASSERT_TRUE(StartVeyla(veyla, url, {"--no-progress"}));
        EXPECT_EQ(veyla.Wait(60s), c.exitCode) << veyla.Output();
        EXPECT_THAT(veyla.Output(), HasSubstr(c.output));
        m_server.Kill();
        // Waiting after the kill lets the old process end before the next case starts a new server
        // through the same object.
        m_server.Wait(5s);
    }
}

TEST_F(PatchCommandTest, TheServerKilledMidDownloadEndsInTheGiveUp) {
    // The stall keeps one download open while the other four finish, so the kill falls in the
    // middle of a transfer.
    std::string url = StartServer(R"({"stall": {"desk.zip": 1000}})");
    ChildProcess veyla;
    ASSERT_TRUE(StartVeyla(veyla, url, {"--no-progress"}));
    // The other four packages are in and desk's download has started (it
    // waits at the stall, or has not reached the server yet: either way it
    // fails once the server is gone).
    ASSERT_TRUE(WaitFor([&] {
        // Both counts are taken from one copy of the output, so they describe the same moment.
        // Starts may go beyond five when a download is retried, hence the >=.
        std::string out = veyla.Output();
        return Count(out, "WriteZipThread 成功") == 4 && Count(out, "下载开始") >= 5;
    })) << veyla.Output();
    m_server.Kill();
    // The wait of 60 s is shorter than the default run limit of 120 s, so the end must come from
    // the retries running out and not from the timeout.
    EXPECT_EQ(veyla.Wait(60s), 1) << veyla.Output();
    EXPECT_THAT(veyla.Output(), HasSubstr("<color=blue>vk: 重新下载</color>desk 2"));
    EXPECT_THAT(veyla.Output(), HasSubstr("vk: 连续三次下载资源失败"));
}

TEST_F(PatchCommandTest, RefusedPackagesGiveANonZeroExitAndAreNamed) {
    // Only packages that must not be installed: a zip bomb (64 MiB of zeros
    // in about 64 KB), a zip writing outside its folder, and a download that
    // goes on past its record's size.
    fs::remove_all(m_dir / "content" / "packages");
    fs::create_directories(m_dir / "content" / "packages");
    // 64 MiB from about 64 KB is a ratio near 1000. That is far over the default maxUnpackRatio of
    // 100 but well under the 2048 MiB size limit, so it is the ratio that refuses this zip.
    ASSERT_TRUE(content::WriteZip(m_dir / "content" / "packages" / "bomb.zip",
                                  {{"zeros.bin", platform::files::ToBytes(std::string(size_t{64} << 20, '\0'))}}));
    // Unpacked in data/escape.zip, the two steps up would put the file at m_dir/outside.txt, which
    // is the path checked below.
    ASSERT_TRUE(content::WriteZip(m_dir / "content" / "packages" / "escape.zip",
                                  {{"../../outside.txt", platform::files::ToBytes("escaped")}}));
    ASSERT_TRUE(content::WriteZip(m_dir / "content" / "packages" / "chair.zip",
                                  {{"payload.bin", platform::files::ToBytes(std::string(1000, 'c'))}}));
    std::string url = StartServer(R"({"pad": {"chair.zip": 1048576}})");
    ChildProcess veyla;
    ASSERT_TRUE(StartVeyla(veyla, url, {"--progress"}));
    // Code 4 and not 1 or 2: refused packages do not stop the chain, they only keep its result
    // from being a success.
    EXPECT_EQ(veyla.Wait(60s), 4) << veyla.Output();
    const std::string out = veyla.Output();
    EXPECT_THAT(out, HasSubstr("veyla patch: not installed bomb.zip: not unpacked: zip entry \"zeros.bin\": archive "
                               "expands beyond the limit"));
    EXPECT_THAT(out, HasSubstr("veyla patch: not installed escape.zip: not unpacked: zip entry \"../../outside.txt\""));
    EXPECT_THAT(out, HasSubstr("veyla patch: not installed chair.zip: the download exceeds the record's size"));
    EXPECT_THAT(out, HasSubstr("veyla patch: 3 packages not installed"));
    EXPECT_THAT(out, ::testing::Not(HasSubstr("up to date")));
    EXPECT_FALSE(fs::exists(m_dir / "outside.txt"));
    auto results = Trace("patch.result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["exitCode"], 4);
    // One entry for each refused package, so the trace agrees with the three names on stderr.
    EXPECT_EQ(results[0]["refused"].size(), 3u);
}

// The peak resident size of a running process, read from outside it (0 when
// it is gone).
size_t PeakResidentBytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The line reads like "VmHWM:  2048 kB". Six characters of label are dropped, stoull skips
        // the blanks and stops at the unit, and 2048 becomes 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

TEST_F(PatchCommandTest, MemoryStaysBoundedWhileAServerStreamsFarMoreThanTheRecordSays) {
    struct Case {
        std::string name;
        std::string faults;
        int exitCode;
        std::string output;
    };
    // The baseline must stay first, because the loop takes the first case's peak as the measure
    // for the others.
    const Case cases[] = {
        // The ordinary run: its peak is the baseline (sanitizer builds start
        // far larger than plain ones).
        {"baseline", "{}", 0, "veyla patch: up to date, 5 packages installed"},
        // 512 MiB past the record's size, no length: cut off at the size.
        {"past the size", R"({"pad": {"chair.zip": 536870912}})", 4,
         "veyla patch: not installed chair.zip: the download exceeds the record's size"},
        // The record claims 1 GiB, so the whole 512 MiB streams to disk; it
        // fails its check, and the retry brings the right bytes.
        {"within a claimed size", R"({"pad": {"chair.zip": {"bytes": 536870912, "count": 1}},
                                      "claimSize": {"chair.zip": 1073741824}})",
         0, "<color=blue>vk: 重新下载</color>chair 2"},
    };
    size_t baseline = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_dir / "data");
        fs::remove_all(m_dir / "cache");
        std::string url = StartServer(c.faults);
        ChildProcess veyla;
        ASSERT_TRUE(StartVeyla(veyla, url, {"--no-progress"}));
        size_t peak = 0;
        std::optional<int> code;
        const auto deadline = std::chrono::steady_clock::now() + testing_support::SanitizerTime(60s);
        // Wait(0ms) only asks whether the process has ended. The peak has to be read while it
        // lives, and max keeps the last good reading when a later one gives 0. As the kernel keeps
        // the high-water mark, a spike between two samples still shows in the next one.
        while (!(code = veyla.Wait(0ms)) && std::chrono::steady_clock::now() < deadline) {
            peak = std::max(peak, PeakResidentBytes(veyla.pid()));
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_TRUE(code) << "veyla patch did not end";
        EXPECT_EQ(*code, c.exitCode) << veyla.Output();
        EXPECT_THAT(veyla.Output(), HasSubstr(c.output));
        std::printf("[ measure  ] %s: peak resident %.1f MiB\n", c.name.c_str(), peak / 1048576.0);
        // A peak of 0 means that no sample was taken; the comparison below would then pass without
        // having measured anything.
        ASSERT_GT(peak, 0u);
        // The margin is 64 MiB against a stream of 512 MiB: with a baseline of 80 MiB, a peak of
        // 144 MiB already fails.
        if (baseline == 0) {
            baseline = peak;
        } else {
            // Holding the 512 MiB (or any large part of it) would show here.
            EXPECT_LT(peak, baseline + (size_t{64} << 20)) << "veyla patch held the download in memory";
        }
        m_server.Kill();
        m_server.Wait(5s);
    }
}

TEST_F(PatchCommandTest, AServerThatCannotAnswerIsNamedAtOnceAndTheRunIsBounded) {
    std::string url = StartServer();
    // The next step cuts "api/" off the end, which an empty URL does not have.
    ASSERT_FALSE(url.empty());
    // A port where nothing listens: the one the server had, once it is gone.
    const std::string base = url.substr(0, url.size() - std::string("api/").size());
    struct Case {
        std::string name;
        std::string url;  // empty: the server's own, after it was stopped
        std::vector<std::string> extra;
        int exitCode;
        std::string output;
    };
    // The order matters: the first case needs the running server for its 404, and the second one
    // stops it.
    const Case cases[] = {
        {"URL without api/", base, {}, 2,
         "veyla patch: the shop server answered HTTP 404 (no such page) for " + base +
             "sdkApi/sdkForApp/v2/queryResourceName: the --shop-server URL must end in \"api/\""},
        {"nothing listens", "", {"--timeout", "2"}, 5, "connection refused by 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.url.empty()) {
            m_server.Kill();
            // The process must be gone before veyla asks, so that its port refuses the connection.
            m_server.Wait(5s);
        }
        ChildProcess veyla;
        std::vector<std::string> extra{"--no-progress"};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        ASSERT_TRUE(StartVeyla(veyla, c.url.empty() ? url : c.url, extra));
        // Without --timeout the run could last 120 s, so ending within 30 s shows that the 404
        // stops it at once and is not asked again.
        EXPECT_EQ(veyla.Wait(30s), c.exitCode) << veyla.Output();
        EXPECT_THAT(veyla.Output(), HasSubstr(c.output));
        if (c.exitCode == 5) {
            EXPECT_THAT(veyla.Output(), HasSubstr("veyla patch: timed out after 2 s"));
        }
    }
}

TEST_F(PatchCommandTest, RefusesToStartWithoutAShopServer) {
    ChildProcess veyla;
    // Started directly, because StartVeyla always passes --shop-server. The variable is set to
    // empty so that a value in the tester's own environment cannot supply the URL.
    ASSERT_TRUE(veyla.Start({VEYLA_EXECUTABLE, "patch", "--data-dir", (m_dir / "data").string()},
                            (m_dir / "veyla.log").string(), {"VEYLA_SHOP_SERVER="}));
    EXPECT_EQ(veyla.Wait(10s), 3);
    EXPECT_THAT(veyla.Output(), HasSubstr("no shop server"));
}

}  // namespace
}  // namespace veyla
