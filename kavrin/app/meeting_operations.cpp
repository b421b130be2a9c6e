/*
 * Lets a script act as a participant in a meeting: each action is a JSON object whose key picks
 * what to do, from meeting orders and share tools to presses, touches, uploads and gallery picks.
 * Registration hands the script runner one callback, which passes the action to the first handler
 * whose key is present. Handlers check their input, then call the live meeting objects or feed
 * simulated fingers into the input system. A failure is thrown as an exception with a readable
 * message. Taps and gallery actions with a positive wait are instead parked on components, retried
 * or polled from Update, and can then report failure only to the log.
 */
#include "kavrin/app/meeting_operations.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "kavrin/core/api.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/page_stack.h"
#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/messaging/device_control_messages.h"
#include "kavrin/messaging/global_message.h"
#include "kavrin/messaging/mqtt_manager.h"
#include "kavrin/share/camera_view_mode_holder.h"
#include "kavrin/share/i_player_controller.h"
#include "kavrin/whiteboard/whiteboard_script.h"
#include "platform/android/script_runner.h"
#include "platform/engine/find.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/input_simulator.h"
#include "platform/engine/scene.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/debug.h"
#include "platform/engine/file_io.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/rect_transform_utility.h"
#include "platform/engine/ui/toggle.h"
#include "platform/gallery/gallery.h"

namespace kavrin {
namespace {

// Looked up anew for each order, so no handler keeps a pointer beyond the meeting it belongs to.
// Meeting calls it inside the branches that need it, since muting and leaving go through other
// singletons.
GlobalMessage& Control() {
    GlobalMessage* g = GlobalMessage::Instance();
    if (!g) throw std::runtime_error("no meeting is running");
    return *g;
}

// Reads the action's "value" as a number, written either plainly or as a string, so 12 and "12"
// both give 12. A string that does not start with a number makes stoll throw, which ends the
// action like any other failure.
template <typename T>
T Value(const nlohmann::json& a) {
    // Must come before the lookup below: operator[] on a const json object requires the key to
    // exist.
    if (!a.contains("value")) throw std::runtime_error("the action needs a \"value\"");
    const auto& v = a["value"];
    if (v.is_string()) return static_cast<T>(std::stoll(v.get<std::string>()));
    return v.get<T>();
}

// The caller must already know that the key is present, as the callback does by testing contains
// first. The result is never null, so callers go straight on to GetComponent.
engine::GameObject* Find(const nlohmann::json& a, const char* key) {
    std::string path = a[key].get<std::string>();
    engine::GameObject* go = engine::GameObject::Find(path);
    if (!go) throw std::runtime_error("no active object at " + path);
    return go;
}

bool Meeting(const nlohmann::json& a) {
    std::string op = a["meeting"].get<std::string>();
    if (op == "SetChannelModel") {
        Control().SetChannelModel(Value<int32_t>(a));
    } else if (op == "SetShareMe") {
        Control().SetShareMe();
    } else if (op == "SetMaster") {
        Control().SetMaster(Value<uint32_t>(a));
    } else if (op == "SetVideoEncode") {
        Control().SetVideoEncode(Value<int32_t>(a));
    } else if (op == "RemoveMember") {
        // The call takes a list of members; a script removes one per action, so the list has a
        // single entry.
        Control().QuitChannel({Value<uint32_t>(a)});
    } else if (op == "Invite") {
        Control().SetUserCamera(Value<uint32_t>(a));
    } else if (op == "Mute" || op == "Unmute") {
        // The host's audio order to one member, as the member line's audio
        // button sends it.
        MqttManager* mqtt = MqttManager::Instance();
        if (!mqtt) throw std::runtime_error("no meeting is running");
        AudioControlMessage order;
        order.SenderId = ChannelManager::Me.id;
        // One branch serves both orders: "Unmute" sends true, "Mute" sends false.
        order.AudioEnable = op == "Unmute";
        order.Users = {Value<uint32_t>(a)};
        // The topic ends in the current channel's code, so the order goes out on this meeting's
        // topic; the Users list names the one member it is meant for.
        mqtt->Send(Config::AuidoControlTopic() + ChannelManager::Channel.code, JsonHelper::ToJson(order));
    } else if (op == "Leave") {
        ChannelManager* manager = ChannelManager::Instance();
        if (!manager) throw std::runtime_error("no meeting is running");
        manager->Exit();
    } else {
        throw std::runtime_error("unknown meeting operation " + op);
    }
    return true;
}

// What the tool panel asks of the scene's controller.
bool Share(const nlohmann::json& a) {
    IPlayerController* controller = IPlayerController::Find();
    CameraViewMode* view = CameraViewModeHolder::FindViewMode();
    // Both are demanded for every operation, even though undo and clear use only the controller
    // and the mark settings only the view.
    if (!controller || !view) throw std::runtime_error("no shared view is open");
    const std::string op = a["share"].get<std::string>();
    if (op == "FrozenScreen") {
        // A switch rather than a setting: it asks for the opposite of the view's present state, so
        // running the action twice asks for a freeze and then a release, or the reverse. No
        // "value" is read.
        controller->FrozenScreen(!view->ScreenFrozen(), ChannelManager::Me.id);
    } else if (op == "ClearScreen") {
        controller->ClearScreen();
    } else if (op == "Undo") {
        controller->Undo();
    } else if (op == "MarkType") {
        const int32_t v = Value<int32_t>(a);
        // The number is checked before the cast, because a static_cast to an enum would accept a
        // value that names no mark type.
        if (!MarkTypeName(v)) throw std::runtime_error("no mark type " + std::to_string(v));
        view->SetMarkType(static_cast<MarkType>(v));
    } else if (op == "LineColor") {
        const int32_t v = Value<int32_t>(a);
        // Accepts 0 to 5, again before the cast; 6 or -1 is refused and the current colour stays.
        if (v < 0 || v > 5) throw std::runtime_error("no line colour " + std::to_string(v));
        view->SetLineColor(static_cast<LineColor>(v));
    } else {
        throw std::runtime_error("unknown share operation " + op);
    }
    return true;
}

// Fractions keep a script independent of the device: on a 1920 by 1080 screen, [0.5, 0.25] becomes
// (960, 270). The range is not limited, so a fraction below 0 or above 1 gives a point off the
// screen.
engine::Vector2 ScreenPoint(const nlohmann::json& p) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
        throw std::runtime_error("a touch point is [x, y] in fractions of the screen");
    }
    return {p[0].get<float>() * static_cast<float>(engine::Screen::width()),
            p[1].get<float>() * static_cast<float>(engine::Screen::height())};
}

// One finger down at the first point, through the others, up at the last.
bool Touch(const nlohmann::json& t) {
    std::vector<engine::Vector2> points;
    // Tells the two accepted forms apart by the first element: [[x, y], ...] is a path, [x, y] a
    // single point. An empty array falls to the single-point branch, where ScreenPoint rejects it,
    // so points is never empty below.
    if (t.is_array() && !t.empty() && t[0].is_array()) {
        for (const auto& p : t) points.push_back(ScreenPoint(p));
    } else {
        points.push_back(ScreenPoint(t));
    }
    constexpr int kFinger = 0;
    // All points are converted before the finger goes down, so a malformed one throws without
    // leaving a touch half done. With a single point the loop adds no moves and the touch is a
    // plain tap.
    engine::InputSimulator::TouchDown(kFinger, points.front());
    for (size_t i = 1; i < points.size(); ++i) engine::InputSimulator::TouchMove(kFinger, points[i]);
    engine::InputSimulator::TouchUp(kFinger);
    return true;
}

// Builds the path from the object upwards, putting each parent in front, as in "Root/Panel/Button"
// with no leading slash.
std::string PathOf(const engine::GameObject* go) {
    std::string path = go->name();
    for (const engine::GameObject* p = go->parent(); p; p = p->parent()) path = p->name() + "/" + path;
    return path;
}

// An active object by its path from a root, or, for "*/a/b", the first active
// object whose path ends in "/a/b".
engine::GameObject* FindByPath(const std::string& path) {
    if (path.rfind("*/", 0) != 0) return engine::GameObject::Find(path);
    const std::string tail = path.substr(1);
    // A std::function because the lambda has to call itself by name. The walk is depth first, with
    // a parent tested before its children, and that order decides which of several matches is the
    // first.
    std::function<engine::GameObject*(engine::GameObject*, const std::string&)> walk =
        [&](engine::GameObject* go, const std::string& prefix) -> engine::GameObject* {
        // An inactive object ends the search of its whole branch, so anything found has only
        // active ancestors.
        if (!go->activeSelf()) return nullptr;
        const std::string full = prefix + "/" + go->name();
        if (full.size() > tail.size() && full.compare(full.size() - tail.size(), tail.size(), tail) == 0) return go;
        for (int i = 0; i < go->transform()->childCount(); ++i) {
            if (engine::GameObject* found = walk(go->transform()->GetChild(i)->gameObject(), full)) return found;
        }
        return nullptr;
    };
    for (engine::Scene* scene : engine::SceneManager::LoadedScenes()) {
        for (const auto& root : scene->rootObjects()) {
            if (engine::GameObject* found = walk(root.get(), "")) return found;
        }
    }
    return nullptr;
}

// The object counts as being within itself, and a null start gives false.
bool IsWithin(const engine::GameObject* go, const engine::GameObject* ancestor) {
    for (; go; go = go->parent()) {
        if (go == ancestor) return true;
    }
    return false;
}

// A finger taps the middle of the element, as a person would: the tap goes
// through the input and the UI's pointer events, so it reaches whatever lies
// on top there. Refused when something else covers the element.
bool TapNow(const std::string& path) {
    engine::GameObject* go = FindByPath(path);
    if (!go) throw std::runtime_error("no active object at " + path);
    auto* rect = dynamic_cast<engine::RectTransform*>(go->transform());
    if (!rect) throw std::runtime_error(path + " is not a UI element");
    auto corners = rect->GetWorldCorners();
    // Corners 0 and 2 are diagonal opposites, so their midpoint is the centre wherever the pivot
    // lies.
    const engine::Vector3 middle = (corners[0] + corners[2]) * 0.5f;
    auto* canvas = go->GetComponentInParent<engine::Canvas>();
    const engine::Camera* camera = canvas ? canvas->worldCamera() : nullptr;
    // An overlay canvas is drawn straight onto the screen, so its points are converted with no
    // camera; other canvases use their own.
    const engine::Vector2 point = engine::RectTransformUtility::WorldToScreenPoint(
        canvas && canvas->renderMode() == engine::RenderMode::ScreenSpaceOverlay ? nullptr : camera, middle);
    engine::GameObject* top = engine::EventSystem::TopmostAt(point);
    // A hit on a child, such as the label on a button, counts as a hit on the element. Every
    // refusal comes before the touch is sent, which is what lets TapQueue try again without
    // tapping twice.
    if (!top || !IsWithin(top, go)) {
        throw std::runtime_error("cannot tap " + path + ": " + (top ? PathOf(top) + " lies over it" : "nothing takes a tap there"));
    }
    constexpr int kFinger = 0;
    engine::InputSimulator::TouchDown(kFinger, point);
    engine::InputSimulator::TouchUp(kFinger);
    engine::Debug::Trace("tap", nlohmann::json{{"path", path}, {"at", {point.x, point.y}}}.dump());
    return true;
}

// Taps that wait for their element: one at a time, in script order, each
// tried every frame until it lands or its time is up (and at least
// kMinAttempts frames have passed, so a slow machine still gets its frames),
// with a few frames between taps for each to take effect.
class TapQueue : public engine::Component {
public:
    static constexpr int kMinAttempts = 30;
    static constexpr int kFramesBetween = 3;

    // The deadline is fixed here, so time spent behind other taps counts against the wait.
    // Attempts are counted only at the head of the queue, so a tap whose deadline passed while
    // queued still gets its 30 tries.
    static void Add(std::string path, double wait) {
        static engine::Ref<TapQueue> s_queue;
        if (!s_queue) {
            engine::GameObject* go = engine::GameObject::Create("TapQueue");
            s_queue = engine::Ref<TapQueue>(go->AddComponent<TapQueue>());
        }
        s_queue->m_pending.push_back({std::move(path), engine::Time::realtimeSinceStartup() + wait, 0});
    }

protected:
    void Update() override {
        // After a tap lands, the next three updates only count down and the fourth tries the
        // following one.
        if (m_pause > 0) {
            --m_pause;
            return;
        }
        if (m_pending.empty()) return;
        Pending& head = m_pending.front();
        ++head.attempts;
        try {
            TapNow(head.path);
            // head refers into the deque and is dead after this, so nothing may read it past the
            // pop.
            m_pending.pop_front();
            m_pause = kFramesBetween;
        } catch (const std::exception& e) {
            // Both limits must be passed. With a wait of 1 second at 10 frames a second, the
            // deadline passes after about 10 tries but the tap goes on to its 30th, near 3
            // seconds; at 60 frames a second the deadline decides. Until then the failure is
            // dropped silently, and later taps stay blocked behind this one to keep script order.
            if (head.attempts >= kMinAttempts && engine::Time::realtimeSinceStartup() > head.deadline) {
                engine::Debug::LogError(std::string("script tap: ") + e.what());
                m_pending.pop_front();
            }
        }
    }

private:
    struct Pending {
        std::string path;
        double deadline = 0;
        int attempts = 0;
    };
    std::deque<Pending> m_pending;
    int m_pause = 0;
};

// Without a wait, a failed tap throws to the caller. With one, true means only that the tap was
// queued.
bool Tap(const nlohmann::json& a) {
    const std::string path = a["tap"].get<std::string>();
    const double wait = a.value("wait", 0.0);
    if (wait <= 0) return TapNow(path);
    TapQueue::Add(path, wait);
    return true;
}

// A file picked for the meeting's library, as the gallery pick of a member
// who is not sharing uploads it.
bool Upload(const std::string& path) {
    auto text = engine::io::ReadFile(path);
    if (!text) throw std::runtime_error("cannot read " + path);
    const std::string name = std::filesystem::path(path).filename().string();
    // Only the file name is sent, not its directory. The outcome arrives in the callback and is
    // merely logged, so the true returned below does not mean the upload succeeded.
    Api::UploadImage(platform::files::Bytes(text->begin(), text->end()), name, ChannelManager::Me.token,
                     [](const std::string& result) { engine::Debug::Log("上传图片：" + result); });
    return true;
}

// Two fingers down at the first pair of points, through the other pairs (one
// frame each), up at the last: a pinch, a twist or a two-finger drag.
bool Fingers(const nlohmann::json& f) {
    if (!f.is_array() || f.empty()) throw std::runtime_error("\"fingers\" is a list of [[x, y], [x, y]] pairs");
    std::vector<std::pair<engine::Vector2, engine::Vector2>> pairs;
    for (const auto& pair : f) {
        if (!pair.is_array() || pair.size() != 2) throw std::runtime_error("\"fingers\" is a list of [[x, y], [x, y]] pairs");
        pairs.emplace_back(ScreenPoint(pair[0]), ScreenPoint(pair[1]));
    }
    // Both fingers go down before either moves, and each keeps its id throughout, so the moves
    // belong to one two-finger gesture. For example, [[0.4, 0.5], [0.6, 0.5]] followed by [[0.2,
    // 0.5], [0.8, 0.5]] widens the gap from 0.2 to 0.6 of the screen width.
    engine::InputSimulator::TouchDown(0, pairs.front().first);
    engine::InputSimulator::TouchDown(1, pairs.front().second);
    for (size_t i = 1; i < pairs.size(); ++i) {
        engine::InputSimulator::TouchMove(0, pairs[i].first);
        engine::InputSimulator::TouchMove(1, pairs[i].second);
    }
    engine::InputSimulator::TouchUp(0);
    engine::InputSimulator::TouchUp(1);
    return true;
}

// What the person does on the gallery's own screen: pick a picture by file
// name (the first without one) or cancel. With "wait": SECONDS it waits for
// the gallery to open.
class GalleryAction : public engine::Component {
public:
    // Each waiting action gets an object of its own, which destroys itself after one run; unlike
    // queued taps, several of them are not kept in order.
    static void Add(nlohmann::json action, double wait) {
        engine::GameObject* go = engine::GameObject::Create("GalleryAction");
        auto* a = go->AddComponent<GalleryAction>();
        a->m_action = std::move(action);
        a->m_deadline = engine::Time::realtimeSinceStartup() + wait;
    }
    static void Run(const nlohmann::json& a) {
        auto gallery = platform::gallery::Gallery::Current();
        if (!gallery) throw std::runtime_error("this device has no gallery");
        const std::string op = a["gallery"].get<std::string>();
        if (op == "cancel") {
            if (!gallery->Cancel()) throw std::runtime_error("the gallery is not open");
        } else if (op == "pick") {
            std::string error;
            if (!gallery->Choose(a.value("name", std::string()), error)) throw std::runtime_error(error);
        } else {
            throw std::runtime_error("unknown gallery operation " + op + " (pick or cancel)");
        }
        engine::Debug::Trace("gallery", a.dump());
    }

protected:
    void Update() override {
        auto gallery = platform::gallery::Gallery::Current();
        const bool due = engine::Time::realtimeSinceStartup() > m_deadline;
        // Once the time is up the action runs even with the gallery closed, so that Run produces
        // the error that gets logged.
        if (!due && !(gallery && gallery->isOpen())) return;
        try {
            Run(m_action);
        } catch (const std::exception& e) {
            engine::Debug::LogError(std::string("script gallery: ") + e.what());
        }
        // Reached after success and failure alike: the action is tried once, never repeated.
        engine::Destroy(gameObject());
    }

private:
    nlohmann::json m_action;
    double m_deadline = 0;
};

bool Gallery(const nlohmann::json& a) {
    const double wait = a.value("wait", 0.0);
    if (wait <= 0) {
        GalleryAction::Run(a);
    } else {
        GalleryAction::Add(a, wait);
    }
    return true;
}

}  // namespace

// The keys are tested in a fixed order and the first match wins, so an action holding both "press"
// and "tap" only presses.
void RegisterMeetingOperations() {
    platform::android::ScriptRunner::AddExtension([](const nlohmann::json& a) {
        if (a.contains("meeting")) return Meeting(a);
        if (a.contains("press")) {
            auto* button = Find(a, "press")->GetComponent<engine::Button>();
            if (!button) throw std::runtime_error("no button at " + a["press"].get<std::string>());
            // Calls the button directly, with no simulated finger and no check here for something
            // lying over it; "tap" is the action that goes through the input.
            button->Press();
            return true;
        }
        if (a.contains("toggle")) {
            auto* toggle = Find(a, "toggle")->GetComponent<engine::Toggle>();
            if (!toggle) throw std::runtime_error("no toggle at " + a["toggle"].get<std::string>());
            // Without a "value" the toggle flips. A given one must be a JSON boolean: the string
            // "true" throws, unlike the numbers read through Value.
            toggle->SetIsOn(a.value("value", !toggle->isOn()));
            return true;
        }
        if (a.contains("dialog")) {
            MessageBox* box = engine::FindObjectOfType<MessageBox>();
            if (!box) throw std::runtime_error("no dialog is open");
            // Anything other than "ok" cancels the dialog.
            if (a["dialog"] == "ok") {
                box->Ok();
            } else {
                box->Cancel();
            }
            return true;
        }
        if (a.contains("touch")) return Touch(a["touch"]);
        if (a.contains("tap")) return Tap(a);
        if (a.contains("upload")) return Upload(a["upload"].get<std::string>());
        if (a.contains("share")) return Share(a);
        if (a.contains("whiteboard")) return RunWhiteboardAction(a);
        if (a.contains("fingers")) return Fingers(a["fingers"]);
        if (a.contains("gallery")) return Gallery(a);
        if (a.contains("back")) {
            PageStack::Back();
            return true;
        }
        // False says that no key here was recognised; an action that was recognised but failed
        // throws instead.
        return false;
    });
}

}  // namespace kavrin
