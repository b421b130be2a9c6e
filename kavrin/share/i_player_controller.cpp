/*
 * Searches the enabled components for the first that also implements the interface, because
 * IPlayerController itself is not a component type.
 */
#include "kavrin/share/i_player_controller.h"

#include "platform/engine/component.h"
#include "platform/engine/find.h"

namespace kavrin {

IPlayerController* IPlayerController::Find() {
    for (engine::Component* c : engine::FindObjectsOfType<engine::Component>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* controller = dynamic_cast<IPlayerController*>(c)) return controller;
    }
    return nullptr;
}

}  // namespace kavrin
