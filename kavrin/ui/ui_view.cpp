/*
 * Toggles a view's scene object around its optional animations and reaches alpha and interactivity
 * through a canvas group. Show and Hide advance the same counter, so the end of an exit animation
 * takes effect only when neither was called since.
 */
#include "kavrin/ui/ui_view.h"

namespace kavrin {

void UIView::Show() {
    ++m_hideGeneration;
    viewComponent().gameObject()->SetActive(true);
    if (UIAnimation* enter = enterAnimation(); enter && enter->isActiveAndEnabled()) enter->Play();
}

// If a later call overtakes this one, `then` is dropped with it: Hide takes generation 5, Show
// makes it 6, and the callback sees 5 != 6 and returns.
void UIView::Hide(std::function<void()> then) {
    engine::GameObject* go = viewComponent().gameObject();
    const uint64_t generation = ++m_hideGeneration;
    UIAnimation* exit = exitAnimation();
    if (!go->activeInHierarchy() || !exit || !exit->isActiveAndEnabled()) {
        go->SetActive(false);
        if (then) then();
        return;
    }
    engine::Ref<engine::Component> self(&viewComponent());
    // `self` is tested before m_hideGeneration is read through `this`, because the view may be
    // gone when the animation ends.
    exit->OnEnd([this, self, generation, then = std::move(then)] {
        if (!self || generation != m_hideGeneration) return;
        self->gameObject()->SetActive(false);
        if (then) then();
    });
    exit->Play();
}

float UIView::alpha() const {
    auto* group = viewComponent().gameObject()->GetComponent<engine::CanvasGroup>();
    return group ? group->alpha() : 1.0f;
}

void UIView::SetAlpha(float alpha) { Group()->SetAlpha(alpha); }

void UIView::SetInteractable(bool interactable) { Group()->SetInteractable(interactable); }

engine::CanvasGroup* UIView::Group() {
    engine::GameObject* go = viewComponent().gameObject();
    auto* group = go->GetComponent<engine::CanvasGroup>();
    return group ? group : go->AddComponent<engine::CanvasGroup>();
}

UIView* UIView::Of(engine::GameObject* go) {
    for (engine::GameObject* o = go; o; o = o->parent()) {
        for (const auto& c : o->components()) {
            if (auto* view = dynamic_cast<UIView*>(c.get())) return view;
        }
    }
    return nullptr;
}

}  // namespace kavrin
