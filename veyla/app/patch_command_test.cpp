// End to end: the shop-server and veyla executables as separate processes.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "testing/child_process.h"

namespace veyla {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using testing_support::ChildProcess;

// Waits for `pred` with a deadline, polling.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class PatchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("veyla_patch_command_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        fs::copy(VEYLA_SAMPLE_CONTENT, m_dir / "content", fs::copy_options::recursive);
    }
    void TearDown() override {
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
        EXPECT_TRUE(m_server.Start(argv, (m_dir / "server.log").string()));
        const std::string mark = "listening on ";
        std::string url;
        bool started = WaitFor([&] {
            std::string out = m_server.Output();
            auto at = out.find(mark);
            auto end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) url = out.substr(at + mark.size(), end - at - mark.size());
            return !url.empty();
        });
        if (!started) ADD_FAILURE() << "shop-server did not start: " << m_server.Output();
        return url;
    }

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
    ASSERT_TRUE(StartVeyla(veyla, url, {"--progress"}));
    ASSERT_EQ(veyla.Wait(60s), 0) << veyla.Output();
    for (const char* package : {"chair.zip", "desk.zip", "lamp.zip", "signpost.zip"}) {
        EXPECT_TRUE(fs::exists(m_dir / "data" / package / "AssetBundles")) << package;
    }
    EXPECT_TRUE(fs::exists(m_dir / "data" / "ResourceInfo.txt"));
    std::string out = veyla.Output();
    // The bar is drawn once per frame (small packages may all arrive within
    // one); it ends full.
    EXPECT_THAT(out, HasSubstr("[########################] 资源解压中...100%\n"));
    EXPECT_THAT(out, HasSubstr("veyla patch: up to date, 4 packages installed"));
    auto results = Trace("patch.result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["exitCode"], 0);
    EXPECT_FALSE(Trace("patch.progress").empty());

    // Again: nothing to download.
    ChildProcess again;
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
    const Case cases[] = {
        {R"({"failDownloads": {"chair.zip": 4}})", 1, "vk: 连续三次下载资源失败chair"},
        {R"({"answerStatus": {"queryResourceName": 403}})", 2, "网络拒绝"},
        {R"({"resultCode": {"getResource": 400}})", 2, "RunPatch(ResourceInfoProcess),参数异常"},
        {R"({"resultCode": {"queryResourceName": 500}})", 2, "RunPatch(ResourceNameProcess),服务器异常"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        fs::remove_all(m_dir / "data");
        fs::remove_all(m_dir / "cache");
        std::string url = StartServer(c.faults);
        ChildProcess veyla;
        ASSERT_TRUE(StartVeyla(veyla, url, {"--no-progress"}));
        EXPECT_EQ(veyla.Wait(60s), c.exitCode) << veyla.Output();
        EXPECT_THAT(veyla.Output(), HasSubstr(c.output));
        m_server.Kill();
        m_server.Wait(5s);
    }
}

TEST_F(PatchCommandTest, TheServerKilledMidDownloadEndsInTheGiveUp) {
    std::string url = StartServer(R"({"stall": {"desk.zip": 1000}})");
    ChildProcess veyla;
    ASSERT_TRUE(StartVeyla(veyla, url, {"--no-progress"}));
    // The other three packages are in and desk's download has started (it
    // waits at the stall, or has not reached the server yet: either way it
    // fails once the server is gone).
    ASSERT_TRUE(WaitFor([&] {
        std::string out = veyla.Output();
        return Count(out, "WriteZipThread 成功") == 3 && Count(out, "下载开始") >= 4;
    })) << veyla.Output();
    m_server.Kill();
    EXPECT_EQ(veyla.Wait(60s), 1) << veyla.Output();
    EXPECT_THAT(veyla.Output(), HasSubstr("<color=blue>vk: 重新下载</color>desk 2"));
    EXPECT_THAT(veyla.Output(), HasSubstr("vk: 连续三次下载资源失败"));
}

TEST_F(PatchCommandTest, RefusesToStartWithoutAShopServer) {
    ChildProcess veyla;
    ASSERT_TRUE(veyla.Start({VEYLA_EXECUTABLE, "patch", "--data-dir", (m_dir / "data").string()},
                            (m_dir / "veyla.log").string(), {"VEYLA_SHOP_SERVER="}));
    EXPECT_EQ(veyla.Wait(10s), 3);
    EXPECT_THAT(veyla.Output(), HasSubstr("no shop server"));
}

}  // namespace
}  // namespace veyla
