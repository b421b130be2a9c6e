/*
 * Shows the meeting's files as a sliding panel. ShowPanel activates and places the panel, fills it
 * and subscribes to the library; each library update then rebuilds all rows from scratch. Close
 * only starts the slide, and its completion deactivates the object, which in turn ends the
 * subscription through OnDisable.
 */
#include "kavrin/ui/resource_view.h"

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/utils.h"
#include "kavrin/ui/ui_root.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/tween/tween.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"

namespace kavrin {

namespace {

constexpr float kRowSpacing = 130.0f;

}  // namespace

std::shared_ptr<ResourceManager> ResourceView::Library() {
    ChannelManager* manager = ChannelManager::Instance();
    return manager && manager->GetChannelStatus() ? manager->GetChannelStatus()->ResourceManager : nullptr;
}

// A panel sliding out is still active but already counts as closed.
bool ResourceView::isOpen() const { return gameObject()->activeSelf() && !m_closing; }

float ResourceView::PanelWidth() const {
    auto* rect = dynamic_cast<engine::RectTransform*>(transform());
    return rect ? rect->rect().width : 0.0f;
}

void ResourceView::FitToCanvas() {
    auto* rect = dynamic_cast<engine::RectTransform*>(transform());
    engine::Canvas* canvas = gameObject()->transform()->parent()
                                 ? gameObject()->transform()->parent()->gameObject()->GetComponentInParent<engine::Canvas>()
                                 : nullptr;
    auto* canvasRect = canvas ? dynamic_cast<engine::RectTransform*>(canvas->transform()) : nullptr;
    if (!rect || !canvasRect) return;
    const engine::Rect area = canvasRect->rect();
    rect->SetAnchors(engine::Vector2(0.5f, 0.5f), engine::Vector2(0.5f, 0.5f));
    // With both anchors at the centre the size delta is the full size. A canvas of 1080 by 1920
    // gives 1085 by 1925, 2.5 units over each edge with a centred pivot.
    rect->SetSizeDelta(engine::Vector2(area.width + 5.0f, area.height + 5.0f));
}

void ResourceView::ShowPanel() {
    m_closing = false;
    gameObject()->SetActive(true);
    Utils::SetToPortrait();
    // Has to precede the placement below, because PanelWidth() reads the size set here.
    FitToCanvas();
    if (auto* rect = dynamic_cast<engine::RectTransform*>(transform())) {
        // Drops a closing slide still under way; its completion would hide the panel that was just
        // reopened.
        engine::Tween::KillAll(rect);
        rect->SetAnchoredPosition(engine::Vector2(PanelWidth(), 0));
        engine::Tween::AnchorPosX(rect, 0.0f, kSlideSeconds);
    }
    transform()->SetAsLastSibling();
    Rebuild();
    Listen();
    PageStack::Push(this);
}

void ResourceView::Close() {
    // Makes a repeated call harmless, such as a back key press during the slide.
    if (!gameObject()->activeSelf() || m_closing) return;
    m_closing = true;
    auto* rect = dynamic_cast<engine::RectTransform*>(transform());
    engine::Ref<ResourceView> self(this);
    // Shared by both ways out: the end of the slide, or at once when there is no rect to move.
    auto hide = [self] {
        if (!self) return;
        self->gameObject()->SetActive(false);
        self->m_closing = false;
        UIRoot::SetScreenRotationLock(false);
        PageStack::Forget(self.get());
    };
    if (!rect) return hide();
    engine::Tween::KillAll(rect);
    engine::Tween::AnchorPosX(rect, PanelWidth() + 10.0f, kSlideSeconds).OnComplete(hide);
}

void ResourceView::Update() { FitToCanvas(); }

void ResourceView::OnDisable() { StopListening(); }

void ResourceView::OnDestroy() { PageStack::Forget(this); }

void ResourceView::Listen() {
    // ShowPanel may run again while already listening, and the update must not be delivered twice.
    StopListening();
    std::shared_ptr<ResourceManager> library = Library();
    if (!library) return;
    m_library = library;
    engine::Ref<ResourceView> self(this);
    m_listener = library->AddResourcesUpdated([self] {
        if (self) self->Rebuild();
    });
}

void ResourceView::StopListening() {
    // Unsubscribes from the library that was subscribed to, which may differ from the current
    // Library(). If it no longer exists, there is nothing to remove.
    if (auto library = m_library.lock(); library && m_listener) library->RemoveResourcesUpdated(m_listener);
    m_listener = 0;
    m_library.reset();
}

void ResourceView::Rebuild() {
    for (auto& row : rows) {
        if (row) engine::DestroyImmediate(row->gameObject());
    }
    // Cleared before the checks below, so without a library the panel ends up empty.
    rows.clear();
    std::shared_ptr<ResourceManager> library = Library();
    auto row = engine::Resources::Load(FileList::kTemplate);
    if (!library || !content || !row) return;
    float y = 0;
    for (const File& file : library->Resources()) {
        engine::GameObject* go = engine::Instantiate(row, content.get());
        FileList* list = go ? go->GetComponent<FileList>() : nullptr;
        // A skipped row leaves no gap, as y advances only for rows that are kept: 0, -130, -260.
        if (!list) continue;
        go->transform()->SetLocalScale(engine::Vector3(1, 1, 1));
        if (auto* rect = dynamic_cast<engine::RectTransform*>(go->transform())) rect->SetAnchoredPosition(engine::Vector2(0, y));
        y -= kRowSpacing;
        list->SetFile(library, file);
        rows.emplace_back(list);
    }
}

}  // namespace kavrin
