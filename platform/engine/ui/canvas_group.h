#pragma once
// CanvasGroup: alpha, interactivity and ray-cast blocking for a whole UI
// subtree.
//
// The groups on an element's object and its parents combine: the effective
// alpha is the product of their alphas, the subtree is interactable only when
// every group is, and it takes pointer events only when every group blocks
// ray casts. A group with ignoreParentGroups stops the walk: groups above it
// do not count. Disabled groups do not count.
//
// Defaults: alpha 1, interactable, blocks ray casts, does not ignore parents.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace engine {

class GameObject;

class CanvasGroup : public Component {
public:
    float alpha() const { return m_alpha; }
    // Clamped to 0 … 1.
    void SetAlpha(float alpha);
    bool interactable() const { return m_interactable; }
    void SetInteractable(bool on) { m_interactable = on; }
    bool blocksRaycasts() const { return m_blocksRaycasts; }
    void SetBlocksRaycasts(bool on) { m_blocksRaycasts = on; }
    bool ignoreParentGroups() const { return m_ignoreParentGroups; }
    void SetIgnoreParentGroups(bool on) { m_ignoreParentGroups = on; }

    // The combined values for an element on `go` (see the top of this file).
    static float EffectiveAlpha(const GameObject* go);
    static bool AllowsInteraction(const GameObject* go);
    static bool AllowsRaycasts(const GameObject* go);

private:
    float m_alpha = 1.0f;
    bool m_interactable = true;
    bool m_blocksRaycasts = true;
    bool m_ignoreParentGroups = false;
};

}  // namespace engine
