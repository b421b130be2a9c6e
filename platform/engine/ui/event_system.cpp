/*
 * Turns each frame's touches or left mouse button into press, click, drag and select calls on UI
 * components, and finds the graphics under a screen point. ProcessPointers picks the input source
 * and drives Press, Move and Release, which share one PointerState per pointer id. Press chooses
 * the receivers and later steps keep to them; Move and Release ignore an id that has no press on
 * record. All picking goes through RaycastAll, which gathers hits per sort group and then orders
 * them. Handlers may change the scene or this state, so receivers are held as Refs.
 */
#include "platform/engine/ui/event_system.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/engine/game_object.h"
#include "platform/engine/input/gesture_recognizer.h"
#include "platform/engine/input/input.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/pointer_events.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/ui_hierarchy.h"

namespace engine {
namespace {

// UI pointer events run before the gesture recognizer (order 100).
constexpr int kListenerOrder = 0;

// Carried from Press to Release for one pointer. press and drag are null when nothing at or above
// the hit object handles that kind of event.
struct PointerState {
    Ref<GameObject> press;  // the object whose press handlers got OnPointerDown
    Ref<GameObject> drag;   // the object whose drag handlers may drag
    bool dragging = false;
    bool eligibleForClick = false;
    Vector2 pressPosition;
    // Base of the next delta. It advances even before a drag begins: a press at x 100 moved to 106
    // and then 112 begins the drag with a delta of 6, not 12.
    Vector2 lastPosition;
    // Event camera of the topmost hit's canvas at press time; later events of the same press
    // report it even over another canvas.
    Ref<Camera> camera;
    bool hasCamera = false;
};

struct State {
    // Keyed by finger id, with -1 for the mouse; an entry lives from press to release.
    std::map<int, PointerState> pointers;
    Ref<GameObject> selected;
    Vector2 lastMouse;
};

// A function-local static is built on first use, so the state is ready whatever order the files'
// globals are initialised in.
State& S() {
    static State s;
    return s;
}

bool g_installed = false;  // code, not state: the listener survives resets

// The reset swaps in a fresh State, so held pointers and the selection are dropped without
// OnPointerUp or OnDeselect calls.
const bool kRegistered = Statics::Register("engine.EventSystem", [] { S() = State{}; });

// A canvas that sorts on its own: a root, or a nested one with overrideSorting.
bool IsSortGroup(const Canvas* c) { return c->isRootCanvas() || c->overrideSorting(); }

bool IsSortGroupObject(const GameObject* go) {
    for (Canvas* c : go->GetComponents<Canvas>()) {
        if (c->enabled() && c->overrideSorting()) return true;
    }
    return false;
}

// The enabled graphics drawn by `group`, in drawing order (nested sort groups
// excluded; a disabled nested canvas hides its subtree).
void CollectGraphics(const GameObject* go, bool isGroupRoot, std::vector<Graphic*>& out) {
    if (!go->activeInHierarchy()) return;
    // The group's own root skips these checks; with overrideSorting on it would otherwise exclude
    // itself and yield nothing.
    if (!isGroupRoot) {
        if (IsSortGroupObject(go)) return;
        for (Canvas* c : go->GetComponents<Canvas>()) {
            if (!c->enabled()) return;
        }
    }
    // An object's own graphics come before those of its children, and children go in order, so a
    // larger index in out means drawn later, on top.
    for (Graphic* g : go->GetComponents<Graphic>()) {
        if (g->enabled()) out.push_back(g);
    }
    for (const auto& child : go->children()) CollectGraphics(child.get(), false, out);
}

// Lower edges are inside and upper edges outside: at a width of 1080, x 1079 passes and x 1080
// does not.
bool InsideCamera(const Camera* cam, const Vector2& p) {
    return p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(cam->pixelWidth()) &&
           p.y < static_cast<float>(cam->pixelHeight());
}

// Climbs from start, itself included, to the nearest object with an active handler of type I. A
// disabled handler does not stop the climb, so the event can reach one further up.
template <typename I>
GameObject* FindHandlerObject(GameObject* start) {
    for (GameObject* o = start; o; o = o->parent()) {
        for (const auto& c : o->components()) {
            if (dynamic_cast<I*>(c.get()) && c->isActiveAndEnabled()) return o;
        }
    }
    return nullptr;
}

// Collects Refs first because a handler may add or remove components while the loop runs. Each
// target is checked again just before its call, so one disabled by an earlier handler is skipped.
// A null object is a no-op.
template <typename I, typename Fn>
void Execute(GameObject* o, Fn fn) {
    if (!o) return;
    std::vector<Ref<Component>> targets;
    for (const auto& c : o->components()) {
        if (dynamic_cast<I*>(c.get())) targets.emplace_back(c.get());
    }
    for (const auto& ref : targets) {
        Component* c = ref.get();
        if (!c || !c->isActiveAndEnabled()) continue;
        fn(*dynamic_cast<I*>(c));
    }
}

// Copies p as it stands now, so a caller that changes dragging must do so before building the
// event.
PointerEventData EventData(int id, const PointerState& p, const Vector2& position, const Vector2& delta) {
    PointerEventData e;
    e.pointerId = id;
    e.position = position;
    e.delta = delta;
    e.pressPosition = p.pressPosition;
    e.pressEventCamera = p.camera.get();
    e.dragging = p.dragging;
    return e;
}

void Press(int id, const Vector2& position) {
    auto& s = S();
    PointerState p;
    p.pressPosition = position;
    p.lastPosition = position;
    const auto hits = EventSystem::RaycastAll(position);
    GameObject* hit = hits.empty() ? nullptr : hits.front().gameObject;
    if (!hits.empty()) p.camera = Ref<Camera>(hits.front().canvas->eventCamera());

    // A press on empty space or on something without a select handler gives null here, which
    // clears the selection.
    GameObject* selectable = hit ? FindHandlerObject<ISelectHandler>(hit) : nullptr;
    if (selectable != s.selected.get()) EventSystem::SetSelectedGameObject(selectable);

    if (hit) {
        p.press = Ref<GameObject>(FindHandlerObject<IPointerPressHandler>(hit));
        p.drag = Ref<GameObject>(FindHandlerObject<IDragHandler>(hit));
    }
    p.eligibleForClick = static_cast<bool>(p.press);
    // Stored before OnPointerDown runs; the call below works on the local copy, so a handler that
    // changes the map does not disturb it.
    s.pointers[id] = p;
    const PointerEventData e = EventData(id, p, position, Vector2::zero);
    Execute<IPointerPressHandler>(p.press.get(), [&](IPointerPressHandler& h) { h.OnPointerDown(e); });
}

void Move(int id, const Vector2& position) {
    auto& s = S();
    auto it = s.pointers.find(id);
    if (it == s.pointers.end()) return;
    PointerState& p = it->second;
    const Vector2 delta = position - p.lastPosition;
    p.lastPosition = position;
    if (!p.drag) return;
    if (!p.dragging) {
        // The distance is measured from the press, not from the last position, and exactly 10 is
        // enough: (100, 100) to (106, 108) begins a drag.
        if (Vector2::Distance(position, p.pressPosition) < EventSystem::kDragThreshold) return;
        p.dragging = true;
        // A drag taken over by another element ends the press: no click.
        if (p.press && p.press.get() != p.drag.get()) {
            const PointerEventData up = EventData(id, p, position, delta);
            Execute<IPointerPressHandler>(p.press.get(),
                                          [&](IPointerPressHandler& h) { h.OnPointerUp(up); });
            p.press.reset();
            p.eligibleForClick = false;
        }
        const PointerEventData begin = EventData(id, p, position, delta);
        Execute<IDragHandler>(p.drag.get(), [&](IDragHandler& h) { h.OnBeginDrag(begin); });
    }
    // The move that begins a drag also delivers its first OnDrag, with the same delta.
    const PointerEventData e = EventData(id, p, position, delta);
    Execute<IDragHandler>(p.drag.get(), [&](IDragHandler& h) { h.OnDrag(e); });
}

void Release(int id, const Vector2& position, bool completed) {
    auto& s = S();
    auto it = s.pointers.find(id);
    if (it == s.pointers.end()) return;
    // A pointer can lift at a place no Move reported; passing it through Move first lets a quick
    // swipe still begin or continue its drag.
    if (position != it->second.lastPosition) Move(id, position);
    // Move runs handlers that may have changed the map, so the old iterator cannot be relied on.
    it = s.pointers.find(id);
    if (it == s.pointers.end()) return;
    PointerState p = it->second;
    // Copied and erased before any handler runs, so a handler that starts new pointer work finds
    // this one already gone.
    s.pointers.erase(it);
    const PointerEventData e = EventData(id, p, position, Vector2::zero);
    GameObject* press = p.press.get();
    Execute<IPointerPressHandler>(press, [&](IPointerPressHandler& h) { h.OnPointerUp(e); });
    // A cancelled touch still gets OnPointerUp and OnEndDrag, but never a click.
    if (completed && p.eligibleForClick && press) {
        // Picks again because the pointer may have moved off, or OnPointerUp may have changed the
        // UI. The climb to the press handler makes a press on a button's label and a release on
        // its background the same target.
        const auto hits = EventSystem::RaycastAll(position);
        GameObject* under =
            hits.empty() ? nullptr : FindHandlerObject<IPointerPressHandler>(hits.front().gameObject);
        if (under == press) {
            Execute<IPointerPressHandler>(press, [&](IPointerPressHandler& h) { h.OnPointerClick(e); });
        }
    }
    if (p.dragging) {
        Execute<IDragHandler>(p.drag.get(), [&](IDragHandler& h) { h.OnEndDrag(e); });
    }
}

}  // namespace

std::vector<RaycastResult> EventSystem::RaycastAll(const Vector2& screenPoint) {
    ENGINE_ASSERT_MAIN_THREAD();
    Canvas::ForceUpdateCanvases();

    // The result plus the sort keys that callers do not see.
    struct Hit {
        RaycastResult result;
        int overlay;
        float groupDistance;
        std::vector<int> groupPath;
    };
    std::vector<Hit> hits;
    for (Canvas* canvas : Canvas::ActiveCanvases()) {
        // Graphics of a nested canvas without its own sorting are collected by the enclosing
        // group; visiting it here would list them twice.
        if (!IsSortGroup(canvas)) continue;
        Camera* cam = canvas->eventCamera();
        const RenderMode mode = canvas->effectiveRenderMode();
        if (mode == RenderMode::WorldSpace && !cam) continue;  // nobody sees it
        if (cam && !InsideCamera(cam, screenPoint)) continue;
        std::vector<Graphic*> graphics;
        CollectGraphics(canvas->gameObject(), true, graphics);
        if (graphics.empty()) continue;
        const float groupDistance =
            mode == RenderMode::ScreenSpaceCamera ? canvas->rootCanvas()->planeDistance() : 0.0f;
        const auto groupPath = detail::HierarchyPath(canvas->gameObject());
        const int sortingOrder = canvas->isRootCanvas() || canvas->overrideSorting()
                                     ? canvas->sortingOrder()
                                     : canvas->rootCanvas()->sortingOrder();
        // The index counts graphics the point misses as well, so depths in the results may have
        // gaps but keep the drawing order.
        for (size_t i = 0; i < graphics.size(); ++i) {
            Graphic* g = graphics[i];
            if (!g->Raycast(screenPoint, cam)) continue;
            Hit h;
            h.result.gameObject = g->gameObject();
            h.result.graphic = g;
            h.result.canvas = canvas;
            h.result.name = g->gameObject()->name();
            h.result.screenPosition = screenPoint;
            Vector3 world;
            // If the point cannot be projected onto the rectangle's plane, position and distance
            // keep their defaults and the hit still counts.
            if (RectTransformUtility::ScreenPointToWorldPointInRectangle(g->rectTransform(),
                                                                         screenPoint, cam, &world)) {
                h.result.worldPosition = world;
                if (cam) {
                    h.result.distance = Vector3::Distance(
                        RectTransformUtility::ScreenPointToRay(cam, screenPoint).origin(), world);
                }
            }
            h.result.sortingOrder = sortingOrder;
            h.result.depth = static_cast<int>(i);
            h.overlay = mode == RenderMode::ScreenSpaceOverlay ? 1 : 0;
            // World-space hits compare by their own distance; camera canvases use the plane
            // distance, so a slanted ray does not affect their order.
            h.groupDistance = mode == RenderMode::WorldSpace ? h.result.distance : groupDistance;
            h.groupPath = groupPath;
            hits.push_back(std::move(h));
        }
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.overlay != b.overlay) return a.overlay > b.overlay;
        if (a.result.sortingOrder != b.result.sortingOrder) {
            return a.result.sortingOrder > b.result.sortingOrder;
        }
        // Distance and hierarchy only decide between canvases; within one, drawing order wins even
        // if a world-space element is nearer. Paths compare element by element: {0, 2} goes above
        // {0, 1, 5}, and a longer path above its own prefix.
        if (a.result.canvas != b.result.canvas) {
            if (a.groupDistance != b.groupDistance) return a.groupDistance < b.groupDistance;
            return a.groupPath > b.groupPath;
        }
        return a.result.depth > b.result.depth;
    });
    std::vector<RaycastResult> out;
    out.reserve(hits.size());
    for (auto& h : hits) out.push_back(std::move(h.result));
    return out;
}

// Filters a full raycast, so the hits keep their overall order. A null canvas gives an empty list.
std::vector<RaycastResult> EventSystem::RaycastInCanvas(const Canvas* canvas,
                                                        const Vector2& screenPoint) {
    if (!canvas) return {};
    const Canvas* root = canvas->rootCanvas();
    auto hits = RaycastAll(screenPoint);
    std::erase_if(hits, [root](const RaycastResult& r) { return r.canvas->rootCanvas() != root; });
    return hits;
}

GameObject* EventSystem::TopmostAt(const Vector2& screenPoint) {
    const auto hits = RaycastAll(screenPoint);
    return hits.empty() ? nullptr : hits.front().gameObject;
}

bool EventSystem::IsPointerOverGameObject() {
    const auto& touches = Input::touches();
    if (!touches.empty()) {
        for (const Touch& t : touches) {
            if (TopmostAt(t.position)) return true;
        }
        return false;
    }
    return Input::mousePresent() && TopmostAt(Vector2(Input::mousePosition()));
}

bool EventSystem::IsPointerOverGameObject(int pointerId) {
    // Any negative id means the mouse, not only -1.
    if (pointerId < 0) return Input::mousePresent() && TopmostAt(Vector2(Input::mousePosition()));
    for (const Touch& t : Input::touches()) {
        if (t.fingerId == pointerId) return TopmostAt(t.position) != nullptr;
    }
    return false;
}

GameObject* EventSystem::currentSelectedGameObject() { return S().selected.get(); }

void EventSystem::SetSelectedGameObject(GameObject* go) {
    auto& s = S();
    GameObject* old = s.selected.get();
    if (old == go) return;
    // Stored before the callbacks, so an OnDeselect handler that asks for the selection already
    // sees the new one.
    s.selected = Ref<GameObject>(go);
    Execute<ISelectHandler>(old, [](ISelectHandler& h) { h.OnDeselect(); });
    // An OnDeselect handler may have selected something else; go is then not told it was selected.
    if (s.selected.get() == go) {
        Execute<ISelectHandler>(go, [](ISelectHandler& h) { h.OnSelect(); });
    }
}

void EventSystem::EnsureInstalled() {
    ENGINE_ASSERT_MAIN_THREAD();
    // Canvases call this repeatedly; adding the listener again would deliver each event more than
    // once per frame.
    if (g_installed) {
        Input::EnsureHooked();
        return;
    }
    g_installed = true;
    Input::AddFrameListener(kListenerOrder, [] { ProcessPointers(); });
    GestureRecognizer::SetUIPicker([](const Vector2& p) { return TopmostAt(p); });
}

void EventSystem::ProcessPointers() {
    if (Canvas::ActiveCanvases().empty()) {
        // With no canvas left, presses are forgotten without further events, so a later Move or
        // Release for them does nothing.
        S().pointers.clear();
        return;
    }
    const auto& touches = Input::touches();
    if (!touches.empty()) {
        for (const Touch& t : touches) {
            switch (t.phase) {
                case TouchPhase::Began:
                    Press(t.fingerId, t.position);
                    break;
                case TouchPhase::Moved:
                    Move(t.fingerId, t.position);
                    break;
                case TouchPhase::Stationary:
                    break;
                case TouchPhase::Ended:
                    Release(t.fingerId, t.position, true);
                    break;
                case TouchPhase::Canceled:
                    Release(t.fingerId, t.position, false);
                    break;
            }
        }
        // Mouse input is not looked at while touches are listed, and lastMouse keeps its old
        // value.
        return;
    }
    auto& s = S();
    const Vector2 mouse(Input::mousePosition());
    if (Input::GetMouseButtonDown(0)) {
        Press(-1, mouse);
    } else if (Input::GetMouseButton(0) && mouse != s.lastMouse) {
        Move(-1, mouse);
    } else if (Input::GetMouseButtonUp(0)) {
        // No separate Move is needed in the release frame, since Release handles a changed
        // position itself.
        Release(-1, mouse, true);
    }
    s.lastMouse = mouse;
}

}  // namespace engine
