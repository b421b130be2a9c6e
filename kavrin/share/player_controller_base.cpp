/*
 * Holds the state of one local drag between the recognizer's signals and decides at its start who
 * receives the rest of it. On_DragStart notes the finger and then fills either m_toolOnSwipe or
 * m_drawerId; On_Drag and On_DragEnd follow whichever was chosen, and the end resets the state for
 * the next drag. A tap keeps no state and goes straight to the variant's Tap. The variant also
 * does the stroke work, through StartDrawLine, DrawingLine and StopDrawLine, called in that order
 * with one id.
 */
#include "kavrin/share/player_controller_base.h"

#include "kavrin/core/config.h"
#include "kavrin/core/guid.h"
#include "kavrin/share/main_image.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/gesture_recognizer.h"
#include "platform/engine/physics/physics.h"
#include "platform/engine/render/camera.h"

namespace kavrin {

CameraViewMode* PlayerControllerBase::cameraViewMode() const {
    // The cached holder is looked up again when it is gone, has no state or is disabled. While
    // there is none, each call repeats the search.
    if (!m_viewModeHolder || !m_viewModeHolder->cameraViewMode() || !m_viewModeHolder->isActiveAndEnabled()) {
        m_viewModeHolder = engine::Ref<CameraViewModeHolder>(CameraViewModeHolder::Find());
    }
    return m_viewModeHolder ? m_viewModeHolder->cameraViewMode() : nullptr;
}

void PlayerControllerBase::Start() { StartCoroutine(StartRoutine()); }

engine::Routine PlayerControllerBase::StartRoutine() {
    co_await engine::WaitUntil([this] { return MainImage::instance() != nullptr && cameraViewMode() != nullptr; });
    if (MainImage* image = MainImage::instance()) m_mainImg = engine::Ref<engine::RawImage>(image->rawImage());
    m_ready = true;
}

void PlayerControllerBase::OnEnable() {
    // The handlers capture a Ref instead of the bare pointer, so a signal that arrives after this
    // component is destroyed is dropped by the test in each lambda.
    engine::Ref<PlayerControllerBase> self(this);
    m_tapToken = engine::GestureEvents::OnSimpleTap.Subscribe([self](const engine::Gesture& g) {
        if (self) self->On_SimpleTap(g);
    });
    m_dragStartToken = engine::GestureEvents::OnDragStart.Subscribe([self](const engine::Gesture& g) {
        if (self) self->On_DragStart(g);
    });
    m_dragToken = engine::GestureEvents::OnDrag.Subscribe([self](const engine::Gesture& g) {
        if (self) self->On_Drag(g);
    });
    m_dragEndToken = engine::GestureEvents::OnDragEnd.Subscribe([self](const engine::Gesture& g) {
        if (self) self->On_DragEnd(g);
    });
}

void PlayerControllerBase::OnDisable() {
    engine::GestureEvents::OnSimpleTap.Unsubscribe(m_tapToken);
    engine::GestureEvents::OnDragStart.Unsubscribe(m_dragStartToken);
    engine::GestureEvents::OnDrag.Unsubscribe(m_dragToken);
    engine::GestureEvents::OnDragEnd.Unsubscribe(m_dragEndToken);
    // Zeroed so that a repeated disable does not hand in tokens that were already given back.
    m_tapToken = m_dragStartToken = m_dragToken = m_dragEndToken = 0;
}

bool PlayerControllerBase::OnMainImage(const engine::Gesture& gesture) {
    return gesture.touchCount <= 1 && gesture.isOverGui && gesture.pickedUIElement &&
           gesture.pickedUIElement->name() == "mainImage";
}

ToolComponent* PlayerControllerBase::PickTool(const engine::Vector2& screenPoint) {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) return nullptr;
    engine::RaycastHit hit;
    if (!engine::Physics::Raycast(camera->ScreenPointToRay(screenPoint), hit)) return nullptr;
    engine::GameObject* object = hit.gameObject();
    return object ? object->GetComponentInParent<ToolComponent>() : nullptr;
}

void PlayerControllerBase::On_SimpleTap(const engine::Gesture& gesture) {
    if (!OnMainImage(gesture)) return;
    Tap(gesture);
}

void PlayerControllerBase::On_DragStart(const engine::Gesture& gesture) {
    if (!OnMainImage(gesture)) return;
    m_isDragged = true;
    m_fingerIndex = gesture.fingerIndex;
    if (ToolComponent* tool = PickTool(gesture.position)) {
        m_toolOnSwipe = engine::Ref<ToolComponent>(tool);
        tool->On_SwipeStart(gesture);
        return;
    }
    m_drawerId = NewGuid();
    // White stays when there is no view state or its line colour is not in the table.
    engine::Color color = engine::Color::white;
    if (CameraViewMode* mode = cameraViewMode()) {
        const auto& colors = Config::LineColors();
        if (auto it = colors.find(mode->LineColor()); it != colors.end()) color = it->second;
    }
    StartDrawLine(color, m_drawerId);
    // The recognizer reports the drag only once the finger has moved past
    // its threshold: the stroke starts where the finger went down, then
    // takes the point that started the drag.
    engine::Gesture down = gesture;
    down.position = gesture.startPosition;
    down.type = engine::GestureType::DragMove;
    DrawingLine(down, m_drawerId);
    // Without this test a drag reported at its starting point would put the same point into the
    // stroke twice.
    if (gesture.position != gesture.startPosition) {
        engine::Gesture first = gesture;
        first.type = engine::GestureType::DragMove;
        DrawingLine(first, m_drawerId);
    }
}

void PlayerControllerBase::On_Drag(const engine::Gesture& gesture) {
    if (!m_isDragged || gesture.fingerIndex != m_fingerIndex) return;
    // If the tool was destroyed during the drag, the call falls through to DrawingLine with an
    // empty id, since a tool drag never sets one.
    if (ToolComponent* tool = m_toolOnSwipe.get()) {
        tool->On_Swipe(gesture);
        return;
    }
    DrawingLine(gesture, m_drawerId);
}

void PlayerControllerBase::On_DragEnd(const engine::Gesture& gesture) {
    // The second test rejects an end that arrives when no drag is open, as m_fingerIndex is then
    // -1.
    if (gesture.fingerIndex != m_fingerIndex || m_fingerIndex < 0) return;
    m_isDragged = false;
    m_fingerIndex = -1;
    if (m_toolOnSwipe) {
        ToolComponent* tool = m_toolOnSwipe.get();
        // The reference is dropped before the tool is told, so the drag state is already reset
        // whatever On_SwipeEnd does.
        m_toolOnSwipe.reset();
        tool->On_SwipeEnd(gesture);
        return;
    }
    // A tool destroyed during its drag leaves nothing to end.
    const std::string id = std::move(m_drawerId);
    // A moved-from string has an unspecified value, so it is cleared explicitly; the empty id is
    // what marks "no stroke".
    m_drawerId.clear();
    if (!id.empty()) StopDrawLine(&gesture, id);
}

}  // namespace kavrin
