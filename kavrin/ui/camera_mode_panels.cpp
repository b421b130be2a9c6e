/*
 * Builds the two panels of a camera-mode layout object by object and leaves both inactive, with
 * references to them in the CameraModelView. Small helpers make strips, cells and icons; others
 * add a Button or Toggle to a cell, and the two panel builders arrange these and connect them to
 * the tool components or the view. Horizontal places are fractions of the parent, so cells share
 * whatever width there is. Button listeners keep a Ref to their target and test it at each click.
 */
#include "kavrin/ui/camera_mode_panels.h"

#include <string>

#include "kavrin/core/mark_types.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/color_toggle.h"
#include "kavrin/ui/icons.h"
#include "kavrin/ui/offset_animation.h"
#include "kavrin/ui/toggle_button.h"
#include "kavrin/ui/tool_panel_view.h"
#include "kavrin/ui/tool_toggle.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {
namespace {

const engine::Color kBarColor(0.0f, 0.0f, 0.0f, 0.6f);
// BuildToolPanel also gives this to the colour cells' ToggleButton as defaultColor, so that field
// matches the ground painted by Cell.
const engine::Color kCellColor(1.0f, 1.0f, 1.0f, 0.15f);
constexpr float kBarHeight = 130.0f;
constexpr float kListHeight = 110.0f;
constexpr float kIconSize = 64.0f;

// A strip along the bottom of `parent`, `bottom` above its lower edge.
engine::RectTransform* BottomStrip(const std::string& name, engine::Transform* parent, float height, float bottom) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetAnchors(engine::Vector2(0, 0), engine::Vector2(1, 0));
    rect->SetPivot(engine::Vector2(0.5f, 0));
    // The anchors already span the parent's full width and the size delta adds to that span, so 0
    // means exactly as wide as the parent.
    rect->SetSizeDelta(engine::Vector2(0, height));
    rect->SetAnchoredPosition(engine::Vector2(0, bottom));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(kBarColor);
    return rect;
}

// Cell `index` of `count` side by side across `parent`, with a translucent
// ground.
engine::RectTransform* Cell(const std::string& name, engine::Transform* parent, int index, int count) {
    auto* rect = engine::RectTransform::Create(name, parent);
    const float w = 1.0f / static_cast<float>(count);
    // Each cell takes an equal share: index 2 of 6 runs from 2/6 to 3/6 of the width. In a parent
    // 1080 wide that is 180, and the −16 below leaves 164, which makes the gap between neighbours.
    rect->SetAnchors(engine::Vector2(w * static_cast<float>(index), 0), engine::Vector2(w * static_cast<float>(index + 1), 1));
    rect->SetSizeDelta(engine::Vector2(-16, -16));
    rect->SetAnchoredPosition(engine::Vector2(0, 0));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(kCellColor);
    return rect;
}

// An icon in the middle of `parent`; it takes no pointer events.
engine::Image* Icon(engine::Transform* parent, const std::string& sprite, const char* name = "Icon") {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetSizeDelta(engine::Vector2(kIconSize, kIconSize));
    auto* image = rect->gameObject()->AddComponent<engine::Image>();
    image->SetRaycastTarget(false);
    if (!sprite.empty()) SetIcon(image, sprite);
    return image;
}

// The action receives its target as an argument instead of capturing it, so the one test of the
// Ref in the listener covers every button built here: a click does nothing once the Ref is empty.
template <typename T, typename F>
engine::Button* IconButton(const std::string& name, engine::Transform* parent, int index, int count,
                           const std::string& sprite, T* target, F action) {
    engine::RectTransform* cell = Cell(name, parent, index, count);
    auto* button = cell->gameObject()->AddComponent<engine::Button>();
    Icon(cell, sprite);
    engine::Ref<T> ref(target);
    button->onClick().AddListener([ref, action] {
        if (ref) action(*ref);
    });
    return button;
}

// A toggle cell whose icon turns the selected colour while it is on.
engine::Toggle* IconToggle(const std::string& name, engine::Transform* parent, int index, int count,
                           const std::string& sprite, engine::Image** icon = nullptr, bool tinted = true) {
    engine::RectTransform* cell = Cell(name, parent, index, count);
    auto* toggle = cell->gameObject()->AddComponent<engine::Toggle>();
    engine::Image* image = Icon(cell, sprite);
    // Without tinting the cell gets no ToggleButton at all. Code that looks one up afterwards, as
    // the colour loop in BuildToolPanel does, must build its cell with tinting on.
    if (tinted) {
        auto* look = cell->gameObject()->AddComponent<ToggleButton>();
        look->toggle = engine::Ref<engine::Toggle>(toggle);
        look->colorChangeable = engine::Ref<engine::Image>(image);
    }
    if (icon) *icon = image;
    return toggle;
}

engine::GameObject* BuildToolPanel(engine::Transform* layout, CameraModelView* view) {
    engine::RectTransform* panel = engine::RectTransform::Create("ToolPanel", layout);
    panel->SetAnchors(engine::Vector2(0, 0), engine::Vector2(1, 0));
    panel->SetPivot(engine::Vector2(0.5f, 0));
    // 130 for the bar plus 110 for a list gives 240. Only one list height is counted because
    // ToolList and ColorList occupy the same strip above the bar.
    panel->SetSizeDelta(engine::Vector2(0, kBarHeight + kListHeight));
    panel->SetAnchoredPosition(engine::Vector2(0, 0));
    auto* tools = panel->gameObject()->AddComponent<ToolPanelView>();
    auto* exit = panel->gameObject()->AddComponent<OffsetAnimation>();
    exit->animationType = AnimationType::ExitAnimation;
    exit->from = engine::Vector2(0, 0);
    // The panel's pivot is on its lower edge, so moving it by its own height, from 0 to −240,
    // brings its top edge down to the layout's lower edge. A change to the panel's height has to
    // be made here too.
    exit->moveTo = engine::Vector2(0, -(kBarHeight + kListHeight));
    exit->duration = 0.2f;
    tools->SetExitAnimation(exit);

    tools->forzenSprite = LoadIcon("UI/tools/forzen");
    tools->unforzenSprite = LoadIcon("UI/tools/unforzen");
    // The range ends at MarkType::Line, so a mark with a higher value would get no sprite. Values
    // without a name or an icon are left out of the map rather than stored empty.
    for (int32_t value = 0; value <= static_cast<int32_t>(MarkType::Line); ++value) {
        if (auto name = MarkTypeName(value)) {
            if (auto sprite = LoadIcon("UI/marks/" + *name)) tools->toolsSprite[value] = sprite;
        }
    }

    engine::RectTransform* bar = BottomStrip("Bar", panel, kBarHeight, 0);
    engine::Image* markIcon = nullptr;
    engine::Image* colorIcon = nullptr;
    tools->modeTog = engine::Ref<engine::Toggle>(IconToggle("MarkTog", bar, 0, 6, "", &markIcon));
    tools->markTogImg = engine::Ref<engine::Image>(markIcon);
    // The colour icon shows the line colour itself, not the selection.
    engine::Toggle* colorTog = IconToggle("ColorTog", bar, 1, 6, "UI/tools/color", &colorIcon, false);
    tools->colorTog = engine::Ref<engine::Toggle>(colorTog);
    tools->colorTogImg = engine::Ref<engine::Image>(colorIcon);
    engine::Button* frozen =
        IconButton("FrozenBtn", bar, 2, 6, "", tools, [](ToolPanelView& t) { t.FrozenScreen(); });
    tools->forzenBtn = engine::Ref<engine::Button>(frozen);
    // The icon is child 0 because IconButton creates nothing else under the cell; a child added
    // ahead of it would be taken instead.
    tools->forzenImg = engine::Ref<engine::Image>(frozen->transform()->GetChild(0)->gameObject()->GetComponent<engine::Image>());
    IconButton("UndoBtn", bar, 3, 6, "UI/tools/undo", tools, [](ToolPanelView& t) { t.Undo(); });
    IconButton("CleanBtn", bar, 4, 6, "UI/tools/clean", tools, [](ToolPanelView& t) { t.Clean(); });
    IconButton("ExitBtn", bar, 5, 6, "UI/tools/exit", tools, [](ToolPanelView& t) { t.Exit(); });

    // The mark choices: what a tap places (strokes are drawn by dragging).
    engine::RectTransform* toolList = BottomStrip("ToolList", panel, kListHeight, kBarHeight);
    const MarkType marks[] = {MarkType::Arrow, MarkType::LuoSiDao, MarkType::CeLiang, MarkType::Cha, MarkType::Point};
    int index = 0;
    for (MarkType mark : marks) {
        // Every entry of `marks` must have a name, since the result is dereferenced without a test
        // here.
        const std::string name = *MarkTypeName(static_cast<int32_t>(mark));
        // The 5 is the number of entries in `marks`. With a sixth entry and the same count, index
        // 5 would run from 5/5 to 6/5 of the width, outside the strip.
        engine::Toggle* toggle = IconToggle("Mark_" + name, toolList, index++, 5, "UI/marks/" + name);
        auto* choice = toggle->gameObject()->AddComponent<ToolToggle>();
        choice->Mark = mark;
        choice->toggle = engine::Ref<engine::Toggle>(toggle);
    }
    tools->toolList = engine::Ref<engine::GameObject>(toolList->gameObject());
    toolList->gameObject()->SetActive(false);

    engine::RectTransform* colorList = BottomStrip("ColorList", panel, kListHeight, kBarHeight);
    for (int i = 0; i < 6; ++i) {
        engine::Toggle* toggle = IconToggle("Color_" + std::to_string(i + 1), colorList, i, 6, "UI/tools/color");
        auto* choice = toggle->gameObject()->AddComponent<ColorToggle>();
        // The loop index is the enum value, while object names count from one: i = 0 builds
        // "Color_1" with the LineColor of value 0.
        choice->lineColor = static_cast<LineColor>(i);
        choice->toggle = engine::Ref<engine::Toggle>(toggle);
        // The drop shows its colour; the cell's ground shows the selection.
        auto* look = toggle->GetComponent<ToggleButton>();
        // This must come before the next assignment: colorChangeable still holds the drop icon
        // that IconToggle put there, and it is about to be replaced by the cell's ground.
        choice->line = look->colorChangeable;
        look->colorChangeable = engine::Ref<engine::Image>(toggle->GetComponent<engine::Image>());
        look->defaultColor = kCellColor;
    }
    tools->colorList = engine::Ref<engine::GameObject>(colorList->gameObject());
    colorList->gameObject()->SetActive(false);

    panel->gameObject()->SetActive(false);
    view->toolPanel = engine::Ref<engine::GameObject>(panel->gameObject());
    return panel->gameObject();
}

engine::GameObject* BuildShareToolPanel(engine::Transform* layout, CameraModelView* view) {
    auto* panel = engine::RectTransform::Create("ShareToolPanel", layout);
    panel->SetAnchors(engine::Vector2(1, 0.5f), engine::Vector2(1, 0.5f));
    panel->SetPivot(engine::Vector2(1, 0.5f));
    panel->SetSizeDelta(engine::Vector2(130, 260));
    // Anchor and pivot both lie on the right edge, so −20 leaves a gap of 20 units between the
    // panel and that edge.
    panel->SetAnchoredPosition(engine::Vector2(-20, 0));
    panel->gameObject()->AddComponent<engine::Image>()->SetColor(kBarColor);
    auto add = [&](const char* name, const std::string& sprite, int row, auto action) {
        auto* cell = engine::RectTransform::Create(name, panel);
        // Rows count from the bottom: row 1 spans 0.5 to 1 of the height, which puts RotateBtn
        // above CloseBtn. Each cell is 130 − 16 = 114 wide and 260 / 2 − 16 = 114 high, a square.
        cell->SetAnchors(engine::Vector2(0, 0.5f * static_cast<float>(row)), engine::Vector2(1, 0.5f * static_cast<float>(row + 1)));
        cell->SetSizeDelta(engine::Vector2(-16, -16));
        cell->SetAnchoredPosition(engine::Vector2(0, 0));
        cell->gameObject()->AddComponent<engine::Image>()->SetColor(kCellColor);
        auto* button = cell->gameObject()->AddComponent<engine::Button>();
        Icon(cell, sprite);
        engine::Ref<CameraModelView> ref(view);
        // The listener outlives this function, so it copies `ref` and `action` rather than
        // referring to the locals.
        button->onClick().AddListener([ref, action] {
            if (ref) action(*ref);
        });
    };
    add("RotateBtn", "UI/share/rotate", 1, [](CameraModelView& v) { v.RotateShareImage(); });
    add("CloseBtn", "UI/share/close", 0, [](CameraModelView& v) { v.CloseShareImage(); });
    // CameraModelView::Listen later sets the visibility from IsPictureSharing.
    panel->gameObject()->SetActive(false);
    view->shareToolPanel = engine::Ref<engine::GameObject>(panel->gameObject());
    return panel->gameObject();
}

}  // namespace

// `view` must not be null, as both builders write to it untested. A second call would add a second
// pair of panels, and the view would then refer only to the newer pair.
void BuildCameraModePanels(engine::Transform* layout, CameraModelView* view) {
    BuildToolPanel(layout, view);
    BuildShareToolPanel(layout, view);
}

}  // namespace kavrin
