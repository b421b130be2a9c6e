#pragma once
// Pointer events that the event system delivers to UI components.
//
// A component receives them by deriving one of the handler interfaces; the
// event system looks for the first object with such a component from the
// topmost UI element under the pointer up through its parents (so a press on
// a button's label reaches the button), and calls every enabled handler of
// that kind on that object.
//
//   * Press handlers: OnPointerDown when a pointer goes down on the element,
//     OnPointerUp when it goes up again (wherever it is), OnPointerClick when
//     it goes up over the same element — unless a drag by another element
//     took the pointer over first.
//   * Drag handlers: OnBeginDrag once the pointer has moved a few pixels
//     (EventSystem::kDragThreshold), OnDrag with each movement, OnEndDrag
//     when it goes up.
//   * Select handlers: the element pressed becomes the selected one
//     (OnSelect); the previous one gets OnDeselect. Pressing where no select
//     handler is clears the selection.
//
// Thread rule: main thread only.

#include "platform/engine/math/vector2.h"

namespace engine {

class Camera;
class GameObject;

struct PointerEventData {
    // -1 for the mouse (left button), else the finger id.
    int pointerId = -1;
    Vector2 position;
    // Movement since the previous event of this pointer.
    Vector2 delta;
    Vector2 pressPosition;
    // The camera of the canvas the press hit (null for overlay canvases).
    Camera* pressEventCamera = nullptr;
    bool dragging = false;
};

class IPointerPressHandler {
public:
    virtual ~IPointerPressHandler() = default;
    virtual void OnPointerDown(const PointerEventData&) {}
    virtual void OnPointerUp(const PointerEventData&) {}
    virtual void OnPointerClick(const PointerEventData&) {}
};

class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnBeginDrag(const PointerEventData&) {}
    virtual void OnDrag(const PointerEventData&) {}
    virtual void OnEndDrag(const PointerEventData&) {}
};

class ISelectHandler {
public:
    virtual ~ISelectHandler() = default;
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
};

}  // namespace engine
