#pragma once
// Test helper: the collaboration screen as the app lays it out — one overlay
// canvas holding the full-screen "mainImage" raw image and, above it, the UI
// shell, with the mode templates registered.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/ui_templates.h"
#include "kavrin/media/media.h"
#include "kavrin/ui/mode_templates.h"
#include "kavrin/ui/ui_root.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin::testing_ui {

struct UiScene {
    engine::RectTransform* canvas = nullptr;
    engine::RawImage* mainImage = nullptr;
    UIRoot* shell = nullptr;
};

inline UiScene BuildUiScene(bool withShell = true) {
    RegisterNoticeTemplates();
    RegisterMedia(MediaSettings{});
    RegisterModeTemplates();
    UiScene scene;
    scene.canvas = engine::RectTransform::Create("Canvas");
    scene.canvas->gameObject()->AddComponent<engine::Canvas>();
    auto* image = engine::RectTransform::Create("mainImage", scene.canvas);
    image->StretchToParent();
    scene.mainImage = image->gameObject()->AddComponent<engine::RawImage>();
    if (withShell) {
        auto* shell = engine::RectTransform::Create("UIRoot", scene.canvas);
        shell->StretchToParent();
        scene.shell = shell->gameObject()->AddComponent<UIRoot>();
    }
    return scene;
}

// The texts of the toasts shown so far.
inline std::vector<std::string> ToastTexts(const engine::CaptureSink& logs) {
    std::vector<std::string> out;
    for (const auto& fields : logs.EventFields("toast")) out.push_back(nlohmann::json::parse(fields).value("text", ""));
    return out;
}

}  // namespace kavrin::testing_ui
