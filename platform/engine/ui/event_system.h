#pragma once
// EventSystem: which UI elements lie under a screen point, and pointer events
// for the UI.
//
// RaycastAll(screenPoint) lists every graphic that takes pointer events at
// that point (graphic.h says when one does), topmost first: overlay canvases
// above camera-rendered and world-space ones; then higher canvas sorting
// order first; between camera canvases of the same order the nearer plane
// first; then later canvases in the hierarchy first; within a canvas, later
// elements in the hierarchy first (a later sibling lies over an earlier one,
// a child over its parent). Camera canvases only take points inside their
// camera's pixel area. Each result names the element's object.
//
// The pointer is over UI when RaycastAll finds anything under it:
// IsPointerOverGameObject() asks for the current touches (any of them), or
// for the mouse when no finger touches.
//
// Pointer events (pointer_events.h) are delivered every frame, right after
// the frame's input is applied and before the gesture recognizer runs:
// touches when fingers touch, else the mouse's left button. The first canvas
// that is enabled installs this (and registers the UI as the gesture
// recognizer's picker of UI elements); no scene object is needed.
//
// Thread rule: main thread only. Results refer to scene objects that are
// valid until they are destroyed: use them at once, or keep a Ref.

#include <string>
#include <vector>

#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace engine {

class Canvas;
class GameObject;
class Graphic;

struct RaycastResult {
    GameObject* gameObject = nullptr;
    Graphic* graphic = nullptr;
    // The canvas whose order the element sorts by.
    Canvas* canvas = nullptr;
    std::string name;
    Vector2 screenPosition;
    Vector3 worldPosition;
    // Along the pointer's ray (0 for overlay canvases).
    float distance = 0.0f;
    int sortingOrder = 0;
    // Drawing order within its canvas (higher on top).
    int depth = 0;
};

class EventSystem {
public:
    // Pixels a pointer moves before a drag begins.
    static constexpr float kDragThreshold = 10.0f;

    static std::vector<RaycastResult> RaycastAll(const Vector2& screenPoint);
    // The same, limited to the UI of `canvas`'s root canvas (its nested
    // canvases included), as a canvas's own ray caster sees it.
    static std::vector<RaycastResult> RaycastInCanvas(const Canvas* canvas,
                                                      const Vector2& screenPoint);
    // The topmost element under the point, or null.
    static GameObject* TopmostAt(const Vector2& screenPoint);

    static bool IsPointerOverGameObject();
    // -1 for the mouse, else a finger id (false when that finger is not down).
    static bool IsPointerOverGameObject(int pointerId);

    static GameObject* currentSelectedGameObject();
    // Deselects the current object and selects `go` (null clears).
    static void SetSelectedGameObject(GameObject* go);

    // Installs pointer processing and the gesture recognizer's UI picker
    // (canvases call this when enabled).
    static void EnsureInstalled();

    // Engine internals: one frame of pointer events.
    static void ProcessPointers();
};

}  // namespace engine
