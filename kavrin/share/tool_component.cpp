/*
 * Default reactions of a placed model: the swipe handlers are empty until a subclass overrides
 * them, and a tap without an AnimationPlayer does nothing.
 */
#include "kavrin/share/tool_component.h"

#include "kavrin/share/animation_player.h"
#include "platform/engine/game_object.h"

namespace kavrin {

void ToolComponent::On_SwipeStart(const engine::Gesture&) {}
void ToolComponent::On_Swipe(const engine::Gesture&) {}
void ToolComponent::On_SwipeEnd(const engine::Gesture&) {}

void ToolComponent::On_Tap() {
    if (AnimationPlayer* player = GetComponentInChildren<AnimationPlayer>(true)) player->SetEnabled(true);
}

}  // namespace kavrin
