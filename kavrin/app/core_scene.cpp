/*
 * Registers the templates at once and hands the scene manager a callback that builds the scene's
 * objects later. In the callback one canvas carries the visible layers, and their order of
 * creation decides which covers which. The components without a picture of their own sit on
 * separate objects outside the canvas. References between the parts are filled in by hand right
 * after a component is added, so the object referred to has to be created first, as the canvas is
 * before Root.
 */
#include "kavrin/app/core_scene.h"

#include "kavrin/app/state_tracer.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/root.h"
#include "kavrin/core/ui_templates.h"
#include "kavrin/share/ar_helper.h"
#include "kavrin/share/camera/camera_templates.h"
#include "kavrin/share/share_stage.h"
#include "kavrin/share/share_templates.h"
#include "kavrin/ui/canvas_scaler_match.h"
#include "kavrin/ui/file_library.h"
#include "kavrin/ui/resource_view.h"
#include "kavrin/ui/mode_templates.h"
#include "kavrin/ui/ui_root.h"
#include "kavrin/whiteboard/whritebord_model_window.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_scaler.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/transform.h"

namespace kavrin {

void RegisterCoreScene(std::vector<platform::android::ScriptAction> script) {
    RegisterNoticeTemplates();
    RegisterShareTemplates();
    RegisterCameraTemplates();
    RegisterModeTemplates();
    RegisterFileLibrary();
    RegisterWhiteboardTemplates();
    // The script is captured by copy because the callback outlives this call. Load is given the
    // captured copy, which the callback cannot change, so building the scene again starts from the
    // same actions.
    engine::SceneManager::RegisterScene(kCoreScene, [script](engine::Scene&) {
        engine::GameObject* canvas = engine::RectTransform::Create("Canvas")->gameObject();
        canvas->AddComponent<engine::Canvas>();
        canvas->AddComponent<engine::CanvasScaler>()->SetUiScaleMode(engine::CanvasScaler::ScaleMode::ScaleWithScreenSize);
        canvas->AddComponent<CanvasScalerMatch>();
        // Bottom to top: the shared view, the mode UI, the banners; toasts
        // and dialogs go above them all.
        AddShareStage(canvas->transform());
        auto* modeUi = engine::RectTransform::Create("UIRoot", canvas->transform());
        // Stretched so that the layer follows the canvas when its size changes; the banner layers
        // below do the same.
        modeUi->StretchToParent();
        auto* uiRoot = modeUi->gameObject()->AddComponent<UIRoot>();
        // The panel is built on the canvas and not under UIRoot, so UIRoot reaches it only through
        // this reference.
        uiRoot->resourcePanel = engine::Ref<engine::Component>(BuildResourcePanel(canvas->transform()));
        // The whiteboard page needs its server; without one there is none.
        if (!Config::whiteboardAddress.empty()) AddWhiteboard(*uiRoot);
        auto* banners = engine::RectTransform::Create("LogMessages", canvas->transform());
        banners->StretchToParent();
        auto* manager = banners->gameObject()->AddComponent<LogMessageMananger>();
        // Both orientations get a full-size root under the banner layer, and the manager is given
        // the two references once they exist.
        auto* portrait = engine::RectTransform::Create("Portrait", banners);
        auto* landscape = engine::RectTransform::Create("Landscape", banners);
        portrait->StretchToParent();
        landscape->StretchToParent();
        manager->portraitRoot = engine::Ref<engine::Transform>(portrait);
        manager->landscapeRoot = engine::Ref<engine::Transform>(landscape);

        engine::GameObject* root = engine::GameObject::Create("Root");
        Root* r = root->AddComponent<Root>();
        // Root gets the same canvas that carries the layers above.
        r->topCanvas = engine::Ref<engine::Transform>(canvas->transform());

        engine::GameObject::Create("ChannelManager")->AddComponent<ChannelManager>();
        engine::GameObject::Create("ARHelper")->AddComponent<ARHelper>();
        engine::GameObject::Create("StateTracer")->AddComponent<StateTracer>();

        // Without a script there is no runner object at all.
        if (!script.empty()) {
            auto* runner = engine::GameObject::Create("Script")->AddComponent<platform::android::ScriptRunner>();
            runner->Load(script, "OpenOrvel");
        }
    });
}

}  // namespace kavrin
