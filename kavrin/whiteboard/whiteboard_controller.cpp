/*
 * Keeps a web page in step with the meeting, turning app state into JavaScript calls and the
 * page's messages into app actions. LoadWebView creates the view, wires its callbacks and starts
 * the load. The flags showWriteborad and isWebLoading then decide who sends the join sequence:
 * Show when no load is running, OnPageFinished when the page finishes while shown. Hide,
 * DestroyWebView and OnDestroy undo this wiring. Callbacks given to the event bus, the view and
 * the status record hold an engine::Ref to the controller and test it before use, because they may
 * outlive it.
 */
#include "kavrin/whiteboard/whiteboard_controller.h"

#include <any>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/channel_status.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/resource_manager.h"
#include "kavrin/core/user_status.h"
#include "kavrin/core/utils.h"
#include "kavrin/media/agora_client.h"
#include "kavrin/messaging/global_message.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/screen.h"
#include "platform/files/base64.h"

#ifndef KAVRIN_WHITEBOARD_DIST
#define KAVRIN_WHITEBOARD_DIST ""
#endif

namespace kavrin {
namespace {

constexpr float kFade = 0.4f;

// Decimal text of a number: integers without a fraction.
std::string Number(float value) {
    // The bound keeps the cast to long long in range and sends infinity to the general format.
    // 90.0 becomes "90" and 12.5 becomes "12.5".
    if (std::floor(value) == value && std::fabs(value) < 1e9f) return std::to_string(static_cast<long long>(value));
    return fmt::format("{}", value);
}

std::string PercentEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Differs from PercentEncode in keeping "/", so the folders stay separate. A "?" or "#" in a
// folder name is still escaped and cannot end the path early.
std::string PercentEncodePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// The user record as the page sees it: without the backend token.
nlohmann::ordered_json PageUser(const User& user) {
    // The token is cleared on a copy, so the live record keeps it for the app's own requests.
    User shown = user;
    shown.token.clear();
    return nlohmann::ordered_json::parse(JsonHelper::ToJson(shown));
}

// Local time to the second, for example "screenshot_20240131235959.jpg". localtime_r fills the
// caller's struct instead of a shared static one.
std::string ScreenshotName() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("screenshot_{0:%Y%m%d%H%M%S}.jpg", local);
}

}  // namespace

std::string WhiteboardController::PageFile() {
    std::filesystem::path assets = std::filesystem::path(engine::Application::streamingAssetsPath()) / kPagePath;
    std::error_code ec;
    if (!std::filesystem::exists(assets, ec) && *KAVRIN_WHITEBOARD_DIST) {
        // A build tree run: the page as the build installed it.
        assets = std::filesystem::path(KAVRIN_WHITEBOARD_DIST) / "index.html";
    }
    return std::filesystem::absolute(assets, ec).lexically_normal().string();
}

// The address goes through the stricter encoder so that its own "?", "&" and "=" stay inside the
// one server parameter: "a=b&c" becomes "a%3Db%26c".
std::string WhiteboardController::PageUrl() {
    return "file://" + PercentEncodePath(PageFile()) + "?server=" + PercentEncode(Config::whiteboardAddress);
}

void WhiteboardController::Awake() { s_instance = engine::Ref<WhiteboardController>(this); }

void WhiteboardController::Start() {
    engine::Ref<WhiteboardController> self(this);
    m_floatSub = EventBus::subscribe("FloatWindow", [self](const std::any& payload) {
        if (!self) return;
        // The pointer form of any_cast gives null for a payload that is not a bool, so such an
        // event is ignored rather than throwing.
        if (const bool* floating = std::any_cast<bool>(&payload)) self->OnFloatWindow(*floating);
    });
    StartCoroutine(LoadWebView());
}

engine::Routine WhiteboardController::LoadWebView() {
    // Set before the wait for the end of the frame. In that gap Show then holds back the join
    // calls, and OnFloatWindow(false) does not start a second load.
    isWebLoading = true;
    co_await engine::WaitForEndOfFrame{};
    engine::GameObject* go = engine::GameObject::Create("WebView", transform());
    platform::webview::WebView::DefaultOptions().browserPath = Config::webViewBrowser;
    auto* view = go->AddComponent<platform::webview::WebView>();
    webView = engine::Ref<platform::webview::WebView>(view);
    // Update handles the back key itself, by asking the page to open its dialog.
    view->SetBackButtonEnabled(false);
    engine::Ref<WhiteboardController> self(this);
    view->OnMessageReceived = [self](const platform::webview::WebViewMessage& message) {
        if (self) self->OnMessage(message);
    };
    view->OnPageStarted = [self](const std::string&) {
        // A page may start at any time after loading begins; it is hidden only if nobody has asked
        // for the whiteboard meanwhile.
        if (self && !self->showWriteborad && self->webView) self->webView->Hide();
    };
    view->OnPageFinished = [self](int, const std::string&) {
        if (self) self->OnPageFinished();
    };
    view->OnPageErrorReceived = [self](int, const std::string& message) {
        if (!self) return;
        engine::Debug::LogError(kLoadErrorLog);
        engine::Debug::Log("web view: " + message);
        // If this stayed set after an error, OnFloatWindow(false) would refuse to load the page
        // again.
        self->isWebLoading = false;
        self->isWebLoadSuccess = false;
    };
    view->OnOrientationChanged = [self] {
        if (self) self->FullScreen();
    };
    FullScreen();
    // Comes last, when the callbacks are in place and the frame has its size, so no event of this
    // load can arrive before its handler.
    view->Load(PageUrl());
    engine::Debug::Log("load webview");
}

// The flags are updated even when the whiteboard is hidden, since a later Show reads isWebLoading
// to decide whether to send the join sequence itself. That sequence has the same order here as in
// Show.
void WhiteboardController::OnPageFinished() {
    isWebLoading = false;
    isWebLoadSuccess = true;
    if (!showWriteborad || !webView) return;
    FullScreen();
    JoinWriteboard();
    SendSafeArea();
    UpdateHeaderList();
    SendAudioStatus();
    webView->Show(false, platform::webview::Edge::None, kFade);
}

// Sets a fixed size in screen pixels that does not follow the screen, which is why it is called
// again on showing, on page finish and on an orientation change.
void WhiteboardController::FullScreen() {
    if (webView) {
        webView->SetFrame(engine::Rect(0, 0, static_cast<float>(engine::Screen::width()),
                                       static_cast<float>(engine::Screen::height())));
    }
}

void WhiteboardController::Show() {
    // A repeated call must stop here, or the events below would be subscribed twice and each would
    // send the header twice.
    if (showWriteborad) return;
    showWriteborad = true;
    if (webView) {
        FullScreen();
        webView->Show(true, platform::webview::Edge::Bottom, kFade);
    }
    // During a load nothing is sent. showWriteborad is already true, so OnPageFinished sends the
    // same four calls when the page is ready.
    if (!isWebLoading) {
        JoinWriteboard();
        SendSafeArea();
        UpdateHeaderList();
        SendAudioStatus();
    }
    engine::Ref<WhiteboardController> self(this);
    for (const char* name : {"UserJoin", "UserQuit", "ShareingChanged"}) {
        // The id is the key because it is unique per subscription; the name is kept with it
        // because unSubscribe needs both.
        eventSub[EventBus::subscribe(name, [self](const std::any& args) {
            if (self) self->UpdateHeaderList(args);
        })] = name;
    }
    ListenToMyStatus(true);
}

void WhiteboardController::Hide() {
    if (!showWriteborad) return;
    // Cleared first, so that a page finishing its load from now on no longer joins or shows the
    // view.
    showWriteborad = false;
    if (webView) webView->Hide(true, platform::webview::Edge::Bottom, kFade);
    QuitWriteboard();
    for (const auto& [id, name] : eventSub) EventBus::unSubscribe(name, id);
    eventSub.clear();
    ListenToMyStatus(false);
}

// Drops the old handler before adding a new one, so repeated calls with true leave a single
// handler. The stored pointer is only compared with the current status, never dereferenced: if the
// user's record has been replaced, the old one may be gone and is simply forgotten.
void WhiteboardController::ListenToMyStatus(bool listen) {
    ChannelManager* manager = ChannelManager::Instance();
    UserStatus* mine = manager ? manager->MyStatus() : nullptr;
    if (m_statusHandler && m_listenedStatus && m_listenedStatus == mine) mine->RemovePropertyChanged(m_statusHandler);
    m_statusHandler = 0;
    m_listenedStatus = nullptr;
    if (!listen || !mine) return;
    engine::Ref<WhiteboardController> self(this);
    m_listenedStatus = mine;
    m_statusHandler = mine->AddPropertyChanged([self](ViewModelBase&, const std::string& property) {
        if (self && property == "AudioEnable") self->SendAudioStatus();
    });
}

void WhiteboardController::Update() {
    if (showWriteborad && engine::Input::GetKeyDown(engine::KeyCode::Escape)) EvaluateJavaScript("openDialog(close)");
}

// The call is logged even when there is no view to receive it. Since the whole text reaches the
// log, callers must blank tokens before building it.
void WhiteboardController::EvaluateJavaScript(const std::string& js) {
    engine::Debug::Log("send to web: " + js);
    if (webView) webView->EvaluateJavaScript(js);
}

void WhiteboardController::JoinWriteboard() {
    nlohmann::ordered_json channel = {{"code", ChannelManager::Channel.code},
                                      {"token", ""},
                                      {"whiteBoradCode", ChannelManager::Channel.whiteBoradCode}};
    // JSON text is also a valid JavaScript literal, so quotes inside a nickname arrive escaped and
    // cannot break the call.
    EvaluateJavaScript("join(" + PageUser(ChannelManager::Me).dump() + ", " + channel.dump() + ")");
}

// In landscape the two insets are left and right, otherwise top and left; the rectangle starts at
// the bottom, so the top inset is height - h - y. For 1920 × 1080 with x = 100 and w = 1720, a =
// 100 and b = 1920 - 1720 - 100 = 100, which gives safeArea(110, 110, 1920, 1080).
std::string WhiteboardController::SafeAreaCall(float width, float height, float x, float y, float w, float h,
                                               int statusBarHeight) {
    float a = 0, b = 0;
    if (width > height) {
        a = x;
        b = width - w - x;
    } else {
        a = height - h - y;
        b = x;
    }
    // Only a is raised to the status bar height. If it is still not above zero, a fixed 90 is sent
    // without the 10 of extra space.
    if (a <= static_cast<float>(statusBarHeight)) a = static_cast<float>(statusBarHeight);
    return fmt::format("safeArea({0}, {1}, {2}, {3})", a <= 0 ? std::string("90") : Number(a + 10), Number(b + 10),
                       Number(width), Number(height));
}

void WhiteboardController::SendSafeArea() {
    const engine::Rect safe = engine::Screen::safeArea();
    EvaluateJavaScript(SafeAreaCall(static_cast<float>(engine::Screen::width()), static_cast<float>(engine::Screen::height()),
                                    safe.x, safe.y, safe.width, safe.height, Config::StatusBarHeight));
}

// The event's payload is ignored and the whole list is rebuilt each time, so one handler serves
// joins, leaves and share changes. Without a manager the page gets an empty list and share id 0.
void WhiteboardController::UpdateHeaderList(const std::any&) {
    ChannelManager* manager = ChannelManager::Instance();
    nlohmann::ordered_json members = nlohmann::ordered_json::array();
    uint32_t shareId = 0;
    if (manager) {
        shareId = manager->CurrentShareId();
        for (const auto& status : manager->UserStatuses()) {
            if (!status) continue;
            auto member = nlohmann::ordered_json::parse(JsonHelper::ToJson(*status));
            // Blanks the token in the parsed copy; the status object itself is left alone.
            if (member.contains("User") && member["User"].is_object()) member["User"]["token"] = "";
            members.push_back(std::move(member));
        }
    }
    EvaluateJavaScript(fmt::format("updateHeader({0}, {1})", members.dump(), shareId));
}

void WhiteboardController::SendAudioStatus() {
    ChannelManager* manager = ChannelManager::Instance();
    const bool on = manager && manager->MyStatus() && manager->MyStatus()->AudioEnable();
    EvaluateJavaScript(std::string("audioStatus(") + (on ? "1" : "0") + ")");
}

void WhiteboardController::QuitWriteboard() { EvaluateJavaScript("quit()"); }

void WhiteboardController::OnMessage(const platform::webview::WebViewMessage& message) {
    if (message.path == "QuitChannel") {
        if (ChannelManager* manager = ChannelManager::Instance()) manager->Exit();
    } else if (message.path == "Hide") {
        // Hide() is not called directly. The message asks for channel mode 0, through
        // GlobalMessage in a meeting and on the local state otherwise.
        if (ChannelManager::PlayModel == PlayModel::Meeting) {
            if (GlobalMessage* global = GlobalMessage::Instance()) global->SetChannelModel(0);
        } else if (ChannelManager* manager = ChannelManager::Instance()) {
            manager->UpdateChannelState(0, ChannelManager::Me.id);
        }
    } else if (message.path == "Audio") {
        ChannelManager* manager = ChannelManager::Instance();
        AgoraClient* client = AgoraClient::Instance();
        // The new state is the opposite of the current status. Without a client, a manager or a
        // status the message has no effect.
        if (client && manager && manager->MyStatus()) client->EnableLocalAudio(!manager->MyStatus()->AudioEnable());
    } else if (message.path == "Image") {
        const nlohmann::json& args = message.args;
        std::string data;
        // The data may come as an object with a "data" member or as a bare string. The type is
        // checked first because get<std::string> throws on other types.
        if (args.is_object() && args.contains("data") && args["data"].is_string()) {
            data = args["data"].get<std::string>();
        } else if (args.is_string()) {
            data = args.get<std::string>();
        }
        SaveCapture(data);
    }
}

// Padding has to come last, since removing a prefix changes the length. For example "a b
// data:image/jpg;base64,c" becomes "a b c", then "a+b+c", and its 5 characters are padded to 8 as
// "a+b+c===".
std::string WhiteboardController::CaptureBase64(std::string data) {
    for (const char* prefix :
         {"data:image/png;base64,", "data:image/jgp;base64,", "data:image/jpg;base64,", "data:image/jpeg;base64,"}) {
        const std::string p(prefix);
        // The search restarts from the beginning after each removal, so repeated prefixes go too,
        // wherever they stand in the text.
        for (size_t at; (at = data.find(p)) != std::string::npos;) data.erase(at, p.size());
    }
    for (char& c : data) {
        if (c == ' ') c = '+';
    }
    while (data.size() % 4 != 0) data.push_back('=');
    return data;
}

// Answers the page exactly once on every path: saveImage(0) through fail or after an unsuccessful
// write, saveImage(1) after a good one.
void WhiteboardController::SaveCapture(const std::string& data) {
    engine::Debug::Log("截图： " + std::to_string(data.size()));
    auto fail = [this](const std::string& error) {
        engine::Debug::LogError("保存网页截图：" + error);
        EvaluateJavaScript("saveImage(0)");
    };
    auto bytes = platform::files::Base64Decode(CaptureBase64(data));
    if (!bytes) return fail(bytes.error());
    std::vector<uint8_t> picture(bytes->begin(), bytes->end());
    // The file is named .jpg: a PNG from the page is stored as JPEG so that
    // its content matches its name.
    switch (engine::DetectImageType(picture)) {
        case engine::ImageFileType::Jpeg:
            break;
        case engine::ImageFileType::Png: {
            // RGB24 drops the alpha channel, which JPEG cannot store; the encoder below must be
            // given the same layout.
            auto decoded = engine::DecodeImage(picture, engine::PixelLayout::RGB24, false);
            if (!decoded.image) return fail(decoded.error);
            picture = engine::EncodeJpeg(decoded.image->pixels, decoded.image->width, decoded.image->height,
                                         engine::PixelLayout::RGB24, 90, false);
            if (picture.empty()) return fail("JPEG encoding failed");
            break;
        }
        default:
            return fail("the data is not a picture");
    }
    auto path = Utils::GetSavePath(ScreenshotName());
    if (!path) return fail(path.error());
    bool saved = false;
    // The result is read in the next statement and the lambda refers to a local variable, so this
    // depends on SaveImage calling back before it returns.
    Utils::SaveImage(*path, platform::files::ByteView(picture.data(), picture.size()), [&saved](bool ok) { saved = ok; });
    EvaluateJavaScript(saved ? "saveImage(1)" : "saveImage(0)");
    // Only a file that was really written may enter the library.
    if (!saved) return;
    ChannelManager* manager = ChannelManager::Instance();
    if (manager && manager->GetChannelStatus() && manager->GetChannelStatus()->ResourceManager) {
        manager->GetChannelStatus()->ResourceManager->AddScreenshot(*path);
    }
}

void WhiteboardController::OnFloatWindow(bool floating) {
    if (floating) {
        // A LoadWebView still waiting for the end of its frame must be stopped first, or it would
        // create a new view after this one is destroyed.
        StopAllCoroutines();
        DestroyWebView();
    } else if (!isWebLoading) {
        StartCoroutine(LoadWebView());
    }
}

void WhiteboardController::DestroyWebView() {
    // Cleared before the check for a view, because a load stopped during its first wait has set
    // the flag without creating one. Otherwise the next OnFloatWindow(false) would do nothing.
    // showWriteborad is left as it is, so a reloaded page can show itself.
    isWebLoading = false;
    if (!webView) return;
    webView->Stop();
    // Sent before Unload, while the page can still receive it.
    QuitWriteboard();
    // The callbacks are removed before unloading so that events raised by the teardown do not
    // reach the controller.
    webView->OnMessageReceived = nullptr;
    webView->OnPageStarted = nullptr;
    webView->OnPageFinished = nullptr;
    webView->OnPageErrorReceived = nullptr;
    webView->OnOrientationChanged = nullptr;
    webView->Unload();
    engine::Destroy(webView->gameObject());
    // With the reference empty, FullScreen and EvaluateJavaScript skip the view until the next
    // load.
    webView = {};
    engine::Debug::Log("destroy webView");
}

void WhiteboardController::OnDestroy() {
    // The id is empty if Start never ran, and then there is nothing to unsubscribe.
    if (!m_floatSub.empty()) EventBus::unSubscribe("FloatWindow", m_floatSub);
    m_floatSub.clear();
    for (const auto& [id, name] : eventSub) EventBus::unSubscribe(name, id);
    eventSub.clear();
    ListenToMyStatus(false);
    if (webView) {
        QuitWriteboard();
        webView->OnMessageReceived = nullptr;
        webView->OnPageStarted = nullptr;
        webView->OnPageFinished = nullptr;
        webView->OnPageErrorReceived = nullptr;
        webView->OnOrientationChanged = nullptr;
    }
}

}  // namespace kavrin
