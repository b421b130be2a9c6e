/*
 * Keeps a control's pressed and interactable state and turns it into one tint on the target
 * graphic. Handlers change their fields first and then call UpdateTint, which works the colour out
 * afresh. LateUpdate repeats that, because a canvas group or the object's active state can change
 * without a call to this control.
 */
#include "platform/engine/ui/selectable.h"

#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {

Selectable::Selectable() = default;
Selectable::~Selectable() = default;

void Selectable::SetInteractable(bool on) {
    m_interactable = on;
    if (!on) m_pressed = false;
    UpdateTint();
}

bool Selectable::IsInteractable() const {
    return m_interactable && isActiveAndEnabled() && CanvasGroup::AllowsInteraction(gameObject());
}

void Selectable::SetTargetGraphic(Graphic* graphic) {
    // The replaced graphic goes back to white, as UpdateTint will no longer reach it.
    if (Graphic* old = m_targetGraphic.get(); old && old != graphic) {
        old->SetTransitionTint(Color::white);
    }
    m_targetGraphic = Ref<Graphic>(graphic);
    // Set even for a null graphic, which stops Awake and UpdateTint from looking one up.
    m_targetSet = true;
    UpdateTint();
}

void Selectable::SetColors(const ColorBlock& colors) {
    m_colors = colors;
    UpdateTint();
}

RectTransform* Selectable::rectTransform() const { return RectTransform::Require(gameObject()); }

void Selectable::Awake() {
    RectTransform::Require(gameObject());
    if (!m_targetSet) m_targetGraphic = Ref<Graphic>(GetComponent<Graphic>());
}

void Selectable::OnEnable() { UpdateTint(); }

void Selectable::OnDisable() {
    m_pressed = false;
    UpdateTint();
}

void Selectable::LateUpdate() { UpdateTint(); }

void Selectable::OnPointerDown(const PointerEventData&) {
    if (!IsInteractable()) return;
    m_pressed = true;
    UpdateTint();
}

void Selectable::OnPointerUp(const PointerEventData&) {
    // Cleared without asking IsInteractable, so a control blocked during a press does not stay
    // pressed.
    m_pressed = false;
    UpdateTint();
}

void Selectable::UpdateTint() {
    // A graphic added after the control still becomes its target.
    if (!m_targetSet && !m_targetGraphic && gameObject()) {
        m_targetGraphic = Ref<Graphic>(GetComponent<Graphic>());
    }
    Graphic* g = m_targetGraphic.get();
    if (!g) return;
    Color c = !IsInteractable() ? m_colors.disabledColor
              : m_pressed       ? m_colors.pressedColor
                                : m_colors.normalColor;
    // The multiplier scales alpha too: 0.5 turns the default pressedColor into 0.392 grey with
    // alpha 0.5.
    const float k = m_colors.colorMultiplier;
    g->SetTransitionTint(Color(c.r * k, c.g * k, c.b * k, c.a * k));
}

}  // namespace engine
