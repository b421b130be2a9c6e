/*
 * Combines the group settings that apply to an object by one shared walk up its parents. Each
 * static query hands ForEachGroup a callback that folds a group's value into a local result and
 * returns whether to go on. With no enabled group on the path the answers are 1, true and true.
 */
#include "platform/engine/ui/canvas_group.h"

#include "platform/engine/game_object.h"
#include "platform/engine/math/mathf.h"

namespace engine {
namespace {

// Calls fn(group) for each counting group from `go` up; fn returns false to
// stop.
template <typename Fn>
void ForEachGroup(const GameObject* go, Fn fn) {
    for (const GameObject* o = go; o; o = o->parent()) {
        bool stop = false;
        for (CanvasGroup* g : o->GetComponents<CanvasGroup>()) {
            if (!g->enabled()) continue;
            if (!fn(*g)) return;
            // Takes effect after the inner loop, so other groups on this same object still count.
            if (g->ignoreParentGroups()) stop = true;
        }
        if (stop) return;
    }
}

}  // namespace

void CanvasGroup::SetAlpha(float alpha) { m_alpha = Mathf::Clamp01(alpha); }

float CanvasGroup::EffectiveAlpha(const GameObject* go) {
    float a = 1.0f;
    ForEachGroup(go, [&](const CanvasGroup& g) {
        a *= g.alpha();
        return true;
    });
    return a;
}

bool CanvasGroup::AllowsInteraction(const GameObject* go) {
    bool ok = true;
    ForEachGroup(go, [&](const CanvasGroup& g) {
        // Overwriting is enough: the walk ends at the first false.
        ok = g.interactable();
        return ok;
    });
    return ok;
}

bool CanvasGroup::AllowsRaycasts(const GameObject* go) {
    bool ok = true;
    ForEachGroup(go, [&](const CanvasGroup& g) {
        ok = g.blocksRaycasts();
        return ok;
    });
    return ok;
}

}  // namespace engine
