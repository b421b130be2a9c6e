#pragma once
// WhiteboardController: the app's side of the whiteboard page.
//
// The whiteboard is a web page ("dist/index.html" among the streaming assets)
// in a web view over the scene. The page is loaded in advance when the
// component starts and stays hidden until the UI shell shows it (channel mode
// 2). The app calls the page's functions, each logged as "send to web: " +
// the call, results ignored:
//   join(user, channel)            when the page finishes loading while shown,
//                                  or when shown after loading; followed by
//   safeArea(a, b, width, height)  the screen's insets (SendSafeArea),
//   updateHeader(members, shareId) also on "UserJoin", "UserQuit",
//                                  "ShareingChanged" while shown,
//   audioStatus(0|1)               also when this user's audio changes while
//                                  shown;
//   quit()                         when hidden or unloaded;
//   openDialog(close)              the back key while shown;
//   saveImage(1|0)                 after a capture from the page was saved or
//                                  not.
// The page's messages: "QuitChannel" leaves the meeting; "Hide" asks every
// member to switch to camera mode (in the demonstration: this device only);
// "Audio" toggles this user's microphone; "Image" {"data": data URL} saves
// the picture as "screenshot_<local time>.jpg" into the file library
// (origin "截屏", recorded in "datas.json"), logging "截图： " + the length of
// the data text first.
//
// The page learns the whiteboard server's address (Config::whiteboardAddress)
// from its URL: "...dist/index.html?server=<address>". The records handed to
// join carry no credentials: the user's backend token and the channel's RTC
// token are sent (and logged) empty, since the page needs neither.
//
// "FloatWindow" (true) destroys the web view ("destroy webView"); false loads
// the page again unless a load is under way; the page then shows itself if
// the whiteboard is to be visible. A load error logs "load webview error" and
// leaves the whiteboard blank until the next reload.
//
// Thread rule: main thread only.

#include <cstdint>
#include <map>
#include <string>

#include "kavrin/core/view_model_base.h"
#include "kavrin/ui/ui_hooks.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/routine.h"
#include "platform/webview/web_view.h"

namespace kavrin {

class UserStatus;

class WhiteboardController : public engine::Component, public IWhiteboardView {
public:
    static WhiteboardController* Instance() { return s_instance.get(); }

    // The page among the streaming assets.
    static constexpr const char* kPagePath = "dist/index.html";
    static constexpr const char* kLoadErrorLog = "load webview error";
    static constexpr const char* kCaptureOrigin = "截屏";
    // The page's file and the URL it is loaded from.
    static std::string PageFile();
    static std::string PageUrl();

    engine::Ref<platform::webview::WebView> webView;
    std::map<std::string, std::string> eventSub;  // subscription id → event name
    bool showWriteborad = false;
    bool isWebLoading = false;
    bool isWebLoadSuccess = true;

    void Show() override;
    void Hide() override;
    void EvaluateJavaScript(const std::string& js);
    void JoinWriteboard();
    void SendSafeArea();
    void UpdateHeaderList(const std::any& args = {});
    void SendAudioStatus();
    void QuitWriteboard();

    // The safe-area numbers for a screen of `width` × `height` with the safe
    // rectangle (x, y, w, h) from the bottom-left, and the status bar height.
    static std::string SafeAreaCall(float width, float height, float x, float y, float w, float h, int statusBarHeight);
    // The capture's data text made into plain Base64: every known data-URL
    // prefix removed, spaces turned into "+", padded with "=".
    static std::string CaptureBase64(std::string data);

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    engine::Routine LoadWebView();
    void DestroyWebView();
    void OnFloatWindow(bool floating);
    void OnPageFinished();
    void OnMessage(const platform::webview::WebViewMessage& message);
    void SaveCapture(const std::string& data);
    void FullScreen();
    void ListenToMyStatus(bool listen);

    static inline engine::Ref<WhiteboardController> s_instance;
    std::string m_floatSub;
    UserStatus* m_listenedStatus = nullptr;
    ViewModelBase::HandlerId m_statusHandler = 0;
};

}  // namespace kavrin
