/*
 * Runs ResourceManager against a local HTTP server and judges it by what it leaves behind: the
 * files in "Resources" and the cache folder, the text of "datas.json" and the banners on show. The
 * route handler works on the server's threads while the test body drives the engine, so what they
 * share is atomic or behind `mutex`. Clearing `release` holds a request open inside the handler,
 * which lets a test look at the library in mid-download. The two FileRecordTest cases need neither
 * the server nor the engine fixture.
 */
#include "kavrin/core/resource_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/ui_templates.h"
#include "platform/engine/application.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"

using namespace kavrin;
namespace fs = std::filesystem;
using testing_support::HasLogContaining;

namespace {

class Owner : public engine::Component {};

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A snapshot: a banner counts only while its LogMessage can be found, so a test that needs the
// full history must gather the texts as it runs.
std::vector<std::string> Banners() {
    std::vector<std::string> out;
    for (auto* b : engine::FindObjectsOfType<LogMessage>()) out.push_back(b->text ? b->text->text() : "");
    return out;
}

fs::path ResourcesDir() { return fs::path(engine::Application::persistentDataPath()) / "Resources"; }

// A folder that cannot be opened gives an empty list through `ec` rather than an exception, so
// "empty" also covers "never created". The sort is needed because directory order is unspecified.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ResourceManagerTest : public testing_support::EngineFixture {
protected:
    fixtures::HttpTestServer http;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<bool> release{true};
    std::atomic<int> requests{0};
    std::string lastAuth;
    std::mutex mutex;

    void SetUp() override {
        EngineFixture::SetUp();
        RegisterNoticeTemplates();
        ChannelManager::Me.id = 1;
        ChannelManager::Me.token = "tok-1";
        // A listed url such as "/files/b/a.jpg" arrives as "/new/files/b/a.jpg", and the capture
        // holds "b/a.jpg". Names starting with "fail" get a 500 that still carries a body.
        http.server().Get(R"(/new/files/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            int now = ++inFlight;
            int seen = maxInFlight.load();
            // Raises the peak without a lock. A failed exchange reloads `seen`, so the loop ends
            // once this thread has stored `now` or another has stored at least as much.
            while (now > seen && !maxInFlight.compare_exchange_weak(seen, now)) {
            }
            {
                std::lock_guard lock(mutex);
                lastAuth = req.get_header_value("Authorization");
            }
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const std::string name = req.matches[1];
            if (name.rfind("fail", 0) == 0) {
                res.status = 500;
                res.set_content("no", "text/plain");
            } else {
                res.set_content("content of " + name, "application/octet-stream");
            }
            --inFlight;
        });
        ASSERT_TRUE(http.Start());
        Config::apiAddress = http.Url("");
        owner = engine::GameObject::Create("Owner")->AddComponent<Owner>();
    }

    // The library must live in a shared pointer, since its loop holds it through a weak one.
    std::shared_ptr<ResourceManager> Make() {
        auto m = std::make_shared<ResourceManager>();
        m->SetOwner(owner);
        return m;
    }

    // A failed download also sets isDownload, so this means that each entry has ended, not that
    // each file arrived. An empty list is done at once.
    bool AllDone(const ResourceManager& m) {
        for (const auto& f : m.Resources()) {
            if (!f.isDownload) return false;
        }
        return !m.isDownloading();
    }

    Owner* owner = nullptr;
};

TEST(FileRecordTest, ExtensionsMapToTheirTypesWithoutRegardToCase) {
    const std::vector<std::pair<std::string, FileType>> cases = {
        {"a.jpg", FileType::Image}, {"a.JPEG", FileType::Image}, {"a.png", FileType::Image},
        {"a.mp4", FileType::Video}, {"a.mov", FileType::Video},  {"a.docx", FileType::Word},
        {"a.xls", FileType::Excel}, {"a.pptx", FileType::PPT},   {"a.pdf", FileType::PDF},
        {"a.csv", FileType::File},  {"a.rar", FileType::RAR},    {"a.obj", FileType::None},
        {"jpg", FileType::None},    {"", FileType::None},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(FileTypeOf(name), type) << name;
}

TEST(FileRecordTest, BothConstructorsTakeNameAndIdFromThePathAndSortNewestFirst) {
    File shared(7, "Ben", "/files/x", 1000, "/data/Resources/report.pdf");
    EXPECT_EQ(shared.name, "report.pdf");
    EXPECT_EQ(shared.id, "report");
    EXPECT_EQ(shared.type, FileType::PDF);
    EXPECT_FALSE(shared.isDownload);
    File local(1, "截屏", "/data/Resources/screenshot_1.jpg", 2000);
    EXPECT_TRUE(local.isDownload);
    EXPECT_TRUE(local.url.empty());
    EXPECT_TRUE(local < shared);
    EXPECT_EQ(local.Record().dump(),
              R"({"id":"screenshot_1","name":"screenshot_1.jpg","type":1,"comeFrom":"截屏","uploaderId":1})");
}

// Of the four entries two survive: "mine.jpg" carries uploader 1, the local id, and "dir/.."
// reduces to "..", which is refused. "../../etc/passwd" is kept as plain "passwd", and its
// upper-case keys show that key case is ignored. The second list repeats a known url and adds
// nothing, so the count stays 2.
TEST_F(ResourceManagerTest, MergeSkipsOwnUploadsAndKnownUrlsAndConfinesNames) {
    release = false;
    auto m = Make();
    ASSERT_TRUE(m->UpdateResourcesJson(
        R"([{"url":"/files/a","nickName":"Ben","uploader":2,"fileName":"a.jpg"},
            {"url":"/files/mine","nickName":"Me","uploader":1,"fileName":"mine.jpg"},
            {"URL":"/files/t","NICKNAME":"Eve","uploader":3,"fileName":"../../etc/passwd"},
            {"url":"/files/e","nickName":"Eve","uploader":3,"fileName":"dir/.."}])"));
    ASSERT_TRUE(m->UpdateResourcesJson(R"([{"url":"/files/a","nickName":"Ben","uploader":2,"fileName":"a.jpg"}])"));
    ASSERT_EQ(m->Resources().size(), 2u);
    for (const auto& f : m->Resources()) {
        EXPECT_NE(f.url, "/files/mine");
        EXPECT_EQ(fs::path(f.savePath).parent_path(), ResourcesDir());
    }
    EXPECT_EQ(m->Resources()[0].name == "passwd" || m->Resources()[1].name == "passwd", true);
    EXPECT_THAT(logs(), HasLogContaining("文件名无效，不下载：dir/.."));
    EXPECT_FALSE(m->UpdateResourcesJson("{not json"));
    EXPECT_EQ(m->Resources().size(), 2u);
    // A handler still waiting on `release` would otherwise never return.
    release = true;
}

TEST_F(ResourceManagerTest, DownloadsOneAtATimeIntoFreeNamesAndRecordsThem) {
    release = false;
    auto m = Make();
    // The urls differ, so both entries are accepted although they share a file name; the second to
    // finish must take "a(1).jpg".
    m->UpdateResources({{"/files/a.jpg", "Ben", 2, "a.jpg"}, {"/files/b/a.jpg", "Cai", 3, "a.jpg"}});
    ASSERT_TRUE(RunUntilReal([&] { return inFlight.load() == 1; }));
    EXPECT_TRUE(m->isDownloading());
    // The second waits for the first, however long it takes.
    RunFor(3.0, 0.1);
    // Three seconds is longer than kNextSeconds, so a loop that ignored the running download would
    // have sent the second request by now.
    EXPECT_EQ(requests.load(), 1);
    release = true;
    std::set<std::string> shown;
    ASSERT_TRUE(RunUntilReal(
        [&] {
            for (auto& b : Banners()) shown.insert(b);
            return AllDone(*m);
        },
        std::chrono::seconds(15), 0.05));
    EXPECT_EQ(maxInFlight.load(), 1);
    EXPECT_EQ(Listing(ResourcesDir()), (std::vector<std::string>{"a(1).jpg", "a.jpg"}));
    EXPECT_EQ(lastAuth, "Bearer tok-1");
    auto records = nlohmann::json::parse(ReadText(m->dataPath()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["type"], 1);
    // 2 + 3 = 5 holds whichever of the two was recorded first.
    EXPECT_EQ(records[0]["uploaderId"].get<uint32_t>() + records[1]["uploaderId"].get<uint32_t>(), 5u);
    for (auto& b : Banners()) shown.insert(b);
    EXPECT_EQ(shown, (std::set<std::string>{"来自Ben的文件下载成功", "来自Cai的文件下载成功"}));
    EXPECT_TRUE(Listing(engine::Application::temporaryCachePath()).empty());
}

TEST_F(ResourceManagerTest, AFailedDownloadLeavesNoFileShowsTheRedBannerAndTheLoopGoesOn) {
    auto m = Make();
    m->UpdateResources({{"/files/fail.jpg", "Ben", 2, "fail.jpg"}});
    ASSERT_TRUE(RunUntilReal([&] { return AllDone(*m); }, std::chrono::seconds(10), 0.05));
    EXPECT_THAT(Banners(), testing::ElementsAre("来自Ben的文件下载失败"));
    EXPECT_TRUE(Listing(ResourcesDir()).empty());
    EXPECT_TRUE(Listing(engine::Application::temporaryCachePath()).empty());
    m->UpdateResources({{"/files/ok.txt", "Cai", 3, "ok.txt"}});
    ASSERT_TRUE(RunUntilReal([&] { return AllDone(*m); }, std::chrono::seconds(10), 0.05));
    EXPECT_EQ(Listing(ResourcesDir()), std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(ReadText(ResourcesDir() / "ok.txt"), "content of ok.txt");
    // 17 bytes: "content of " is 11 and "ok.txt" is 6. The counter covers this download alone,
    // with nothing added from the failed one.
    EXPECT_EQ(m->DownloadLength(), static_cast<int64_t>(std::string("content of ok.txt").size()));
    // The failed one is not tried again.
    RunFor(3.0, 0.1);
    EXPECT_EQ(requests.load(), 2);
}

TEST_F(ResourceManagerTest, AnUnreadableRecordFileIsKeptAsideBeforeAFreshArrayReplacesIt) {
    const fs::path data = fs::path(engine::Application::persistentDataPath()) / "datas.json";
    fs::create_directories(data.parent_path());
    // The broken text must be on disk before Make, because the constructor reads it; the temporary
    // stream closes at the end of this statement.
    std::ofstream(data) << "[{\"id\": broken";
    auto m = Make();
    m->SaveDataBase({{"id", "x"}});
    EXPECT_EQ(ReadText(data.parent_path() / "datas.json.unreadable"), "[{\"id\": broken");
    EXPECT_EQ(nlohmann::json::parse(ReadText(data)), nlohmann::json::parse(R"([{"id":"x"}])"));
    // A readable file is kept and grows.
    auto again = Make();
    // The second manager starts from what the first one wrote; two records show that a readable
    // array is extended, not replaced.
    again->SaveDataBase({{"id", "y"}});
    EXPECT_EQ(nlohmann::json::parse(ReadText(data)).size(), 2u);
}

}  // namespace
