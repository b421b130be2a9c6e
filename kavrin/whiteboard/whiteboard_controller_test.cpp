// The whiteboard controller against a web engine that records what the
// controller asks of the page and raises the page's events on demand.

#include "kavrin/whiteboard/whiteboard_controller.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "kavrin/core/channel_status.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/resource_manager.h"
#include "kavrin/messaging/meeting_fixture.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/screen.h"
#include "platform/files/base64.h"

namespace kavrin {
namespace {

using platform::webview::WebEngine;
using platform::webview::WebEngineEvent;

// What the controller did to the page, shared with the test.
struct PageLog {
    std::vector<std::string> scripts;
    // One entry per Navigate call, so its size counts the page loads.
    std::vector<std::string> urls;
    // Events queued by the test and handed over at the next TakeEvents.
    std::vector<WebEngineEvent> pending;
    int engines = 0;
    // Engines created minus engines destroyed; 0 means that no browser is left running.
    int alive = 0;
};

// No page runs behind this engine. Scripts and addresses are only noted, and the view hears of a
// page event only when a test has queued it.
class RecordingEngine : public WebEngine {
public:
    explicit RecordingEngine(std::shared_ptr<PageLog> log) : m_log(std::move(log)) {
        ++m_log->engines;
        ++m_log->alive;
    }
    ~RecordingEngine() override { --m_log->alive; }
    void Navigate(const std::string& url) override { m_log->urls.push_back(url); }
    void StopLoading() override {}
    void Evaluate(const std::string& script, int) override { m_log->scripts.push_back(script); }
    void SetViewport(int, int) override {}
    void Pointer(platform::webview::PointerKind, double, double) override {}
    void Screenshot(int, bool) override {}
    std::vector<WebEngineEvent> TakeEvents() override {
        std::vector<WebEngineEvent> events;
        // The swap empties the queue, so each event is delivered once.
        events.swap(m_log->pending);
        return events;
    }
    bool Alive() const override { return true; }

private:
    std::shared_ptr<PageLog> m_log;
};

class WhiteboardControllerTest : public fakes::MeetingFixture {
protected:
    // The engine factory must be set before the controller exists, because the controller's load
    // creates the web view. The lambda holds its own shared_ptr to the log, which keeps the log
    // valid for engines that outlive the fixture.
    void SetUp() override {
        MeetingFixture::SetUp();
        platform::webview::WebView::SetEngineFactory(
            [log = page](const platform::webview::BrowserOptions&) { return std::make_unique<RecordingEngine>(log); });
        AddHandler();
        Step();
        ConfirmJoin();
        // The share id 42, the name "bob" and the id "wb-9" are the values the first test looks
        // for in the scripts.
        PushStatus({{7, "bob"}}, {{"channelModel", 0}, {"shareId", 42}, {"masterId", 42}, {"whiteBoardId", "wb-9"}});
        controller = engine::GameObject::Create("WhiteboardController")->AddComponent<WhiteboardController>();
        // Gives LoadWebView time to pass its wait for the end of the frame. Afterwards the address
        // has been requested once, but the page counts as loading until a test raises
        // PageFinished.
        RunFor(0.1);
        ASSERT_TRUE(controller->webView);
        ASSERT_EQ(page->urls.size(), 1u);
    }
    // Queues the event and steps one frame, in which the view collects it, so the controller has
    // reacted by the time this returns.
    void Raise(WebEngineEvent::Kind kind, std::string text = {}) {
        page->pending.push_back({.kind = kind, .text = std::move(text), .requestId = 0, .ok = true, .bytes = {}});
        Step();
    }
    // The text is a JSON object with "path" and "args", the two fields OnMessage reads.
    void Message(const nlohmann::json& message) { Raise(WebEngineEvent::Kind::Message, message.dump()); }
    // The function names called, in order.
    std::vector<std::string> Calls() const {
        std::vector<std::string> names;
        // Cuts each script at its first parenthesis: "audioStatus(1)" becomes "audioStatus".
        for (const std::string& s : page->scripts) names.push_back(s.substr(0, s.find('(')));
        return names;
    }

    std::shared_ptr<PageLog> page = std::make_shared<PageLog>();
    WhiteboardController* controller = nullptr;
};

TEST_F(WhiteboardControllerTest, ShownWhileLoadingJoinsOnceWhenThePageFinishes) {
    EXPECT_TRUE(logs().Contains("load webview"));
    EXPECT_NE(page->urls[0].find("dist/index.html?server="), std::string::npos);
    controller->Show();
    // The second call must change nothing. If it subscribed again, the single "UserJoin" below
    // would produce two updateHeader calls.
    controller->Show();
    Step();
    EXPECT_TRUE(page->scripts.empty()) << "nothing goes to a page that is still loading";

    Raise(WebEngineEvent::Kind::PageStarted);
    // The start of a page hides the view only while the whiteboard is not wanted; here it has been
    // asked for.
    EXPECT_TRUE(controller->webView->isVisible());
    Raise(WebEngineEvent::Kind::PageFinished);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"join", "safeArea", "updateHeader", "audioStatus"}));
    EXPECT_FALSE(controller->isWebLoading);

    // The records carry no credentials, and the whiteboard id of the meeting.
    const std::string& join = page->scripts[0];
    // The channel's token has to be absent from the script, and so from the log line, which
    // repeats the script word for word.
    EXPECT_EQ(join.find("room-token"), std::string::npos) << join;
    EXPECT_NE(join.find("\"whiteBoradCode\":\"wb-9\""), std::string::npos) << join;
    EXPECT_TRUE(logs().Contains("send to web: " + join));
    EXPECT_NE(page->scripts[2].find("\"nickName\":\"bob\""), std::string::npos);
    // The share id is the last argument, so it is followed directly by the closing parenthesis.
    EXPECT_NE(page->scripts[2].find(", 42)"), std::string::npos) << page->scripts[2];

    // While shown: members and audio changes, the back key.
    page->scripts.clear();
    EventBus::publish("UserJoin");
    m_meeting->MyStatus()->SetAudioEnable(true);
    engine::InputSimulator::PressBackKey();
    Step();
    // The header text depends on the member records, so the first entry is compared with itself
    // and only its function name is checked below. The comparison still fixes the count at three
    // and pins the other two calls.
    EXPECT_EQ(page->scripts, (std::vector<std::string>{page->scripts[0], "audioStatus(1)", "openDialog(close)"}));
    EXPECT_EQ(Calls()[0], "updateHeader");

    // Hidden: quit, and nothing more on those events.
    page->scripts.clear();
    controller->Hide();
    EventBus::publish("UserJoin");
    m_meeting->MyStatus()->SetAudioEnable(false);
    // Longer than the controller's 0.4 s fade, so visibility is read after the animation has
    // ended.
    RunFor(0.5);
    EXPECT_EQ(page->scripts, std::vector<std::string>{"quit()"});
    EXPECT_FALSE(controller->webView->isVisible());

    // Shown again after loading: the join sequence at once.
    page->scripts.clear();
    controller->Show();
    // No frame is stepped in between: with the load finished, Show sends the four calls before it
    // returns.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"join", "safeArea", "updateHeader", "audioStatus"}));
}

TEST_F(WhiteboardControllerTest, APageStartedWhileHiddenStaysHiddenAndErrorsAreLogged) {
    Raise(WebEngineEvent::Kind::PageStarted);
    Raise(WebEngineEvent::Kind::PageFinished);
    EXPECT_FALSE(controller->webView->isVisible());
    EXPECT_TRUE(page->scripts.empty());

    // The earlier PageFinished set isWebLoadSuccess to true, so the check below proves that an
    // error takes it back.
    Raise(WebEngineEvent::Kind::PageError, "net::ERR_FILE_NOT_FOUND");
    EXPECT_TRUE(logs().Contains("load webview error"));
    EXPECT_FALSE(controller->isWebLoadSuccess);
    EXPECT_FALSE(controller->isWebLoading);
}

// In the second case the top inset is 1920 - 1800 - 0 = 120, sent as 130, and the left inset 20 is
// sent as 30. The fourth case reaches 90 as status bar 80 plus 10, while the fifth gets the same
// number from the fixed fallback.
TEST(WhiteboardSafeArea, InsetsByOrientation) {
    struct Case {
        float w, h, x, y, sw, sh;
        int statusBar;
        const char* expected;
    };
    for (const Case& c : {
             // Portrait without a top inset: the status bar holds.
             Case{1080, 1920, 0, 0, 1080, 1920, 80, "safeArea(90, 10, 1080, 1920)"},
             Case{1080, 1920, 20, 0, 1040, 1800, 80, "safeArea(130, 30, 1080, 1920)"},
             // Landscape: left and right insets.
             Case{1920, 1080, 100, 0, 1720, 1080, 80, "safeArea(110, 110, 1920, 1080)"},
             Case{1920, 1080, 0, 0, 1920, 1080, 80, "safeArea(90, 10, 1920, 1080)"},
             // No status bar and no inset: 90.
             Case{1920, 1080, 0, 0, 1920, 1080, 0, "safeArea(90, 10, 1920, 1080)"},
         }) {
        EXPECT_EQ(WhiteboardController::SafeAreaCall(c.w, c.h, c.x, c.y, c.sw, c.sh, c.statusBar), c.expected);
    }
}

TEST(WhiteboardSettings, TheServerAddressComesFromTheFileOrTheEnvironmentAndReachesThePage) {
    // Config is shared static state, so it is reset before and after; otherwise the settings would
    // leak into other tests.
    Config::Reset();
    EXPECT_EQ(Config::webViewBrowser, "chromium");
    EXPECT_EQ(Config::ApplySettings({{"whiteboardAddress", "http://127.0.0.1:7000"}, {"webViewBrowser", "/opt/b"}}), "");
    EXPECT_EQ(Config::webViewBrowser, "/opt/b");
    // A number where text is expected must be reported as an error.
    EXPECT_NE(Config::ApplySettings({{"whiteboardAddress", 7000}}), "");
    ::setenv("KAVRIN_WHITEBOARD_ADDRESS", "http://127.0.0.1:7001/?a=b&c", 1);
    // Applied after the settings, so the environment wins: the URL below carries port 7001, not
    // 7000.
    Config::ApplyEnvironment();
    ::unsetenv("KAVRIN_WHITEBOARD_ADDRESS");
    const std::string url = WhiteboardController::PageUrl();
    // Searching backwards from position 0 can match only at the start, which makes this a "starts
    // with" test.
    EXPECT_EQ(url.rfind("file:///", 0), 0u) << url;
    // The address has its own "?", "=" and "&" to prove that none of them reaches the URL
    // unescaped.
    EXPECT_NE(url.find("/dist/index.html?server=http%3A%2F%2F127.0.0.1%3A7001%2F%3Fa%3Db%26c"), std::string::npos) << url;
    Config::Reset();
}

// The cleaned texts have 4, 3, 2 and 5 characters, so they cover zero, one, two and three padding
// signs.
TEST(WhiteboardCapture, DataTextBecomesPaddedBase64) {
    EXPECT_EQ(WhiteboardController::CaptureBase64("data:image/png;base64,QUJD"), "QUJD");
    EXPECT_EQ(WhiteboardController::CaptureBase64("data:image/jpeg;base64,QUI"), "QUI=");
    EXPECT_EQ(WhiteboardController::CaptureBase64("data:image/jgp;base64,QQ"), "QQ==");
    EXPECT_EQ(WhiteboardController::CaptureBase64("a b data:image/jpg;base64,c"), "a+b+c===");
}

TEST_F(WhiteboardControllerTest, ACaptureFromThePageJoinsTheLibrary) {
    Raise(WebEngineEvent::Kind::PageFinished);
    // A picture whose Base64 text needs padding.
    std::vector<uint8_t> png;
    // Base64 needs padding exactly when the byte count is not a multiple of 3. The size of a PNG
    // is hard to foresee, so the picture is widened until its size fits.
    for (int width = 8; png.empty() || png.size() % 3 == 0; ++width) {
        // Four rows of three bytes per pixel, 96 bytes at width 8.
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * 4 * 3, 200);
        png = engine::EncodePng(pixels, width, 4, engine::PixelLayout::RGB24, false);
    }
    std::string base64 = platform::files::Base64Encode(platform::files::ByteView(png.data(), png.size()));
    while (!base64.empty() && base64.back() == '=') base64.pop_back();  // the page's padding may be missing
    ASSERT_NE(base64.size() % 4, 0u) << "the fixture must need padding";
    const std::string data = "data:image/png;base64," + base64;
    Message({{"path", "Image"}, {"args", {{"data", data}}}});

    // The logged length is that of the whole text as received, with its prefix and before padding.
    EXPECT_TRUE(logs().Contains("截图： " + std::to_string(data.size())));
    ASSERT_EQ(page->scripts.back(), "saveImage(1)");
    auto library = m_meeting->GetChannelStatus()->ResourceManager;
    ASSERT_TRUE(library);
    ASSERT_EQ(library->Resources().size(), 1u);
    const auto& file = library->Resources()[0];
    EXPECT_TRUE(std::filesystem::exists(file.savePath)) << file.savePath;
    EXPECT_EQ(std::filesystem::path(file.savePath).extension(), ".jpg");
    std::ifstream in(file.savePath, std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    // The page sent a PNG, so finding JPEG here proves that the content was converted and not just
    // renamed.
    EXPECT_EQ(engine::DetectImageType(saved), engine::ImageFileType::Jpeg);
    const std::string datas = library->savedFileList().dump();
    EXPECT_NE(datas.find("截屏"), std::string::npos) << datas;

    // Text that is no picture: saveImage(0) and the error.
    Message({{"path", "Image"}, {"args", {{"data", "data:image/png;base64,@@@"}}}});
    EXPECT_EQ(page->scripts.back(), "saveImage(0)");
    bool logged = false;
    // Only the start of the message is compared, because the rest is the reason given by whichever
    // step failed.
    for (const std::string& text : logs().Texts()) logged = logged || text.rfind("保存网页截图：", 0) == 0;
    EXPECT_TRUE(logged);
    // The failed capture must not add an entry; the one file is still the first capture.
    EXPECT_EQ(library->Resources().size(), 1u);
}

TEST_F(WhiteboardControllerTest, HideAsksEveryMemberForCameraModeAndTheFloatingWindowReloads) {
    Message({{"path", "Hide"}, {"args", nullptr}});
    ASSERT_FALSE(Requests().empty());
    // In a meeting the change is a request to the other side, so the test reads the last request
    // and not the local state.
    const nlohmann::json asked = Requests().back();
    EXPECT_EQ(asked["data"]["channelModel"], 0) << asked.dump();

    EventBus::publish("FloatWindow", true);
    Step();
    EXPECT_TRUE(logs().Contains("destroy webView"));
    EXPECT_FALSE(controller->webView);
    // Leaves time for the destroyed object to go. Its engine's destructor then brings the alive
    // count back to 0.
    RunFor(0.1);
    EXPECT_EQ(page->alive, 0) << "the browser ends with its view";
    EventBus::publish("FloatWindow", false);
    RunFor(0.1);
    ASSERT_TRUE(controller->webView);
    // Two addresses in all: the load in SetUp and exactly one reload.
    EXPECT_EQ(page->urls.size(), 2u);
    // No PageFinished has been raised for the new view, so its load is still open.
    EXPECT_TRUE(controller->isWebLoading);
}

TEST_F(WhiteboardControllerTest, AudioWithoutAnRtcClientDoesNothingAndQuitChannelLeaves) {
    const bool audio = m_meeting->MyStatus()->AudioEnable();
    Message({{"path", "Audio"}, {"args", nullptr}});
    // There is no RTC client here, so the handler stops before it toggles anything.
    EXPECT_EQ(m_meeting->MyStatus()->AudioEnable(), audio);
    EXPECT_FALSE(ChannelManager::IsExit);
    Message({{"path", "QuitChannel"}, {"args", nullptr}});
    EXPECT_TRUE(ChannelManager::IsExit);
}

TEST_F(WhiteboardControllerTest, HideInTheDemonstrationSwitchesOnlyThisDevice) {
    ChannelManager::PlayModel = PlayModel::Demo;
    // Starts from mode 2, so that the return to mode 0 is a visible change.
    m_meeting->UpdateChannelState(2, kMe);
    ASSERT_EQ(m_meeting->GetChannelStatus()->ChannelMode(), 2);
    // Counted before the message, because earlier steps may already have sent requests.
    const size_t requests = Requests().size();
    Message({{"path", "Hide"}, {"args", nullptr}});
    EXPECT_EQ(m_meeting->GetChannelStatus()->ChannelMode(), 0);
    EXPECT_EQ(m_meeting->GetChannelStatus()->ShareId(), kMe);
    EXPECT_EQ(Requests().size(), requests) << "nothing is asked of the other members";
}

}  // namespace
}  // namespace kavrin
