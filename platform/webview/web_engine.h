#pragma once
// WebEngine: the browser behind one web view.
//
// A web view (web_view.h) drives a page through this interface: it navigates,
// evaluates script, sizes the page's viewport, injects pointer input and asks
// for pictures of the page. Every operation is queued and returns at once;
// what comes back (page started, finished or failed, messages the page
// posted, results) is collected as events that the web view takes on the
// main thread (TakeEvents). The browser is started by the first operation
// and ended with the engine, so an engine that is never used costs nothing.
//
// Pages post messages through the binding the engine installs before any
// page script runs:
//     window.orvel.post(path, args)   // path: a string, args: any JSON value
// Each arrives as a Message event whose text is {"path": ..., "args": ...}.
//
// A browser that cannot be started, stops answering or exits is reported
// once as a PageError event; later operations do nothing. No operation waits
// longer than the bounds in BrowserOptions.
//
// Diagnostics: ORVEL_WEBVIEW_LOG=FILE appends the browser's own log to FILE;
// ORVEL_WEBVIEW_TRACE=1 prints the protocol messages to stderr.
//
// Thread rule: every member is safe from any thread. Ownership: the engine
// owns its browser process, its threads and its temporary profile folder;
// destroying the engine ends all three.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::webview {

struct BrowserOptions {
    // The browser executable: a path, or a name looked up on PATH.
    std::string browserPath = "chromium";
    // The page's viewport in CSS pixels until SetViewport changes it.
    int width = 1280;
    int height = 720;
    // How long the browser may take to start and open its page.
    std::chrono::milliseconds startTimeout{20000};
    // How long a navigation may take before it counts as failed.
    std::chrono::milliseconds loadTimeout{30000};
    // How long the browser may take to close before it is killed.
    std::chrono::milliseconds closeTimeout{3000};
};

enum class PointerKind { Down, Move, Up };

struct WebEngineEvent {
    enum class Kind { PageStarted, PageFinished, PageError, Message, Result, Screenshot };
    Kind kind = Kind::PageError;
    // PageStarted/PageFinished: the page's URL. PageError: the reason.
    // Message: {"path", "args"} as JSON text. Result: the value as JSON text
    // (or the exception's description when !ok).
    std::string text;
    // Result and Screenshot: the id given with the request.
    int requestId = 0;
    bool ok = true;
    // Screenshot: the encoded picture (PNG or JPEG as asked).
    std::vector<uint8_t> bytes;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;

    virtual void Navigate(const std::string& url) = 0;
    virtual void StopLoading() = 0;
    // Evaluates `script` in the page. With requestId 0 the result is dropped;
    // otherwise it arrives as a Result event with that id.
    virtual void Evaluate(const std::string& script, int requestId) = 0;
    virtual void SetViewport(int width, int height) = 0;
    // A left-button mouse event at (x, y) in CSS pixels of the viewport.
    virtual void Pointer(PointerKind kind, double x, double y) = 0;
    // A picture of the viewport as a Screenshot event; JPEG when `jpeg`.
    virtual void Screenshot(int requestId, bool jpeg) = 0;

    // The events since the last call, in order.
    virtual std::vector<WebEngineEvent> TakeEvents() = 0;
    // False once the browser failed or exited.
    virtual bool Alive() const = 0;
};

using WebEngineFactory = std::function<std::unique_ptr<WebEngine>(const BrowserOptions&)>;

// The engine on the headless browser (chromium_engine.cpp).
std::unique_ptr<WebEngine> CreateChromiumEngine(const BrowserOptions& options);

}  // namespace platform::webview
