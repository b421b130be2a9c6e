/*
 * Turns a browser page into a picture on an overlay canvas and carries scripts, pointer input and
 * events between page and app. The browser is made by the first call that needs it. Update does
 * the recurring work: it advances the show or hide transition, asks for a fresh picture, then
 * hands the engine's queued events to Deliver. Requests that want an answer take an id from one
 * shared counter, and Deliver uses that id to find the waiting callback. Begin, SetFrame and
 * Update change the frame, alpha and slide, and Place writes them to the page's rectangle.
 */
#include "platform/webview/web_view.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/files/bounded_json.h"

namespace platform::webview {
namespace {

// Above the app's canvases, as a native view lies above the engine's surface.
constexpr int kSortingOrder = 1000;
// A message from the page: a path and its arguments.
constexpr platform::files::JsonLimits kPageMessageLimits{.maxBytes = 32u << 20, .maxDepth = 32};

struct Statics {
    BrowserOptions options;
    WebEngineFactory factory;
    std::function<void()> snapshotListener;
};
Statics& GetStatics() {
    // Built on first use, so code running during static initialization can already call this.
    static Statics statics;
    return statics;
}
[[maybe_unused]] const bool kRegistered = engine::Statics::Register("platform::webview::WebView", [] { WebView::ResetStatics(); });

}  // namespace

BrowserOptions& WebView::DefaultOptions() { return GetStatics().options; }
void WebView::SetEngineFactory(WebEngineFactory factory) { GetStatics().factory = std::move(factory); }
void WebView::SetSnapshotListener(std::function<void()> listener) { GetStatics().snapshotListener = std::move(listener); }
void WebView::ResetStatics() {
    GetStatics().options = BrowserOptions{};
    // With no factory set, Engine() falls back to the headless browser.
    GetStatics().factory = nullptr;
}

void WebView::Awake() {
    auto* rect = engine::RectTransform::Require(gameObject());
    (void)rect;
    auto* canvas = gameObject()->AddComponent<engine::Canvas>();
    canvas->SetSortingOrder(kSortingOrder);
    canvas->SetOverrideSorting(true);
    auto* page = engine::RectTransform::Create("Page", transform());
    // Anchors and pivot all sit at the bottom-left, so the anchored position is the page's
    // bottom-left corner, which is what Place computes.
    page->SetAnchors(engine::Vector2(0, 0), engine::Vector2(0, 0));
    page->SetPivot(engine::Vector2(0, 0));
    m_pageRect = engine::Ref<engine::RectTransform>(page);
    auto* image = page->gameObject()->AddComponent<engine::RawImage>();
    // A native view takes its own touches; nothing of the app's UI below it
    // should hear them, and nothing here handles them either.
    image->SetRaycastTarget(false);
    m_image = engine::Ref<engine::RawImage>(image);
    m_group = engine::Ref<engine::CanvasGroup>(page->gameObject()->AddComponent<engine::CanvasGroup>());
    m_group->SetAlpha(0);
    m_group->SetBlocksRaycasts(false);
    // Stays inactive until Begin activates it, so a view that was not shown draws nothing.
    page->gameObject()->SetActive(false);
    m_frame = engine::Rect(0, 0, static_cast<float>(engine::Screen::width()), static_cast<float>(engine::Screen::height()));
    m_landscape = engine::Screen::width() > engine::Screen::height();
    Place();
}

// Creates the engine on demand. Stop, SetFrame and Update test m_engine instead, so that they do
// not start a browser just to stop, resize or poll it.
WebEngine* WebView::Engine() {
    if (!m_engine) {
        // A copy: a running engine does not see later changes to the defaults; they take effect
        // after Unload, when the next engine is made.
        BrowserOptions options = DefaultOptions();
        // Fractions are cut off and the size is kept at 1 or more, so a frame 0.5 wide gives a
        // viewport 1 wide.
        options.width = std::max(1, static_cast<int>(m_frame.width));
        options.height = std::max(1, static_cast<int>(m_frame.height));
        const auto& factory = GetStatics().factory;
        m_engine = factory ? factory(options) : CreateChromiumEngine(options);
    }
    return m_engine.get();
}

void WebView::Load(const std::string& url) {
    m_url = url;
    Engine()->Navigate(url);
}

void WebView::Stop() {
    if (m_engine) m_engine->StopLoading();
}

// Waiting script and screenshot callbacks are dropped without being called. m_nextRequest keeps
// counting, so ids are not reused by the next engine.
void WebView::Unload() {
    m_engine.reset();
    m_results.clear();
    m_screenshots.clear();
    // The refresh in flight died with the engine; a leftover id here would keep Update from asking
    // the next one for pictures.
    m_snapshotRequest = 0;
    m_url.clear();
}

void WebView::EvaluateJavaScript(const std::string& script, std::function<void(bool, const nlohmann::json&)> completed) {
    int id = 0;
    if (completed) {
        // Counting up before use makes the first id 1, since 0 tells the engine to drop the
        // result.
        id = ++m_nextRequest;
        m_results[id] = std::move(completed);
    }
    Engine()->Evaluate(script, id);
}

void WebView::DispatchPointer(PointerKind kind, double x, double y) { Engine()->Pointer(kind, x, y); }

void WebView::CaptureScreenshot(std::function<void(std::vector<uint8_t>)> completed) {
    const int id = ++m_nextRequest;
    m_screenshots[id] = std::move(completed);
    Engine()->Screenshot(id, false);
}

void WebView::SetFrame(const engine::Rect& frame) {
    const bool resized = frame.width != m_frame.width || frame.height != m_frame.height;
    m_frame = frame;
    // A pure move leaves the viewport alone. Without an engine nothing is sent, because Engine()
    // reads the size from m_frame.
    if (resized && m_engine) m_engine->SetViewport(static_cast<int>(frame.width), static_cast<int>(frame.height));
    Place();
}

bool WebView::Show(bool fade, Edge edge, float duration, std::function<void()> completed) {
    return Begin(true, fade, edge, duration, std::move(completed));
}
bool WebView::Hide(bool fade, Edge edge, float duration, std::function<void()> completed) {
    return Begin(false, fade, edge, duration, std::move(completed));
}

// Records the change and its starting state; Update carries it out and calls `completed`, even
// when the duration is 0. Starting a new transition replaces a running one, whose callback is then
// discarded.
bool WebView::Begin(bool showing, bool fade, Edge edge, float duration, std::function<void()> completed) {
    const bool target = m_transition ? m_transition->showing : m_visible;
    // A running transition counts as its destination: Hide during a fade-in is accepted, while a
    // second Show during it returns false.
    if (target == showing && (m_transition || m_alpha == (showing ? 1.0f : 0.0f))) return false;
    m_transition = Transition{showing, fade, edge, std::max(0.0f, duration), 0, std::move(completed)};
    if (showing) {
        m_visible = true;
        // Makes the picture due at the next Update instead of up to kSnapshotInterval later.
        m_nextSnapshot = 0;
        m_slideEdge = edge;
        if (!fade) {
            m_alpha = 1;
            m_slide = 0;
        } else if (edge != Edge::None) {
            m_slide = 1;
        }
    } else {
        m_slideEdge = edge;
    }
    if (m_pageRect) m_pageRect->gameObject()->SetActive(true);
    // Without a fade the change is immediate.
    if (!fade || m_transition->duration == 0) m_transition->duration = 0;
    Place();
    return true;
}

void WebView::Place() {
    if (!m_pageRect) return;
    const float screenHeight = static_cast<float>(engine::Screen::height());
    const float screenWidth = static_cast<float>(engine::Screen::width());
    // The frame's top-left origin becomes the canvas's bottom-left one.
    float x = m_frame.x;
    float y = screenHeight - m_frame.y - m_frame.height;
    switch (m_slideEdge) {
        // At full slide each edge puts the page just outside the screen. On a screen 1080 high, a
        // frame at y 0 and 300 high rests at 780; sliding to the bottom ends at -300 and to the
        // top at 1080.
        case Edge::Bottom: y -= m_slide * (y + m_frame.height); break;
        case Edge::Top: y += m_slide * (screenHeight - y); break;
        case Edge::Left: x -= m_slide * (x + m_frame.width); break;
        case Edge::Right: x += m_slide * (screenWidth - x); break;
        case Edge::None: break;
    }
    m_pageRect->SetSizeDelta(engine::Vector2(m_frame.width, m_frame.height));
    m_pageRect->SetAnchoredPosition(engine::Vector2(x, y));
    if (m_group) m_group->SetAlpha(m_alpha);
}

void WebView::Update() {
    // Transitions: alpha (and the slide) move linearly over the duration.
    if (m_transition) {
        Transition& t = *m_transition;
        t.elapsed += static_cast<float>(engine::Time::unscaledDeltaTime());
        const float progress = t.duration <= 0 ? 1.0f : std::min(1.0f, t.elapsed / t.duration);
        if (t.showing) {
            // The maximum keeps a show that interrupts a hide from flashing dark: starting at
            // alpha 0.6, it holds 0.6 until progress passes that. Hiding uses the minimum in the
            // same way.
            m_alpha = t.fade ? std::max(m_alpha, progress) : 1.0f;
            m_slide = t.fade && t.edge != Edge::None ? 1.0f - progress : 0.0f;
        } else {
            m_alpha = t.fade ? std::min(m_alpha, 1.0f - progress) : 0.0f;
            m_slide = t.fade && t.edge != Edge::None ? progress : 0.0f;
        }
        if (progress >= 1.0f) {
            // Moved out before the reset destroys the transition, and called last, so the callback
            // can itself call Show or Hide.
            auto completed = std::move(t.completed);
            if (!t.showing) {
                // Cleared only at the end of a hide, so the picture keeps refreshing while the
                // page fades out.
                m_visible = false;
                if (m_pageRect) m_pageRect->gameObject()->SetActive(false);
            }
            m_transition.reset();
            Place();
            if (completed) completed();
        } else {
            Place();
        }
    }

    const bool landscape = engine::Screen::width() > engine::Screen::height();
    if (landscape != m_landscape) {
        m_landscape = landscape;
        if (OnOrientationChanged) OnOrientationChanged();
    }

    if (!m_engine) return;
    // While it can be seen, the picture follows the page.
    if (m_visible && m_snapshotRequest == 0 && m_engine->Alive() && engine::Time::unscaledTime() >= m_nextSnapshot) {
        // One refresh is in flight at a time; a slow browser delays the next picture instead of
        // piling up requests.
        m_snapshotRequest = ++m_nextRequest;
        m_nextSnapshot = engine::Time::unscaledTime() + kSnapshotInterval;
        m_engine->Screenshot(m_snapshotRequest, true);
    }
    // The returned list outlives the engine, so a handler may call Unload in the middle of the
    // loop.
    for (WebEngineEvent& event : m_engine->TakeEvents()) {
        Deliver(event);
        if (!m_engine) break;  // a handler unloaded the view
    }
}

void WebView::Deliver(WebEngineEvent& event) {
    switch (event.kind) {
        case WebEngineEvent::Kind::PageStarted:
            if (OnPageStarted) OnPageStarted(event.text);
            break;
        case WebEngineEvent::Kind::PageFinished:
            if (OnPageFinished) OnPageFinished(200, event.text);
            break;
        case WebEngineEvent::Kind::PageError:
            if (OnPageErrorReceived) OnPageErrorReceived(-1, event.text);
            break;
        case WebEngineEvent::Kind::Message: {
            auto parsed = platform::files::ParseJson(event.text, kPageMessageLimits);
            // The object check comes first because indexing an array by key throws. A missing path
            // is read as null and fails the string test.
            if (!parsed || !parsed->is_object() || !(*parsed)["path"].is_string()) {
                engine::Debug::LogWarning("web view: unreadable page message dropped");
                break;
            }
            WebViewMessage message{(*parsed)["path"].get<std::string>(), (*parsed)["args"], event.text};
            if (OnMessageReceived) OnMessageReceived(message);
            break;
        }
        case WebEngineEvent::Kind::Result: {
            auto found = m_results.find(event.requestId);
            if (found == m_results.end()) break;
            auto completed = std::move(found->second);
            // Erased before the call, since the callback may add requests or unload the view and
            // so change this map.
            m_results.erase(found);
            nlohmann::json value;
            if (event.ok) {
                auto parsed = platform::files::ParseJson(event.text, kPageMessageLimits);
                if (parsed) value = std::move(*parsed);
            } else {
                // A script failure passes the exception's description to the callback as a JSON
                // string.
                value = event.text;
            }
            completed(event.ok, value);
            break;
        }
        case WebEngineEvent::Kind::Screenshot: {
            // The view's own refresh shares the event kind with CaptureScreenshot, so the id tells
            // them apart.
            if (event.requestId == m_snapshotRequest) {
                m_snapshotRequest = 0;
                // A failed refresh keeps the previous picture; the next one is tried when its time
                // comes.
                if (event.ok) Snapshot(event.bytes);
                break;
            }
            auto found = m_screenshots.find(event.requestId);
            if (found == m_screenshots.end()) break;
            auto completed = std::move(found->second);
            m_screenshots.erase(found);
            completed(event.ok ? std::move(event.bytes) : std::vector<uint8_t>{});
            break;
        }
    }
}

void WebView::Snapshot(const std::vector<uint8_t>& bytes) {
    if (!m_image) return;
    auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGBA32, /*bottomUp=*/true);
    if (!decoded.image) return;
    const engine::DecodedImage& picture = *decoded.image;
    auto texture = std::dynamic_pointer_cast<engine::Texture2D>(m_image->texture());
    // The texture is reused while the size stays the same and replaced when a resized viewport
    // yields a picture of another size.
    if (!texture || texture->width() != picture.width || texture->height() != picture.height) {
        texture = engine::Texture2D::Create(picture.width, picture.height, engine::TextureFormat::RGBA32);
        m_image->SetTexture(texture);
    }
    if (!texture->LoadRawTextureData(picture.pixels)) return;
    texture->Apply();
    // A picture requested before a hide can arrive after it, and then the listener is not told.
    if (m_visible && GetStatics().snapshotListener) GetStatics().snapshotListener();
}

void WebView::OnDestroy() { Unload(); }

}  // namespace platform::webview
