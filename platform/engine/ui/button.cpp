/*
 * Sends pointer clicks and scripted presses through one interactable check before raising onClick.
 */
#include "platform/engine/ui/button.h"

namespace engine {

bool Button::Press() {
    if (!IsInteractable()) return false;
    m_onClick.Invoke();
    return true;
}

void Button::OnPointerClick(const PointerEventData&) { Press(); }

}  // namespace engine
