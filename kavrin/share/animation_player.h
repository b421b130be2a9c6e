#pragma once
// AnimationPlayer: the animation of a mark model, played while enabled.
//
// Mark templates carry it disabled on a child; ToolComponent::On_Tap enables
// it. Each time it is enabled it plays once from the start: the object turns
// one full turn about its local up axis over `duration` seconds, then the
// player disables itself and the object is back at its starting rotation.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/quaternion.h"

namespace kavrin {

class AnimationPlayer : public engine::Component {
public:
    float duration = 1.0f;

    bool playing() const { return enabled() && m_playing; }

protected:
    void OnEnable() override;
    void Update() override;
    void OnDisable() override;

private:
    bool m_playing = false;
    float m_elapsed = 0.0f;
    engine::Quaternion m_start;
};

}  // namespace kavrin
