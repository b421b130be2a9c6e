/*
 * Merges touch and mouse into one pointer state per frame and turns it into press events for a
 * single object. PressTracker reads the pointer, uses a raycast from the main camera to decide
 * whether a press begins on its object, and then follows that press until release.
 */
#include "veyla/navigation/scene_pointer.h"

#include "platform/engine/input/input.h"
#include "platform/engine/physics/physics.h"
#include "platform/engine/render/camera.h"

namespace veyla::navigation {

PointerFrame ScenePointer::Current() {
    PointerFrame frame;
    if (engine::Input::touchCount() > 0) {
        // Only the first touch counts, and while there is one the mouse is ignored. In the frame
        // it ends, held is already false.
        const engine::Touch touch = engine::Input::GetTouch(0);
        frame.position = touch.position;
        frame.down = touch.phase == engine::TouchPhase::Began;
        frame.up = touch.phase == engine::TouchPhase::Ended || touch.phase == engine::TouchPhase::Canceled;
        frame.held = !frame.up;
        return frame;
    }
    frame.position = engine::Vector2(engine::Input::mousePosition());
    frame.down = engine::Input::GetMouseButtonDown(0);
    frame.up = engine::Input::GetMouseButtonUp(0);
    frame.held = engine::Input::GetMouseButton(0);
    return frame;
}

engine::GameObject* ScenePointer::ObjectAt(const engine::Vector2& screenPoint) {
    engine::Camera* camera = engine::Camera::main();
    if (camera == nullptr) return nullptr;
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(camera->ScreenPointToRay(screenPoint), hit)) return nullptr;
    return hit.gameObject();
}

PressTracker::Event PressTracker::Update(const engine::GameObject& self) {
    const PointerFrame pointer = ScenePointer::Current();
    // True only in the update where a press begins, so a press and release within one frame,
    // reported as Up, can still be recognised as a new press.
    m_wentDown = false;
    if (!m_pressed) {
        if (!pointer.down || ScenePointer::ObjectAt(pointer.position) != &self) return Event::None;
        m_pressed = true;
        m_wentDown = true;
        m_position = pointer.position;
        if (pointer.up) {
            m_pressed = false;
            return Event::Up;
        }
        return Event::Down;
    }
    // Once pressed, the object under the pointer is not checked again, so dragging off it keeps
    // the press.
    m_position = pointer.position;
    // A pointer no longer held also ends the press, so a missed release cannot leave it stuck.
    if (pointer.up || !pointer.held) {
        m_pressed = false;
        return Event::Up;
    }
    return Event::Held;
}

}  // namespace veyla::navigation
