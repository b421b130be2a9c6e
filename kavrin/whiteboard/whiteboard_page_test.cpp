// The whiteboard page itself, in the real browser, against the whiteboard
// rooms of the meeting server: join, strokes drawn with pointer input reach a
// second page, undo, clear, late joiners, the dialog and the capture message.
// Skipped when no browser is installed.

#include <unistd.h>

#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/whiteboard/whiteboard_controller.h"
#include "platform/engine/game_object.h"
#include "platform/webview/web_view.h"
#include "servers/meeting/whiteboard_rooms.h"
#include "testing/engine_fixture.h"

namespace kavrin {
namespace {

using platform::webview::PointerKind;
using platform::webview::WebView;
using platform::webview::WebViewMessage;

// These two paths are the only ones tried, so a Chromium elsewhere counts as not installed and the
// tests are skipped.
bool BrowserInstalled() { return access("/usr/bin/chromium", X_OK) == 0 || access("/usr/local/bin/chromium", X_OK) == 0; }

// Each record lives behind a unique_ptr in `pages`. The web view callbacks keep its raw address
// and the tests keep references to it, so it must not move when the vector grows.
struct Page {
    WebView* view = nullptr;
    bool finished = false;
    std::vector<WebViewMessage> messages;
};

class WhiteboardPageTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The skip returns from SetUp before `rooms` is made. TearDown still runs then, which is
        // why it checks `rooms` for null.
        if (!BrowserInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        // The room answers for "wb1" alone, the code that Join sends. Port 0 leaves the choice of
        // port open, so the address further down is built from rooms->port() after Start.
        rooms = std::make_unique<servers::meeting::WhiteboardRooms>(
            servers::meeting::WhiteboardSettings{.port = 0, .isLive = [](const std::string& id) { return id == "wb1"; }},
            [](const std::string&) {});
        ASSERT_TRUE(rooms->Start());
        Config::whiteboardAddress = "http://127.0.0.1:" + std::to_string(rooms->port());
    }
    void TearDown() override {
        // The views unload while the Page records their callbacks write to still exist; only then
        // are the records dropped and the server stopped.
        for (auto& page : pages) page->view->Unload();
        pages.clear();
        if (rooms) rooms->Stop();
        EngineFixture::TearDown();
    }
    // Returns a page that has finished loading, or fails the test after 30 seconds of real time.
    // The failure is an EXPECT, so the test body still goes on with the returned page.
    Page& Open() {
        auto page = std::make_unique<Page>();
        Page* p = page.get();
        p->view = engine::GameObject::Create("Page")->AddComponent<WebView>();
        p->view->SetFrame(engine::Rect(0, 0, 640, 360));
        // Both handlers are set before Load, so that neither an early finish nor an early message
        // is missed.
        p->view->OnPageFinished = [p](int, const std::string&) { p->finished = true; };
        p->view->OnMessageReceived = [p](const WebViewMessage& m) { p->messages.push_back(m); };
        p->view->Load(WhiteboardController::PageUrl());
        EXPECT_TRUE(RunUntilReal([p] { return p->finished; }, std::chrono::seconds(30)));
        pages.push_back(std::move(page));
        // `p` is still good after the move above: moving the unique_ptr hands over ownership and
        // leaves the Page at its address.
        return *p;
    }
    // Makes the asynchronous evaluation look like a plain call: the callback fills the locals and
    // the wait below runs until `done` is set. A script error fails the test, and the error value
    // is still returned.
    nlohmann::json Eval(Page& page, const std::string& script) {
        nlohmann::json value;
        bool done = false;
        page.view->EvaluateJavaScript(script, [&](bool ok, const nlohmann::json& v) {
            EXPECT_TRUE(ok) << script << ": " << v;
            value = v;
            done = true;
        });
        EXPECT_TRUE(RunUntilReal([&] { return done; }));
        return value;
    }
    nlohmann::json State(Page& page) { return Eval(page, "whiteboard.state()"); }
    void Join(Page& page, int id, int joinNum) {
        Eval(page, "join({\"id\":" + std::to_string(id) + ",\"joinNum\":" + std::to_string(joinNum) +
                       ",\"nickName\":\"m\"}, {\"code\":\"R1\",\"token\":\"\",\"whiteBoradCode\":\"wb1\"})");
        // Join returns once the room's history is in, so a test may count strokes straight after
        // it. The condition calls State, so each poll runs a wait of its own inside this one.
        EXPECT_TRUE(RunUntilReal([&] { return State(page)["historyReceived"].get<int>() > 0; }));
    }
    void Draw(Page& page, double x0, double y0, double x1, double y1) {
        page.view->DispatchPointer(PointerKind::Down, x0, y0);
        // Four moves at the quarters of the line: from (100, 100) to (300, 200) they are (150,
        // 125), (200, 150), (250, 175) and (300, 200). The release then repeats the last point.
        for (int i = 1; i <= 4; ++i) page.view->DispatchPointer(PointerKind::Move, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
        page.view->DispatchPointer(PointerKind::Up, x1, y1);
    }
    size_t Strokes(Page& page) { return State(page)["strokes"].size(); }

    std::unique_ptr<servers::meeting::WhiteboardRooms> rooms;
    std::vector<std::unique_ptr<Page>> pages;
};

TEST_F(WhiteboardPageTest, StrokesSyncBetweenPagesAndLatePagesGetTheHistory) {
    Page& a = Open();
    Page& b = Open();
    EXPECT_EQ(State(a)["server"], Config::whiteboardAddress);
    Join(a, 1, 0);
    Join(b, 2, 1);
    EXPECT_EQ(State(b)["color"], "#43cf51") << "the member colour by join number";

    Draw(a, 100, 100, 300, 200);
    // The stroke was drawn on `a`, so its arrival on `b` shows the whole way through the meeting
    // server.
    ASSERT_TRUE(RunUntilReal([&] { return Strokes(b) == 1; }));
    nlohmann::json stroke = State(b)["strokes"][0];
    EXPECT_EQ(stroke["user"], 1);
    EXPECT_EQ(stroke["color"], "#2188f2");
    // A lower bound is enough: Draw sends six pointer events, but the page need not keep six
    // points.
    EXPECT_GE(stroke["points"].get<int>(), 2);
    Draw(b, 100, 250, 500, 250);
    // Waits for both pages, so the room has handed out both strokes before the late page opens.
    ASSERT_TRUE(RunUntilReal([&] { return Strokes(a) == 2 && Strokes(b) == 2; }));

    // A page that comes later starts from the history.
    Page& c = Open();
    Join(c, 3, 2);
    EXPECT_EQ(Strokes(c), 2u);

    // Undo takes one's own last stroke everywhere; clear takes all.
    Eval(b, "whiteboard.press('undo')");
    // Page `b` drew the second stroke, so its undo leaves the one of user 1, which the next line
    // checks on `c`.
    ASSERT_TRUE(RunUntilReal([&] { return Strokes(a) == 1 && Strokes(c) == 1; }));
    EXPECT_EQ(State(c)["strokes"][0]["user"], 1);
    Eval(c, "whiteboard.press('clear')");
    ASSERT_TRUE(RunUntilReal([&] { return Strokes(a) == 0 && Strokes(b) == 0; }));
    // Asks the server itself: the clear must empty the room's stored strokes as well as the open
    // pages.
    EXPECT_EQ(rooms->StrokeCount("wb1"), 0u);

    // quit() leaves the room: strokes of others no longer arrive.
    Eval(c, "quit()");
    Draw(a, 50, 50, 80, 80);
    // Waiting for `b` first gives the stroke time to go round, so the zero on `c` means more than
    // that it was read too early.
    ASSERT_TRUE(RunUntilReal([&] { return Strokes(b) == 1; }));
    EXPECT_EQ(Strokes(c), 0u);
    EXPECT_FALSE(State(c)["joined"].get<bool>());
}

TEST_F(WhiteboardPageTest, TheAppsCallsAndThePagesMessages) {
    Page& a = Open();
    Join(a, 1, 0);
    Eval(a, "safeArea(90, 10, 640, 360)");
    Eval(a, "updateHeader([{\"User\":{\"id\":1,\"nickName\":\"ann\",\"joinNum\":0}},{\"User\":{\"id\":2,\"nickName\":\"bob\",\"joinNum\":1}}], 2)");
    Eval(a, "audioStatus(1)");
    nlohmann::json state = State(a);
    // Compared as parsed JSON, so spacing in the page's answer does not matter.
    EXPECT_EQ(state["safeArea"], nlohmann::json::parse("[90,10,640,360]"));
    EXPECT_EQ(state["members"], nlohmann::json::parse("[1,2]"));
    EXPECT_EQ(state["shareId"], 2);
    EXPECT_EQ(state["audio"], 1);
    // The names come in list order with nothing between them, hence "ann" and "bob" as one word.
    EXPECT_EQ(Eval(a, "document.getElementById('members').textContent"), "annbob");

    // The back key's call, as the app writes it, opens the close dialog;
    // its answers are the page's messages.
    Eval(a, "openDialog(close)");
    EXPECT_TRUE(State(a)["dialogOpen"].get<bool>());
    Eval(a, "whiteboard.press('hide')");
    Eval(a, "openDialog(close)");
    Eval(a, "whiteboard.press('quit')");
    Eval(a, "whiteboard.press('audio')");
    Eval(a, "whiteboard.press('capture')");
    // Hide, quit, audio and capture give one message each. The checks below go by index, so they
    // also fix that messages arrive in the order of the presses.
    ASSERT_TRUE(RunUntilReal([&] { return a.messages.size() >= 4; }));
    EXPECT_EQ(a.messages[0].path, "Hide");
    EXPECT_EQ(a.messages[1].path, "QuitChannel");
    EXPECT_EQ(a.messages[2].path, "Audio");
    EXPECT_EQ(a.messages[3].path, "Image");
    const std::string data = a.messages[3].args["data"].get<std::string>();
    // Searching backwards from position 0 can match only at the start, so the result 0 means that
    // the text begins with this prefix.
    EXPECT_EQ(data.rfind("data:image/png;base64,", 0), 0u);

    Eval(a, "saveImage(1)");
    Eval(a, "saveImage(0)");
    EXPECT_EQ(State(a)["saveResults"], nlohmann::json::parse("[1,0]"));
}

}  // namespace
}  // namespace kavrin
