#pragma once
// WebView: a web page shown over the scene, the app and the page talking to
// each other.
//
// A component; its object draws the page where the view's frame lies, above
// every other canvas: the view's object becomes an overlay canvas holding one
// raw image ("Page") with the latest picture of the page, refreshed while the
// view is visible. The page itself runs in a browser behind the view (a
// WebEngine, started by the first Load and ended by Unload or with the
// component).
//
// Operations: Load a URL, Show / Hide (at once or with a fade that slides
// in from / out to an edge), SetFrame (screen pixels, origin at the top-left,
// as native views are placed), EvaluateJavaScript (result ignored unless a
// callback is given), Stop, Unload. Events (fields below), all raised on the
// main thread from Update: a message the page posted with
// `window.orvel.post(path, args)`, page started, page finished, page error
// (also for a browser that is missing, crashes or stops answering), and
// orientation changed (the screen turned between portrait and landscape).
//
// For scripted runs and tests the view also injects pointer input into the
// page and takes pictures of it.
//
// Thread rule: main thread only. The engine factory is set before views are
// created (tests; the default is the headless browser).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/component.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/object.h"
#include "platform/webview/web_engine.h"

namespace engine {
class CanvasGroup;
class RawImage;
class RectTransform;
}  // namespace engine

namespace platform::webview {

enum class Edge { None, Top, Left, Bottom, Right };

struct WebViewMessage {
    std::string path;
    nlohmann::json args;  // null when the page sent none
    std::string rawMessage;
};

class WebView : public engine::Component {
public:
    // Options for the browsers of views created from now on.
    static BrowserOptions& DefaultOptions();
    static void SetEngineFactory(WebEngineFactory factory);
    static void ResetStatics();
    // Called on the main thread whenever a shown view's picture of its page
    // was refreshed (a run that saves its screens saves one then).
    static void SetSnapshotListener(std::function<void()> listener);

    // How often a visible view refreshes its picture of the page.
    static constexpr double kSnapshotInterval = 0.5;

    void Load(const std::string& url);
    // Starts showing or hiding; `completed` runs when the change is done.
    // Returns false when the view already is (or is becoming) so.
    bool Show(bool fade = false, Edge edge = Edge::None, float duration = 0.4f, std::function<void()> completed = {});
    bool Hide(bool fade = false, Edge edge = Edge::None, float duration = 0.4f, std::function<void()> completed = {});
    void SetFrame(const engine::Rect& frame);
    void EvaluateJavaScript(const std::string& script,
                            std::function<void(bool ok, const nlohmann::json& value)> completed = {});
    void Stop();
    // Ends the browser and forgets the page; events stop.
    void Unload();
    void SetBackButtonEnabled(bool enabled) { m_backButtonEnabled = enabled; }
    bool backButtonEnabled() const { return m_backButtonEnabled; }

    // Pointer input at a point of the page (CSS pixels from its top-left).
    void DispatchPointer(PointerKind kind, double x, double y);
    // A picture of the page, PNG (empty when it could not be taken).
    void CaptureScreenshot(std::function<void(std::vector<uint8_t> png)> completed);

    bool isVisible() const { return m_visible; }
    float alpha() const { return m_alpha; }
    const engine::Rect& frame() const { return m_frame; }
    const std::string& url() const { return m_url; }
    // The raw image showing the page.
    engine::RawImage* pageImage() const { return m_image.get(); }

    std::function<void(const WebViewMessage&)> OnMessageReceived;
    std::function<void(const std::string& url)> OnPageStarted;
    std::function<void(int statusCode, const std::string& url)> OnPageFinished;
    std::function<void(int errorCode, const std::string& message)> OnPageErrorReceived;
    std::function<void()> OnOrientationChanged;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    struct Transition {
        bool showing = false;
        bool fade = false;
        Edge edge = Edge::None;
        float duration = 0;
        float elapsed = 0;
        std::function<void()> completed;
    };
    WebEngine* Engine();
    void Deliver(WebEngineEvent& event);
    void Place();
    void Snapshot(const std::vector<uint8_t>& bytes);
    bool Begin(bool showing, bool fade, Edge edge, float duration, std::function<void()> completed);

    std::unique_ptr<WebEngine> m_engine;
    std::string m_url;
    engine::Rect m_frame;
    bool m_visible = false;
    float m_alpha = 0;
    float m_slide = 0;  // 0 in place, 1 fully off towards m_slideEdge
    Edge m_slideEdge = Edge::None;
    std::optional<Transition> m_transition;
    bool m_backButtonEnabled = true;
    bool m_landscape = false;
    int m_nextRequest = 0;
    std::map<int, std::function<void(bool, const nlohmann::json&)>> m_results;
    std::map<int, std::function<void(std::vector<uint8_t>)>> m_screenshots;
    int m_snapshotRequest = 0;  // the refresh in flight, 0 none
    double m_nextSnapshot = 0;
    engine::Ref<engine::RectTransform> m_pageRect;
    engine::Ref<engine::RawImage> m_image;
    engine::Ref<engine::CanvasGroup> m_group;
};

}  // namespace platform::webview
