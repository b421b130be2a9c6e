/*
 * Start settles which image and button to drive, and Activate and Disable then pass their colours
 * and interactability to the shared Apply.
 */
#include "veyla/mapping/mapping_ui_component.h"

#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/text.h"

namespace veyla {

void MappingUIComponent::Start() {
    auto* ownImage = GetComponent<engine::Image>();
    auto* ownButton = GetComponent<engine::Button>();
    if (ownImage == nullptr && target_button) ownImage = target_button->GetComponent<engine::Image>();
    if (ownButton == nullptr && target_button) ownButton = target_button->GetComponent<engine::Button>();
    // Stored only when something was found, so references assigned beforehand survive a failed
    // search.
    if (ownImage != nullptr) image = engine::Ref<engine::Image>(ownImage);
    if (ownButton != nullptr) button = engine::Ref<engine::Button>(ownButton);
}

void MappingUIComponent::Activate() { Apply(button_normalColor, icon_normalColor, true); }

void MappingUIComponent::Disable() { Apply(button_disabledColor, icon_disabledColor, false); }

void MappingUIComponent::Apply(const engine::Color& background, const engine::Color& icon, bool interactable) {
    if (image) image->SetColor(background);
    if (button) {
        // Works on a copy of the colours, so the other tints stay as they are; SetColors puts the
        // change into effect.
        auto colors = button->colors();
        colors.normalColor = icon;
        button->SetColors(colors);
        button->SetInteractable(interactable);
    }
    for (const auto& text : texts) {
        // Empty entries in the list are skipped.
        if (text) text->SetColor(icon);
    }
}

}  // namespace veyla
