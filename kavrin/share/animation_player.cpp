/*
 * Derives each frame's rotation from the one saved on enabling, so rounding does not build up and
 * an interrupted turn can be undone.
 */
#include "kavrin/share/animation_player.h"

#include <algorithm>

#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace kavrin {

void AnimationPlayer::OnEnable() {
    m_playing = true;
    m_elapsed = 0.0f;
    m_start = transform()->localRotation();
}

void AnimationPlayer::Update() {
    if (!m_playing) return;
    m_elapsed += static_cast<float>(engine::Time::deltaTime());
    // A duration of zero or less ends at the first update instead of dividing by it.
    const float t = duration > 0.0f ? std::min(m_elapsed / duration, 1.0f) : 1.0f;
    if (t >= 1.0f) {
        transform()->SetLocalRotation(m_start);
        m_playing = false;
        SetEnabled(false);
        return;
    }
    transform()->SetLocalRotation(m_start * engine::Quaternion::Euler(0.0f, 360.0f * t, 0.0f));
}

void AnimationPlayer::OnDisable() {
    if (m_playing) transform()->SetLocalRotation(m_start);
    m_playing = false;
}

}  // namespace kavrin
