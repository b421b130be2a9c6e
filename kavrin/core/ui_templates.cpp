/*
 * Registers a builder under each notice's resource path. A builder receives the root object, adds
 * the background image, the notice's component and its text label, and sets the component's
 * references itself, so whoever loads the path gets a notice that is already wired. Toast::Show is
 * one such user.
 */
#include "kavrin/core/ui_templates.h"

#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/message_box.h"
#include "kavrin/core/toast.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace kavrin {
namespace {

// Returns the text component of a new child object that belongs to `parent`. The child stretches
// to its parent, so it follows a size set later, as when Toast::Layout resizes the root to fit the
// message.
engine::Text* Label(const char* name, engine::Transform* parent, const std::string& text,
                    engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->StretchToParent();
    auto* label = rect->gameObject()->AddComponent<engine::Text>();
    label->SetFontSize(kNoticeFontSize);
    label->SetText(text);
    label->SetAlignment(alignment);
    return label;
}

}  // namespace

void RegisterNoticeTemplates() {
    engine::Resources::Register("prefabs/Toast", [](engine::GameObject& root) {
        engine::RectTransform::Require(&root);
        auto* back = root.AddComponent<engine::Image>();
        back->SetColor(engine::Color(0, 0, 0, 0.7f));
        auto* toast = root.AddComponent<Toast>();
        toast->backImg = engine::Ref<engine::Image>(back);
        // The label starts empty. Toast::Layout fills in the message and reads this label's font
        // size to work out the width.
        toast->messageText = engine::Ref<engine::Text>(Label("Text", root.transform(), ""));
    });

    engine::Resources::Register("prefabs/LogMessage", [](engine::GameObject& root) {
        engine::RectTransform::Require(&root);
        root.AddComponent<engine::Image>()->SetColor(engine::Color(0, 0, 0, 0.5f));
        auto* banner = root.AddComponent<LogMessage>();
        banner->text = engine::Ref<engine::Text>(Label("Text", root.transform(), ""));
    });

    engine::Resources::Register("prefabs/MessageBox", [](engine::GameObject& root) {
        engine::RectTransform::Require(&root);
        root.AddComponent<engine::Image>()->SetColor(engine::Color(0, 0, 0, 0.4f));
        auto* panel = engine::RectTransform::Create("Panel", root.transform());
        panel->SetSizeDelta(engine::Vector2(600, 320));
        panel->gameObject()->AddComponent<engine::Image>();
        auto* box = root.AddComponent<MessageBox>();
        box->messageText = engine::Ref<engine::Text>(Label("Text", panel, ""));
        // Adds one button to the panel; `x` moves its centre sideways. With centred anchors and
        // pivots, a width of 240 at 140 and -140 covers 20 to 260 and -260 to -20: a gap of 40
        // between the buttons and 40 left to each edge of the 600 wide panel.
        auto makeButton = [&](const char* name, const char* text, float x) {
            auto* rect = engine::RectTransform::Create(name, panel);
            rect->SetSizeDelta(engine::Vector2(240, 80));
            rect->SetAnchoredPosition(engine::Vector2(x, -110));
            rect->gameObject()->AddComponent<engine::Image>();
            auto* button = rect->gameObject()->AddComponent<engine::Button>();
            Label("Text", rect, text);
            return button;
        };
        box->okBtn = engine::Ref<engine::Button>(makeButton("ok", "确定", 140));
        box->cancelBtn = engine::Ref<engine::Button>(makeButton("cancel", "取消", -140));
    });
}

}  // namespace kavrin
