#pragma once
// UIView: the view base of the collaboration UI's windows and dialogs.
//
// A view is a component with a name, a visibility (its scene object being
// active), an enter and an exit animation, and the alpha and interactivity of
// its subtree. It is a mixin rather than a component of its own, so that a
// window can also be the holder of the share view state: the concrete class
// derives a component and this, and names itself in viewComponent().
//
// Show() activates the view's object and plays the enter animation; Hide()
// plays the exit animation and deactivates the object when it ends (at once
// without one), then runs `then`. The animations register themselves with the
// view when they are enabled.
//
// Thread rule: main thread only.

#include <functional>
#include <string>

#include "kavrin/ui/ui_animation.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/canvas_group.h"

namespace kavrin {

class UIView {
public:
    virtual ~UIView() = default;

    // The component that carries this view.
    virtual engine::Component& viewComponent() = 0;
    const engine::Component& viewComponent() const { return const_cast<UIView*>(this)->viewComponent(); }

    // The view's name: its scene object's.
    const std::string& viewName() const { return viewComponent().gameObject()->name(); }
    bool visible() const { return viewComponent().gameObject()->activeSelf(); }

    void Show();
    void Hide(std::function<void()> then = {});

    UIAnimation* enterAnimation() const { return m_enterAnimation.get(); }
    UIAnimation* exitAnimation() const { return m_exitAnimation.get(); }
    void SetEnterAnimation(UIAnimation* animation) { m_enterAnimation = engine::Ref<UIAnimation>(animation); }
    void SetExitAnimation(UIAnimation* animation) { m_exitAnimation = engine::Ref<UIAnimation>(animation); }

    // On the canvas group of the view's object (added when missing).
    float alpha() const;
    void SetAlpha(float alpha);
    void SetInteractable(bool interactable);

    // The view carried by `go` or its nearest parent that carries one.
    static UIView* Of(engine::GameObject* go);

private:
    engine::CanvasGroup* Group();

    engine::Ref<UIAnimation> m_enterAnimation;
    engine::Ref<UIAnimation> m_exitAnimation;
    // Counts hides so that an exit animation finishing after the view was
    // shown again does not hide it.
    uint64_t m_hideGeneration = 0;
};

}  // namespace kavrin
