/*
 * Shows or hides the AR objects through ARObjectsManager while keeping a flag of the last request,
 * and sets a single object's own active state. The flag changes at once, without waiting for the
 * delay handed to the manager.
 */
#include "veyla/content/toggle_ar_objects.h"

#include "platform/engine/game_object.h"
#include "veyla/content/ar_object.h"

namespace veyla::content {

void ToggleARObjects::Toggle() {
    if (isActive) {
        ARObjectsManager::HideObjects(*this, delay);
    } else {
        ARObjectsManager::ShowObjects(*this, delay);
    }
    isActive = !isActive;
}

void ToggleARObjects::EnableObjects() {
    // Repeated calls do nothing, so a second press does not start another show.
    if (isActive) return;
    ARObjectsManager::ShowObjects(*this, delay);
    isActive = true;
}

void ToggleARObjects::DisableObjects() {
    if (!isActive) return;
    ARObjectsManager::HideObjects(*this, delay);
    isActive = false;
}

// With noChange neither test matches and the object stays as it was.
void ToggleActiveState::Start() {
    if (initialState == InitialState::setFalse) gameObject()->SetActive(false);
    if (initialState == InitialState::setTrue) gameObject()->SetActive(true);
}

void ToggleActiveState::SetTrue() { gameObject()->SetActive(true); }
void ToggleActiveState::SetFalse() { gameObject()->SetActive(false); }
void ToggleActiveState::ToggleState() { gameObject()->SetActive(!gameObject()->activeSelf()); }

}  // namespace veyla::content
