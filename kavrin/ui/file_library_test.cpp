/*
 * Covers the file library from the row's texts up to the whole path from channel status to screen.
 * The fixture runs a meeting against a local HTTP server that holds each download until
 * `releaseDownloads` is set and then fails it, so a row can be checked both while loading and
 * after a failure. The screenshot test takes the other way in, a file made on this device, and
 * also reads the record file written to disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/core/utils.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/file_library.h"
#include "kavrin/ui/file_list.h"
#include "kavrin/ui/resource_view.h"
#include "kavrin/ui/share_model_window.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/application.h"
#include "platform/engine/resources.h"
#include "platform/rtc/fake_rtc_engine.h"
#include "testing/net/http_test_server.h"

using namespace kavrin;
namespace fs = std::filesystem;

namespace {

// The clock is passed in, so the ages are exact.
TEST(FileListTest, TitlesIconsAndTheTapBanner) {
    const int64_t now = 10'000'000;
    // Minutes are rounded down but never below 1: 30 s gives 1, and 5 min 59 s still gives 5.
    EXPECT_EQ(FileList::Title(now - 30'000, now, "Ben"), "1分钟前  来自Ben");
    EXPECT_EQ(FileList::Title(now - 5 * 60'000, now, "Ben"), "5分钟前  来自Ben");
    EXPECT_EQ(FileList::Title(now - 5 * 60'000 - 59'000, now, "截屏"), "5分钟前  来自截屏");
    const std::vector<std::pair<FileType, std::string>> icons = {
        {FileType::Image, "UI/files/图片"}, {FileType::Word, "UI/files/word"}, {FileType::Excel, "UI/files/excel"},
        {FileType::Video, "UI/files/视频"}, {FileType::PDF, "UI/files/未知"}, {FileType::None, "UI/files/未知"}};
    // PDF and None share the icon for unknown files.
    for (const auto& [type, path] : icons) EXPECT_EQ(FileList::IconPath(type), path);
    EXPECT_EQ(FileList::ClickBanner(false, true), "下载中，请会议结束后在\"资料库\"中查看!");
    EXPECT_EQ(FileList::ClickBanner(true, false), "请演示结束后在\"资料库\"中查看!");
}

// A meeting in camera mode with its UI, the library panel and the links from
// the channel status into the library.
class FileLibraryTest : public fakes::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        // The backend holds every download until the test lets it fail, so
        // a row is seen loading for as long as the test needs.
        backend.server().Get(R"(/new/files/.*)", [this](const httplib::Request&, httplib::Response& res) {
            // The limit of 20 s lets the handler end even if a test never releases it, so the
            // server's thread cannot wait for ever.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!releaseDownloads && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            res.status = 500;
        });
        ASSERT_TRUE(backend.Start());
        // Set before the join, so that the address is in place when the first resources arrive.
        Config::apiAddress = backend.Url("");
        platform::rtc::FakeRtcEngine::Install();
        RegisterFileLibrary();
        scene = testing_ui::BuildUiScene();
        panel = BuildResourcePanel(scene.canvas);
        scene.shell->resourcePanel = engine::Ref<engine::Component>(panel);
        AddHandler();
        Step();
        ConfirmJoin();
        // Member 7 is sharer and master; the local member only looks on.
        PushStatus({{7, "bob"}}, {{"channelModel", 0}, {"shareId", 7}, {"masterId", 7}});
        RunFor(0.1);
        view = scene.shell->currentUIRoot->GetComponentInChildren<CameraModelView>();
        ASSERT_NE(view, nullptr);
    }
    std::shared_ptr<ResourceManager> Library() const { return m_meeting->GetChannelStatus()->ResourceManager; }

    void TearDown() override {
        // Released before the base class tears down, so that no held download has to run out its
        // 20 s first.
        releaseDownloads = true;
        MeetingFixture::TearDown();
    }

    // Finds a row by the name it shows, or gives null. The test asks again after the downloads end
    // instead of keeping the pointer, since the panel may have rebuilt its rows by then.
    FileList* RowNamed(const std::string& name) const {
        for (const auto& row : panel->rows) {
            if (row->fileName->text() == name) return row.get();
        }
        return nullptr;
    }

    fixtures::HttpTestServer backend;
    // Atomic because the test's thread sets it while the server's threads read it.
    std::atomic<bool> releaseDownloads = false;
    testing_ui::UiScene scene;
    ResourceView* panel = nullptr;
    CameraModelView* view = nullptr;
};

TEST_F(FileLibraryTest, ChannelStatusFilesReachTheBadgeAndThePanelRows) {
    EXPECT_FALSE(view->resouceNotifyPoint->activeSelf());
    // Three files by two uploaders: two from member 7 and one from the local member.
    const nlohmann::json resources = nlohmann::json::array(
        {{{"url", "/files/A1/a.jpg"}, {"nickName", "bob"}, {"uploader", 7}, {"fileName", "a.jpg"}},
         {{"url", "/files/A1/mine.jpg"}, {"nickName", "me"}, {"uploader", kMe}, {"fileName", "mine.jpg"}},
         {{"url", "/files/A1/b.txt"}, {"nickName", "bob"}, {"uploader", 7}, {"fileName", "b.txt"}}});
    PushStatus({{7, "bob"}}, {{"channelModel", 0}, {"shareId", 7}, {"masterId", 7}, {"resources", resources}});
    Step();
    // The local member's own mine.jpg is left out, so 3 files sent give 2 in the library, and the
    // badge shows the same number.
    ASSERT_EQ(Library()->Resources().size(), 2u);
    EXPECT_TRUE(view->resouceNotifyPoint->activeSelf());
    EXPECT_EQ(view->resourceNum->text(), "2");

    view->ShowFolder();
    Step();
    EXPECT_TRUE(panel->isOpen());
    EXPECT_TRUE(UIRoot::ScreenRotationLock());
    ASSERT_EQ(panel->rows.size(), 2u);
    FileList* row = RowNamed("a.jpg");
    ASSERT_NE(row, nullptr);
    EXPECT_NE(RowNamed("b.txt"), nullptr);
    // The file has only just arrived, and an age below one minute is shown as 1.
    EXPECT_EQ(row->title->text(), "1分钟前  来自bob");
    EXPECT_TRUE(row->loading->activeSelf());
    // The download is still held, so the tap gives the banner that asks the user to wait.
    row->ShowResouceClick();
    EXPECT_THAT(Banners(), testing::Contains("下载中，请会议结束后在\"资料库\"中查看!"));

    // The backend fails the downloads: the row stops loading.
    releaseDownloads = true;
    // `isDownload` turns true after a failure as well: it tells that the attempt is over, not that
    // a file exists. The wait runs on real time because the requests go over a real connection.
    ASSERT_TRUE(RunUntilReal([&] { return Library()->Resources()[0].isDownload && Library()->Resources()[1].isDownload; }));
    Step();
    EXPECT_FALSE(RowNamed("a.jpg")->loading->activeSelf());
    EXPECT_THAT(Banners(), testing::Contains("!来自bob的文件下载失败"));
    // A failed download must leave nothing under the final name, where it could pass for a
    // complete file.
    EXPECT_FALSE(fs::exists(fs::path(engine::Application::persistentDataPath()) / "Resources" / "a.jpg"));

    // Going back closes the panel with an animation, so the rotation lock and the page stack are
    // checked after half a second.
    PageStack::Back();
    RunFor(0.5);
    EXPECT_FALSE(panel->gameObject()->activeSelf());
    EXPECT_FALSE(UIRoot::ScreenRotationLock());
    EXPECT_TRUE(PageStack::pageRoutes().empty());
}

TEST_F(FileLibraryTest, AScreenshotJoinsTheLibraryAsALocalRecord) {
    // Gives the main image something to show before the capture.
    auto picture = engine::Texture2D::Create(16, 16);
    picture->Apply();
    scene.mainImage->SetTexture(picture);
    engine::GameObject* ui = engine::Instantiate(engine::Resources::Load(UIRoot::kShareModelUI), scene.canvas);
    auto* window = ui->GetComponent<ShareModelWindow>();
    Step();
    window->ScreenCapture(scene.canvas);
    // The capture ends some time after the call. Both conditions are needed: the window is ready
    // for another capture, and the record has reached the library.
    ASSERT_TRUE(RunUntilReal([&] { return window->canCaptureImg && !Library()->Resources().empty(); }));
    const File& shot = Library()->Resources()[0];
    EXPECT_EQ(shot.comeFrom, "截屏");
    EXPECT_EQ(shot.uploaderId, kMe);
    // The picture is already on this device, so it counts as downloaded from the start.
    EXPECT_TRUE(shot.isDownload);
    EXPECT_TRUE(fs::exists(shot.savePath));
    // Reads the library's data file back, to show that the record was saved and not only held in
    // memory.
    std::ifstream in(Library()->dataPath());
    std::stringstream text;
    text << in.rdbuf();
    auto records = nlohmann::json::parse(text.str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["comeFrom"], "截屏");
    // The record stores the bare file name, not the full save path.
    EXPECT_EQ(records[0]["name"], fs::path(shot.savePath).filename().string());
    EXPECT_EQ(records[0]["type"], 1);
}

}  // namespace
