/*
 * Builds the file row and the library panel in code and connects the meeting's library to the rest
 * of the program. RegisterFileLibrary has to run before a row is loaded by its template name or a
 * channel status brings resources. Both links ask for the library at each call instead of keeping
 * it, so they follow whichever library ResourceView gives at that time.
 */
#include "kavrin/ui/file_library.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/messaging/messaging_links.h"
#include "kavrin/ui/file_list.h"
#include "kavrin/ui/resource_view.h"
#include "kavrin/ui/ui_hooks.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/button.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace kavrin {
namespace {

// Labels take no raycasts, so a tap on the text reaches the button behind it.
engine::Text* Text(engine::RectTransform* rect, int size) {
    auto* text = rect->gameObject()->AddComponent<engine::Text>();
    text->SetFontSize(size);
    text->SetRaycastTarget(false);
    return text;
}

// Both anchors sit on one point, so the box keeps its size whatever the parent's, and `position`
// is the offset from that point. The row's "Loading" mark, for example, has anchor (1, 0.5) and
// position (-60, 0): 60 units in from the right edge, at half height.
engine::RectTransform* Box(const char* name, engine::Transform* parent, engine::Vector2 anchor,
                           engine::Vector2 position, engine::Vector2 size) {
    auto* rect = engine::RectTransform::Create(name, parent);
    rect->SetAnchors(anchor, anchor);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(position);
    return rect;
}

// Fills an empty object as a row and hands its parts to FileList, which works through these
// references rather than by child name.
void BuildRow(engine::GameObject& root) {
    auto* rect = engine::RectTransform::Require(&root);
    // Anchored along the parent's top edge: the size (0, 120) means as wide as the parent and 120
    // high.
    rect->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    rect->SetPivot(engine::Vector2(0.5f, 1));
    rect->SetSizeDelta(engine::Vector2(0, 120));
    root.AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.06f));
    auto* row = root.AddComponent<FileList>();
    // The listener holds a reference and tests it, so a click does nothing once the row is gone.
    engine::Ref<FileList> ref(row);
    root.AddComponent<engine::Button>()->onClick().AddListener([ref] {
        if (ref) ref->ShowResouceClick();
    });
    auto* icon = Box("Icon", rect, engine::Vector2(0, 0.5f), engine::Vector2(70, 0), engine::Vector2(80, 80));
    auto* image = icon->gameObject()->AddComponent<engine::Image>();
    image->SetRaycastTarget(false);
    row->icon = engine::Ref<engine::Image>(image);
    auto* title = Box("Title", rect, engine::Vector2(0, 1), engine::Vector2(400, -30), engine::Vector2(500, 40));
    row->title = engine::Ref<engine::Text>(Text(title, 22));
    auto* name = Box("Name", rect, engine::Vector2(0, 0), engine::Vector2(400, 40), engine::Vector2(500, 50));
    row->fileName = engine::Ref<engine::Text>(Text(name, 28));
    auto* mark = Box("Loading", rect, engine::Vector2(1, 0.5f), engine::Vector2(-60, 0), engine::Vector2(50, 50));
    mark->gameObject()->AddComponent<engine::Image>()->SetRaycastTarget(false);
    row->loading = engine::Ref<engine::GameObject>(mark->gameObject());
}

// May be null; both callers test it and then ignore the resources or count 0 files.
std::shared_ptr<ResourceManager> MeetingLibrary() { return ResourceView::Library(); }

}  // namespace

void RegisterFileLibrary() {
    engine::Resources::Register(FileList::kTemplate, BuildRow);
    MessagingLinks::mergeResources = [](const std::string& json) {
        // With no library the resources are dropped here, not kept for later; the result of the
        // merge is not needed.
        if (auto library = MeetingLibrary()) (void)library->UpdateResourcesJson(json);
    };
    UiLinks::meetingFileCount = []() -> size_t {
        auto library = MeetingLibrary();
        return library ? library->Resources().size() : 0;
    };
}

// Builds the panel from the outside in and hides it last, when the close button and `content` are
// already set. The caller gets the view and places it where it is needed.
ResourceView* BuildResourcePanel(engine::Transform* parent) {
    auto* panel = engine::RectTransform::Create("ResourcePanel", parent);
    panel->SetSizeDelta(engine::Vector2(750, 1624));
    panel->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(0.12f, 0.12f, 0.12f, 1));
    auto* view = panel->gameObject()->AddComponent<ResourceView>();
    auto* top = engine::RectTransform::Create("Top", panel);
    top->SetAnchors(engine::Vector2(0, 1), engine::Vector2(1, 1));
    top->SetPivot(engine::Vector2(0.5f, 1));
    top->SetSizeDelta(engine::Vector2(0, 120));
    auto* title = engine::RectTransform::Create("Title", top);
    title->StretchToParent();
    Text(title, 32)->SetText("资料库");
    auto* close = Box("CloseBtn", top, engine::Vector2(0, 0.5f), engine::Vector2(90, 0), engine::Vector2(140, 80));
    close->gameObject()->AddComponent<engine::Image>()->SetColor(engine::Color(1, 1, 1, 0.15f));
    engine::Ref<ResourceView> ref(view);
    close->gameObject()->AddComponent<engine::Button>()->onClick().AddListener([ref] {
        if (ref) ref->Close();
    });
    auto* label = engine::RectTransform::Create("Text", close);
    label->StretchToParent();
    Text(label, 28)->SetText("返回");
    auto* content = engine::RectTransform::Create("Content", panel);
    content->StretchToParent();
    // Stretched, the content is as high as the panel. Taking 140 off leaves a gap of 70 at each
    // end, and moving it down by 70 puts the whole gap at the top: the bar's 120 and 20 of space.
    content->SetSizeDelta(engine::Vector2(0, -140));
    content->SetAnchoredPosition(engine::Vector2(0, -70));
    view->content = engine::Ref<engine::Transform>(content);
    panel->gameObject()->SetActive(false);
    return view;
}

}  // namespace kavrin
