/*
 * Builds in code the object trees for the camera mode and the screen-sharing mode. Registration
 * binds each resource path to a builder that fills a root object it is given. Small helpers create
 * rects, labels, buttons and top strips; the builders combine them, add the view and window
 * components and store Refs to the new parts in those components' public fields. Click handlers
 * hold Refs too and test them before each call. The camera builder creates its dialogs before the
 * layouts, because both layouts refer to the same ones, and then sorts the siblings into drawing
 * order.
 */
#include "kavrin/ui/mode_templates.h"

#include <string>

#include "kavrin/media/audio_state_listener.h"
#include "kavrin/media/video_encode_dialog.h"
#include "kavrin/ui/alpha_animation.h"
#include "kavrin/ui/camera_mode_panels.h"
#include "kavrin/ui/camera_model_view.h"
#include "kavrin/ui/camera_model_window.h"
#include "kavrin/ui/change_model_dialog.h"
#include "kavrin/ui/member_templates.h"
#include "kavrin/ui/share_model_window.h"
#include "kavrin/ui/ui_root.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/text.h"

namespace kavrin {
namespace {

constexpr int kFontSize = 28;
const engine::Color kPanelColor(0.0f, 0.0f, 0.0f, 0.55f);
const engine::Color kButtonColor(1.0f, 1.0f, 1.0f, 0.15f);

engine::RectTransform* Stretched(const std::string& name, engine::Transform* parent) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->StretchToParent();
    return rect;
}

// A label over its parent that leaves pointer events to what lies below it.
engine::Text* Label(engine::Transform* parent, const std::string& text, const char* name = "Text") {
    auto* label = Stretched(name, parent)->gameObject()->AddComponent<engine::Text>();
    label->SetFontSize(kFontSize);
    label->SetText(text);
    label->SetAlignment(engine::TextAnchor::MiddleCenter);
    label->SetRaycastTarget(false);
    return label;
}

// Places `rect` in cell (column, row) of a grid filling its parent, row 0 at
// the bottom.
void Cell(engine::RectTransform* rect, int column, int row, int columns, int rows) {
    // Anchors are fractions of the parent, so the grid follows its size. Column 2, row 1 of a 5 by
    // 2 grid gives w = 0.2 and h = 0.5, hence anchors from (0.4, 0.5) to (0.6, 1.0).
    const float w = 1.0f / static_cast<float>(columns);
    const float h = 1.0f / static_cast<float>(rows);
    rect->SetAnchors(engine::Vector2(w * static_cast<float>(column), h * static_cast<float>(row)),
                     engine::Vector2(w * static_cast<float>(column + 1), h * static_cast<float>(row + 1)));
    // Between separate anchors the size delta is added to the anchored span, so -12 makes the
    // cell's content 12 units narrower and lower and leaves gaps between neighbours. It also
    // replaces the fixed size that MakeButton set.
    rect->SetSizeDelta(engine::Vector2(-12, -12));
    rect->SetAnchoredPosition(engine::Vector2(0, 0));
}

// The 200 by 90 size is a default: Cell and RightButton replace it, while the buttons of the mode
// dialog keep it. The Image is the button's own background; the text sits on a child object, which
// is why callers look for it among the children.
engine::Button* MakeButton(const std::string& name, engine::Transform* parent, const std::string& text) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetSizeDelta(engine::Vector2(200, 90));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(kButtonColor);
    auto* button = rect->gameObject()->AddComponent<engine::Button>();
    Label(rect, text);
    return button;
}

// The listener outlives this call, so it keeps a Ref instead of the raw pointer and skips the
// action once the target is gone. The action is copied into the listener as well, so it must not
// capture locals of the builder by reference.
template <typename T, typename F>
void OnClick(engine::Button* button, T* target, F action) {
    engine::Ref<T> ref(target);
    button->onClick().AddListener([ref, action] {
        if (ref) action(*ref);
    });
}

// A strip along the top edge of `parent`.
engine::RectTransform* TopStrip(const std::string& name, engine::Transform* parent, float height) {
    auto* rect = engine::RectTransform::Create(name, parent);
    // Both anchors lie at y = 1 and the pivot is on the top edge, so the size delta (0, height)
    // means the full width of the parent and `height` units hanging down from its top.
    rect->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    rect->SetPivot(engine::Vector2(0.5f, 1));
    rect->SetSizeDelta(engine::Vector2(0, height));
    rect->SetAnchoredPosition(engine::Vector2(0, 0));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(kPanelColor);
    return rect;
}

// Only creates the component: whose status it follows is up to the window or view that stores the
// result, as ShareModelWindow::OnEnable does with MyStatus().
AudioStateListener* MakeAudioIndicator(engine::Transform* parent) {
    auto* rect = engine::RectTransform::Create("Audio", parent);
    rect->SetAnchors(engine::Vector2(0, 0.5f), engine::Vector2(0, 0.5f));
    rect->SetSizeDelta(engine::Vector2(80, 80));
    rect->SetAnchoredPosition(engine::Vector2(70, 0));
    rect->gameObject()->AddComponent<engine::Image>();
    rect->gameObject()->AddComponent<engine::Button>();
    return rect->gameObject()->AddComponent<AudioStateListener>();
}

// `x` runs from the right edge of the parent, so negative values move left. With a centred pivot
// and a width of 160, -100 covers -180 to -20 and -280 covers -360 to -200, which leaves 20 units
// between two such buttons.
engine::Button* RightButton(const std::string& name, engine::Transform* parent, const std::string& text, float x) {
    engine::Button* button = MakeButton(name, parent, text);
    auto* rect = button->rectTransform();
    rect->SetAnchors(engine::Vector2(1, 0.5f), engine::Vector2(1, 0.5f));
    rect->SetSizeDelta(engine::Vector2(160, 80));
    rect->SetAnchoredPosition(engine::Vector2(x, 0));
    return button;
}

// One layout of the camera-mode UI: a CameraModelView with its menu, call
// bar and demo panel.
engine::GameObject* BuildCameraLayout(const std::string& name, bool landscape, engine::Transform* parent,
                                      CameraModelWindow* window, ChangeModelDialog* dialog,
                                      VideoEncodeDialog* encodeDialog) {
    engine::RectTransform* layout = Stretched(name, parent);
    auto* view = layout->gameObject()->AddComponent<CameraModelView>();
    // The dialogs are shared by both layouts. `encodeDialog` may be null, and the view's Ref is
    // then empty.
    view->modelDiglog = engine::Ref<ChangeModelDialog>(dialog);
    view->videoEncodeDialog = engine::Ref<VideoEncodeDialog>(encodeDialog);

    // Call bar (meeting) and demo panel (demonstration) along the top.
    engine::RectTransform* callbar = TopStrip("CallBar", layout, 120);
    view->callbar = engine::Ref<engine::GameObject>(callbar->gameObject());
    view->myAudioListener = engine::Ref<AudioStateListener>(MakeAudioIndicator(callbar));
    // Exit goes to the window, not to this view, because one window owns both layouts.
    OnClick(RightButton("ExitBtn", callbar, "退出", -100), window, [](CameraModelWindow& w) { w.Exit(); });
    view->header = engine::Ref<engine::GameObject>(BuildHeaderStrip(layout));

    // Takes the same 120-unit strip as the call bar, so the two cover each other when both are
    // active; the view gets a separate Ref to each.
    engine::RectTransform* demo = TopStrip("DemoPanel", layout, 120);
    view->demoPanel = engine::Ref<engine::GameObject>(demo->gameObject());
    Label(demo, "演示模式", "Title");
    OnClick(RightButton("ExitBtn", demo, "退出", -100), window, [](CameraModelWindow& w) { w.Exit(); });

    // The menu: along the bottom in portrait, along the right edge in
    // landscape, so that it slides out of the screen downwards or rightwards.
    auto* menu = engine::RectTransform::Create("Menu", layout);
    if (landscape) {
        // Pinned to the right edge over the full height. The -240 takes 120 units off each end,
        // since the pivot is at mid-height, and so keeps the menu clear of the 120-unit strips at
        // the top. The width is kMenuHidden, so a shift of that much to the right moves it just
        // out of the layout.
        menu->SetAnchors(engine::Vector2(1, 0), engine::Vector2(1, 1));
        menu->SetPivot(engine::Vector2(1, 0.5f));
        menu->SetSizeDelta(engine::Vector2(CameraModelView::kMenuHidden, -240));
    } else {
        // Pinned to the bottom edge with the pivot on it, so y = 0 is the fully visible position
        // and y = -kMenuHidden lies just below the layout.
        menu->SetAnchors(engine::Vector2(0, 0), engine::Vector2(1, 0));
        menu->SetPivot(engine::Vector2(0.5f, 0));
        menu->SetSizeDelta(engine::Vector2(0, CameraModelView::kMenuHidden));
    }
    menu->SetAnchoredPosition(engine::Vector2(0, 0));
    menu->gameObject()->AddComponent<engine::Image>()->SetColor(kPanelColor);
    view->menuPanel = engine::Ref<engine::RectTransform>(menu);

    // Both shapes have ten cells for the nine buttons added below; the last cell, at the bottom
    // right, stays empty.
    const int columns = landscape ? 2 : 5;
    const int rows = landscape ? 5 : 2;
    int index = 0;
    // Captures `index` by reference, so the order of the add() calls decides the cells. An
    // eleventh button would get row -1 in either layout, outside the menu, so the grid must grow
    // before that.
    auto add = [&](const char* buttonName, const std::string& text) {
        engine::Button* button = MakeButton(buttonName, menu, text);
        const int column = index % columns;
        // Cell counts rows from the bottom while the buttons fill from the top, hence the flip.
        // FolderBtn has index 6: in portrait it gets column 1, row 2 - 1 - 1 = 0; in landscape
        // column 0, row 5 - 1 - 3 = 1.
        const int row = rows - 1 - index / columns;
        Cell(button->rectTransform(), column, row, columns, rows);
        ++index;
        return button;
    };
    OnClick(add("ToolBtn", "标注"), view, [](CameraModelView& v) { v.ShowTool(); });
    engine::Button* ar = add("ARBtn", "AR");
    view->arBtn = engine::Ref<engine::Button>(ar);
    // A bar under the label tells whether AR is on (tinted) or off (white);
    // the button itself keeps its colour, so its label stays readable.
    auto* arState = engine::RectTransform::Create("ARState", ar->rectTransform());
    // Covers the middle 40% of the button's width, 8 units high and 12 units above its lower edge.
    arState->SetAnchors(engine::Vector2(0.3f, 0), engine::Vector2(0.7f, 0));
    arState->SetPivot(engine::Vector2(0.5f, 0));
    arState->SetSizeDelta(engine::Vector2(0, 8));
    arState->SetAnchoredPosition(engine::Vector2(0, 12));
    view->arBtnImg = engine::Ref<engine::Image>(arState->gameObject()->AddComponent<engine::Image>());
    OnClick(ar, view, [](CameraModelView& v) { v.EnableARModel(); });
    OnClick(add("VideoEncodeBtn", "画质"), view, [](CameraModelView& v) { v.ShowVideoEncodeDialog(); });
    OnClick(add("ModelBtn", "模式"), view, [](CameraModelView& v) { v.ShowChangeModelDialog(); });
    OnClick(add("InviteBtn", "邀请"), view, [](CameraModelView& v) { v.Invite(); });
    engine::Button* users = add("UsersBtn", "");
    // Finds the one label that MakeButton put under the button, so the view can later rewrite the
    // counter without searching for it.
    view->userNumText = engine::Ref<engine::Text>(users->GetComponentInChildren<engine::Text>(true));
    view->userNumText->SetText("成员(0)");
    OnClick(users, view, [](CameraModelView& v) { v.ShowUsersDiaglog(); });
    engine::Button* folder = add("FolderBtn", "文件");
    OnClick(folder, view, [](CameraModelView& v) { v.ShowFolder(); });
    auto* badge = engine::RectTransform::Create("ResourceNotify", folder->rectTransform());
    // Centres the badge on the button's upper right corner. As a child of the button it moves with
    // the menu.
    badge->SetAnchors(engine::Vector2(1, 1), engine::Vector2(1, 1));
    badge->SetSizeDelta(engine::Vector2(40, 40));
    badge->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color::red);
    view->resouceNotifyPoint = engine::Ref<engine::GameObject>(badge->gameObject());
    view->resourceNum = engine::Ref<engine::Text>(Label(badge, "0", "ResourceNum"));
    badge->gameObject()->SetActive(false);
    // The capture handler needs two objects, which OnClick does not cover. The target is the
    // folder button of this same layout, while the window is common to both, so each layout has to
    // pass its own.
    engine::Ref<engine::Transform> captureTarget(folder->transform());
    engine::Ref<CameraModelWindow> windowRef(window);
    add("CaptureBtn", "截图")->onClick().AddListener([windowRef, captureTarget] {
        if (windowRef) windowRef->ScreenCapture(captureTarget.get());
    });
    OnClick(add("PickImageBtn", "图片"), view, [](CameraModelView& v) { v.PickImage(); });
    BuildCameraModePanels(layout, view);
    // Over the menu and the bars, hidden until the member button opens it.
    view->userPanel = engine::Ref<engine::GameObject>(BuildMembersPanel(layout));
    return layout->gameObject();
}

ChangeModelDialog* BuildModelDialog(engine::Transform* parent) {
    engine::RectTransform* root = Stretched("ModelDialog", parent);
    root->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0, 0, 0, 0.4f));
    root->gameObject()->AddComponent<engine::CanvasGroup>();
    auto* dialog = root->gameObject()->AddComponent<ChangeModelDialog>();
    // Two components of the same type sit on one object and differ by animationType, so code that
    // wants one of them has to check that field.
    auto* enter = root->gameObject()->AddComponent<AlphaAnimation>();
    enter->animationType = AnimationType::EnterAnimation;
    enter->from = 0.0f;
    enter->to = 1.0f;
    enter->duration = 0.2f;
    auto* exit = root->gameObject()->AddComponent<AlphaAnimation>();
    exit->animationType = AnimationType::ExitAnimation;
    exit->from = 1.0f;
    exit->to = 0.0f;
    exit->duration = 0.2f;

    auto* panel = engine::RectTransform::Create("Panel", root);
    // The buttons keep their 200 by 90 size: the upper pair covers x from -240 to -40 and from 40
    // to 240, and the cancel button y from -145 to -55, all within the panel's half size of 300 by
    // 180.
    panel->SetSizeDelta(engine::Vector2(600, 360));
    panel->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.15f, 0.15f, 0.15f, 0.95f));
    engine::Button* camera = MakeButton("Camera", panel, "摄像头");
    camera->rectTransform()->SetAnchoredPosition(engine::Vector2(-140, 60));
    engine::Button* board = MakeButton("Whiteboard", panel, "白板");
    board->rectTransform()->SetAnchoredPosition(engine::Vector2(140, 60));
    engine::Button* cancel = MakeButton("Cancel", panel, "取消");
    cancel->rectTransform()->SetAnchoredPosition(engine::Vector2(0, -100));
    // Only the cancel button gets its handler here; the two mode buttons are handed to the dialog
    // without one.
    dialog->cameraBtn = engine::Ref<engine::Button>(camera);
    dialog->whitebordBtn = engine::Ref<engine::Button>(board);
    OnClick(cancel, dialog, [](ChangeModelDialog& d) { d.Cancel(); });
    root->gameObject()->SetActive(false);
    return dialog;
}

void BuildZoomSlider(engine::Transform* parent) {
    auto* rect = engine::RectTransform::Create("ZoomSlider", parent);
    rect->SetAnchors(engine::Vector2(0, 0.5f), engine::Vector2(0, 0.5f));
    rect->SetSizeDelta(engine::Vector2(40, 600));
    rect->SetAnchoredPosition(engine::Vector2(60, 0));
    rect->gameObject()->AddComponent<engine::Image>()->SetColor(kPanelColor);
    auto* slider = rect->gameObject()->AddComponent<engine::Slider>();
    slider->SetDirection(engine::Slider::Direction::BottomToTop);
    auto* fill = engine::RectTransform::Create("Fill", rect);
    fill->SetSizeDelta(engine::Vector2(0, 0));
    fill->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.6f));
    slider->SetFillRect(fill);
    auto* handle = engine::RectTransform::Create("Handle", rect);
    handle->SetSizeDelta(engine::Vector2(60, 60));
    handle->gameObject()->AddComponent<engine::Image>();
    slider->SetHandleRect(handle);
    // Starts hidden. No Ref to the slider is stored or returned, so code that shows it has to find
    // it in the tree; keep its name and its place under the root.
    rect->gameObject()->SetActive(false);
}

void BuildCameraModelUI(engine::GameObject& root) {
    engine::RectTransform::Require(&root)->StretchToParent();
    auto* window = root.AddComponent<CameraModelWindow>();

    // Built before the layouts that refer to them, placed above them.
    VideoEncodeDialog* encodeDialog = nullptr;
    // The dialog is optional. When the template is absent, cannot be instantiated or lacks the
    // component, encodeDialog stays null and the layouts are built all the same.
    if (auto encode = engine::Resources::Load("UIPrefab/VideoEncodeDialog")) {
        if (engine::GameObject* go = engine::Instantiate(encode, root.transform())) {
            go->SetActive(false);
            encodeDialog = go->GetComponent<VideoEncodeDialog>();
        }
    }
    ChangeModelDialog* dialog = BuildModelDialog(root.transform());

    engine::GameObject* portrait = BuildCameraLayout("Portrait", false, root.transform(), window, dialog, encodeDialog);
    engine::GameObject* landscape = BuildCameraLayout("Landscape", true, root.transform(), window, dialog, encodeDialog);
    window->protraitRoot = engine::Ref<engine::GameObject>(portrait);
    window->landScapeRoot = engine::Ref<engine::GameObject>(landscape);
    BuildZoomSlider(root.transform());

    // Drawing order: layouts, the zoom slider, then the dialogs on top.
    portrait->transform()->SetAsFirstSibling();
    landscape->transform()->SetSiblingIndex(1);
    if (encodeDialog) encodeDialog->transform()->SetAsLastSibling();
    dialog->transform()->SetAsLastSibling();
}

void BuildShareModelUI(engine::GameObject& root) {
    engine::RectTransform::Require(&root)->StretchToParent();
    auto* window = root.AddComponent<ShareModelWindow>();
    engine::RectTransform* bar = TopStrip("Bar", root.transform(), 120);
    window->myAudioListener = engine::Ref<AudioStateListener>(MakeAudioIndicator(bar));
    engine::Button* capture = RightButton("CaptureBtn", bar, "截图", -280);
    engine::Ref<ShareModelWindow> windowRef(window);
    // Here the capture target is the pressed button itself, as this bar has no folder button.
    engine::Ref<engine::Transform> target(capture->transform());
    capture->onClick().AddListener([windowRef, target] {
        if (windowRef) windowRef->ScreenCapture(target.get());
    });
    OnClick(RightButton("ExitBtn", bar, "退出", -100), window, [](ShareModelWindow& w) { w.Exit(); });
}

}  // namespace

void RegisterModeTemplates() {
    RegisterMemberTemplates();
    // Passes the builder as a function, so no object is created during registration.
    engine::Resources::Register(UIRoot::kCameraModelUI, BuildCameraModelUI);
    engine::Resources::Register(UIRoot::kShareModelUI, BuildShareModelUI);
}

}  // namespace kavrin
