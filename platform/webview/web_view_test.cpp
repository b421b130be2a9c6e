// The web view on the real headless browser: loading, the page's messages,
// evaluation, pointer input, pictures of the page, and a missing browser.
// Skipped when no browser is installed.

#include "platform/webview/web_view.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/ui/raw_image.h"
#include "testing/engine_fixture.h"

namespace platform::webview {
namespace {

// Looks in two fixed folders only, so a browser elsewhere on PATH still leads to a skip.
bool BrowserInstalled() {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        if (access((std::string(dir) + "chromium").c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Gives each test a small local page and a view whose events are collected in the fields below.
class WebViewTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The skip returns from SetUp here, leaving `view` null; TearDown still runs, which is why
        // it checks the pointer.
        if (!BrowserInstalled()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
        page = tempDir() / "page.html";
        // With no margin and the canvas at the origin, page positions equal viewport positions.
        // The canvas is transparent until paint() runs, so a red pixel proves that the script ran.
        // The Chinese text checks that non-ASCII characters survive the trip through the message
        // binding.
        std::ofstream(page) << R"(<!doctype html><html><body style="margin:0;background:#00ff00">
<canvas id="c" width="200" height="100" style="position:absolute;left:0;top:0"></canvas>
<script>
var downs = [];
document.addEventListener('pointerdown', function(e) { downs.push([e.clientX, e.clientY]); });
window.addEventListener('load', function() { window.orvel.post('Ready', {n: 7, s: '白板'}); });
function paint() { var g = document.getElementById('c').getContext('2d'); g.fillStyle = '#ff0000'; g.fillRect(0, 0, 200, 100); return 'painted'; }
</script></body></html>)";
        auto* go = engine::GameObject::Create("WebView");
        view = go->AddComponent<WebView>();
        // Set before the first Load, so the browser starts with a 400 by 300 viewport and needs no
        // resize.
        view->SetFrame(engine::Rect(0, 0, 400, 300));
        view->OnPageFinished = [this](int, const std::string&) { finished = true; };
        view->OnPageErrorReceived = [this](int, const std::string& message) { errors.push_back(message); };
        view->OnMessageReceived = [this](const WebViewMessage& message) { messages.push_back(message); };
    }
    void TearDown() override {
        // Ends the browser before the fixture is torn down, while the view still exists.
        if (view) view->Unload();
        EngineFixture::TearDown();
    }

    std::filesystem::path page;
    WebView* view = nullptr;
    bool finished = false;
    std::vector<std::string> errors;
    std::vector<WebViewMessage> messages;
};

TEST_F(WebViewTest, LoadsAPageThatPostsAndAnswersScript) {
    view->Load("file://" + page.string());
    // Waits for both events, so the test does not depend on which of them arrives first.
    ASSERT_TRUE(RunUntilReal([&] { return finished && !messages.empty(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(messages[0].path, "Ready");
    EXPECT_EQ(messages[0].args["n"], 7);
    EXPECT_EQ(messages[0].args["s"], "白板");

    nlohmann::json answer;
    bool done = false;
    view->EvaluateJavaScript("paint()", [&](bool ok, const nlohmann::json& value) {
        // Only a successful evaluation ends the wait; a script error would make the assertion
        // below fail by running out of time.
        done = ok;
        answer = value;
    });
    ASSERT_TRUE(RunUntilReal([&] { return done; }));
    EXPECT_EQ(answer, "painted");

    // Errors of the page's script come back as failures, not as hangs.
    bool failed = false, answered = false;
    view->EvaluateJavaScript("nosuchfunction()", [&](bool ok, const nlohmann::json&) {
        // Kept apart from `failed`, so the wait ends on either outcome and the check after it
        // decides.
        answered = true;
        failed = !ok;
    });
    ASSERT_TRUE(RunUntilReal([&] { return answered; }));
    EXPECT_TRUE(failed);

    // Pointer input reaches the page at the given point.
    view->DispatchPointer(PointerKind::Down, 30, 40);
    // The page listens for pointerdown only, so this release adds no second entry to `downs`.
    view->DispatchPointer(PointerKind::Up, 30, 40);
    nlohmann::json downs;
    done = false;
    view->EvaluateJavaScript("downs", [&](bool, const nlohmann::json& value) {
        downs = value;
        done = true;
    });
    ASSERT_TRUE(RunUntilReal([&] { return done; }));
    EXPECT_EQ(downs, nlohmann::json::parse("[[30,40]]"));

    // The picture shows the painted canvas over the page's background, at the
    // frame's size.
    std::vector<uint8_t> png;
    done = false;
    view->CaptureScreenshot([&](std::vector<uint8_t> bytes) {
        png = std::move(bytes);
        done = true;
    });
    ASSERT_TRUE(RunUntilReal([&] { return done; }));
    // Decoded with the top row first, unlike the view's own texture, so that y counts downwards as
    // on the page.
    auto decoded = engine::DecodeImage(png, engine::PixelLayout::RGB24, false);
    ASSERT_TRUE(decoded.image) << decoded.error;
    EXPECT_EQ(decoded.image->width, 400);
    EXPECT_EQ(decoded.image->height, 300);
    auto pixel = [&](int x, int y) {
        // Three bytes per pixel and 400 pixels per row: (10, 10) starts at byte (10 * 400 + 10) *
        // 3 = 12030.
        const uint8_t* p = &decoded.image->pixels[(static_cast<size_t>(y) * 400 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // This point lies inside the 200 by 100 canvas painted red; (300, 200) lies outside it and
    // shows the green background.
    EXPECT_EQ(pixel(10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(pixel(300, 200), (std::array<int, 3>{0, 255, 0}));

    // Shown, the view's raw image follows the page.
    view->Show();
    // The texture stays null until the first refresh is decoded, and refreshes are requested only
    // while the view is visible.
    ASSERT_TRUE(RunUntilReal([&] { return view->pageImage()->texture() != nullptr; }));
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(view->pageImage()->texture());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width(), 400);
    EXPECT_TRUE(view->isVisible());
}

// Covers two failures that reach the same callback: a browser that runs but cannot find the file,
// and a browser that cannot be started.
TEST_F(WebViewTest, AMissingPageOrBrowserIsAPageError) {
    view->Load("file://" + (tempDir() / "missing.html").string());
    ASSERT_TRUE(RunUntilReal([&] { return !errors.empty(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(finished);
    EXPECT_NE(errors[0].find("ERR_FILE_NOT_FOUND"), std::string::npos) << errors[0];

    // The running engine keeps the options it was created with, so it must go before the new path
    // can take effect.
    view->Unload();
    errors.clear();
    WebView::DefaultOptions().browserPath = (tempDir() / "no-such-browser").string();
    view->Load("file://" + page.string());
    ASSERT_TRUE(RunUntilReal([&] { return !errors.empty(); }));
    EXPECT_NE(errors[0].find("cannot start the browser"), std::string::npos) << errors[0];
    EXPECT_FALSE(finished);
}

// Browsers that exit at once or never answer end as page errors within the
// bounds, and unloading them does not wait past the close bound.
TEST_F(WebViewTest, ABrowserThatExitsOrHangsIsAPageErrorNotAHang) {
    const auto silent = tempDir() / "silent-browser";
    // Runs but does not answer. With exec, sleep takes over the shell's process, so killing the
    // browser process leaves no child behind.
    std::ofstream(silent) << "#!/bin/sh\nexec sleep 60\n";
    // A file written by ofstream is normally not executable, and without that permission the start
    // itself would fail instead of hanging.
    std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
    struct Case {
        std::string browser;
        const char* reason;
    };
    // /bin/false exits at once, and only the common start of its message is checked; the silent
    // script must run into the start timeout.
    for (const Case& c : {Case{"/bin/false", "the browser"}, Case{silent.string(), "the browser did not start"}}) {
        errors.clear();
        WebView::DefaultOptions().browserPath = c.browser;
        // Together the two bounds allow 1.8 seconds, well below the 5 seconds checked at the end
        // of each round.
        WebView::DefaultOptions().startTimeout = std::chrono::milliseconds(1500);
        WebView::DefaultOptions().closeTimeout = std::chrono::milliseconds(300);
        // Ends the previous round's engine so that the next Load creates one from the options just
        // set.
        view->Unload();
        const auto start = std::chrono::steady_clock::now();
        view->Load("file://" + page.string());
        ASSERT_TRUE(RunUntilReal([&] { return !errors.empty(); }, std::chrono::seconds(10))) << c.browser;
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
        view->EvaluateJavaScript("1");  // nothing happens, nothing waits
        view->Unload();
        // Measured after Unload, so the time includes closing the browser as well as reporting the
        // error.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.browser;
        EXPECT_FALSE(finished);
    }
}

// No page is loaded, so no engine is created and only the transition code is at work.
TEST_F(WebViewTest, ShowAndHideFadeAlongAnEdge) {
    view->Show(true, Edge::Bottom, 0.4f);
    Step(0.2);
    // Halfway through, 0.2 of 0.4 seconds gives a progress, and so an alpha, of 0.5.
    EXPECT_NEAR(view->alpha(), 0.5f, 0.01f);
    EXPECT_TRUE(view->isVisible());
    bool hidden = false;
    // Brings the total to about 0.5 seconds, past the fade's 0.4, where progress is capped at 1.
    RunFor(0.3);
    EXPECT_FLOAT_EQ(view->alpha(), 1.0f);
    EXPECT_TRUE(view->Hide(true, Edge::Bottom, 0.4f, [&] { hidden = true; }));
    // The first hide is still running, so the same request again is refused and the first one's
    // callback stays in place.
    EXPECT_FALSE(view->Hide(true, Edge::Bottom, 0.4f));
    RunFor(0.5);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(view->isVisible());
}

}  // namespace
}  // namespace platform::webview
