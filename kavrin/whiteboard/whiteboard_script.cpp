/*
 * Carries out JSON script actions on the whiteboard's web view: strokes become pointer events,
 * presses and state queries become JavaScript, and screenshots are written to a file. An action
 * with a numeric "wait" that comes too early is parked in a component on the controller's object,
 * whose Update passes it through RunWhiteboardAction again once the page is ready. State and
 * screenshot answers come in callbacks and end as traces. Errors in an action that runs at once
 * are thrown to the caller, while those of a parked action are logged, because its caller has
 * already returned.
 */
#include "kavrin/whiteboard/whiteboard_script.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "kavrin/whiteboard/whiteboard_controller.h"
#include "platform/engine/component.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/files/atomic_write.h"

namespace kavrin {
namespace {

bool PageReady(const WhiteboardController* controller) {
    return controller && controller->webView && controller->showWriteborad && !controller->isWebLoading;
}

// Holds actions with "wait" until the page is shown and loaded.
class WhiteboardScriptWaiter : public engine::Component {
public:
    struct Held {
        nlohmann::json action;
        // A point on the unscaled clock, not a duration: "wait": 5 taken at 12.0 gives 17.0.
        double deadline = 0;
    };
    std::vector<Held> held;

protected:
    // Sorts the held actions into due and still waiting, and runs the due ones only after `held`
    // has been replaced, so nothing they do can disturb the loop over it. Readiness is tested
    // before the deadline, so an action still runs if the page gets ready in the frame in which
    // its time is up.
    void Update() override {
        std::vector<Held> still;
        std::vector<nlohmann::json> due;
        for (Held& h : held) {
            if (PageReady(WhiteboardController::Instance())) {
                due.push_back(std::move(h.action));
            } else if (engine::Time::unscaledTime() > h.deadline) {
                engine::Debug::LogError("script: the whiteboard page did not show for " + h.action.dump());
            } else {
                still.push_back(std::move(h));
            }
        }
        held = std::move(still);
        for (nlohmann::json& action : due) {
            // Without "wait" the action cannot be parked a second time; it runs now or throws.
            action.erase("wait");
            // Caught for each action, so that one bad action does not stop the others due in the
            // same frame.
            try {
                RunWhiteboardAction(action);
            } catch (const std::exception& e) {
                engine::Debug::LogError(std::string("script: ") + e.what());
            }
        }
    }
};

}  // namespace

bool RunWhiteboardAction(const nlohmann::json& action) {
    // On a page that is ready "wait" has no effect, and a "wait" that is not a number is ignored.
    if (action.contains("wait") && action["wait"].is_number() && !PageReady(WhiteboardController::Instance())) {
        WhiteboardController* controller = WhiteboardController::Instance();
        if (!controller) throw std::runtime_error("there is no whiteboard page");
        // One waiter serves all parked actions of this controller, which keeps them in the order
        // they came.
        auto* waiter = controller->GetComponent<WhiteboardScriptWaiter>();
        if (!waiter) waiter = controller->gameObject()->AddComponent<WhiteboardScriptWaiter>();
        waiter->held.push_back({action, engine::Time::unscaledTime() + action["wait"].get<double>()});
        // True means parked here: a wrong name or missing points show up only when the action
        // runs.
        return true;
    }
    WhiteboardController* controller = WhiteboardController::Instance();
    platform::webview::WebView* view = controller ? controller->webView.get() : nullptr;
    if (!view) throw std::runtime_error("there is no whiteboard page");
    // The key must be present, since operator[] on a const json object cannot add it. A value that
    // is not a string gives an empty `op`, which ends in the throw at the bottom.
    const std::string op = action["whiteboard"].is_string() ? action["whiteboard"].get<std::string>() : "";
    if (op == "draw") {
        const nlohmann::json& points = action.value("points", nlohmann::json::array());
        if (!points.is_array() || points.empty()) throw std::runtime_error("a stroke needs \"points\"");
        const engine::Rect frame = view->frame();
        for (size_t i = 0; i < points.size(); ++i) {
            const nlohmann::json& p = points[i];
            if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
                throw std::runtime_error("a point is [x, y]");
            }
            // Fractions are limited to the page and scaled to its frame: on a width of 640, 0.2
            // becomes 128 and 1.5 becomes 640.
            const double x = std::clamp(p[0].get<double>(), 0.0, 1.0) * frame.width;
            const double y = std::clamp(p[1].get<double>(), 0.0, 1.0) * frame.height;
            using platform::webview::PointerKind;
            // Three points give Down, Move, Move, Up, with the release at the last point. A single
            // point gives Down and Up in one place.
            view->DispatchPointer(i == 0 ? PointerKind::Down : PointerKind::Move, x, y);
            if (i + 1 == points.size()) view->DispatchPointer(PointerKind::Up, x, y);
        }
        return true;
    }
    if (op == "press") {
        static const std::set<std::string> kControls = {"capture", "close", "hide", "quit", "cancel", "undo", "clear", "audio"};
        const std::string control = action.value("value", "");
        // The name is pasted into script text below, so the fixed set also keeps quotes and other
        // code out of it.
        if (!kControls.count(control)) throw std::runtime_error("the page has no control " + control);
        view->EvaluateJavaScript("whiteboard.press('" + control + "')");
        return true;
    }
    if (op == "state") {
        view->EvaluateJavaScript("whiteboard.state()", [](bool ok, const nlohmann::json& value) {
            engine::Debug::Trace("whiteboard", ok ? value.dump() : nlohmann::json{{"error", value}}.dump());
        });
        return true;
    }
    if (op == "screenshot") {
        const std::string file = action.value("file", "");
        if (file.empty()) throw std::runtime_error("a screenshot needs a \"file\"");
        // `file` is captured by value because the callback may run after this function has
        // returned. An empty image counts as not saved, and the trace is written either way.
        view->CaptureScreenshot([file](std::vector<uint8_t> png) {
            const bool saved =
                !png.empty() &&
                static_cast<bool>(platform::files::WriteFileAtomic(file, platform::files::ByteView(png.data(), png.size())));
            engine::Debug::Trace("whiteboard-screenshot", nlohmann::json{{"file", file}, {"saved", saved}}.dump());
        });
        return true;
    }
    throw std::runtime_error("unknown whiteboard action " + op);
}

}  // namespace kavrin
