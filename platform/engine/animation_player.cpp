/*
 * Plays one clip at a time on a hierarchy of transforms. Play just records the clip at time 0;
 * each Update then advances the time, writes the sampled tracks to their target transforms and
 * sends the events passed on the way to the receivers on the player's object. Receivers may call
 * Play or Stop from inside an event, so after each delivery Update checks that its clip is still
 * the current one.
 */
#include "platform/engine/animation_player.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"

namespace engine {

Vector3 AnimationTrack::Sample(float time) const {
    if (keys.empty()) return Vector3::zero;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // The returns above leave a time strictly between the first and the last key, so the key found
    // has one before it. With keys at 0 and 1 s holding y 0 and 2, time 0.25 gives f 0.25 and y
    // 0.5.
    auto next = std::upper_bound(keys.begin(), keys.end(), time,
                                 [](float t, const AnimationKey& k) { return t < k.time; });
    auto prev = next - 1;
    const float span = next->time - prev->time;
    const float f = span > 0 ? (time - prev->time) / span : 1.0f;
    return Vector3::LerpUnclamped(prev->value, next->value, f);
}

void AnimationPlayer::AddClip(std::shared_ptr<const AnimationClip> clip) {
    if (clip) m_clips.push_back(std::move(clip));
}

// An unknown name leaves the current clip playing. Among clips of the same name the first added
// wins.
bool AnimationPlayer::Play(const std::string& name) {
    std::shared_ptr<const AnimationClip> found;
    for (const auto& c : m_clips) {
        if (name.empty() || c->name == name) {
            found = c;
            break;
        }
    }
    if (!found) return false;
    m_playing = std::move(found);
    m_time = 0.0f;
    m_fresh = true;
    return true;
}

void AnimationPlayer::Stop() {
    m_playing.reset();
    m_time = 0.0f;
    m_fresh = false;
}

void AnimationPlayer::OnEnable() {
    if (playAutomatically && !m_clips.empty()) Play();
}

void AnimationPlayer::OnDisable() { Stop(); }

void AnimationPlayer::Update() {
    if (!m_playing) return;
    // Hold the clip: a receiver may stop or replace it while hearing events.
    const std::shared_ptr<const AnimationClip> clip = m_playing;
    const float length = std::max(0.0f, clip->length);
    // The first frame stays at time 0 whatever its frame time, and includes events at exactly 0.
    if (m_fresh) {
        m_fresh = false;
        Sample(0.0f);
        Deliver(0.0f, 0.0f, true);
        if (m_playing != clip) return;
        if (length <= 0.0f && !clip->loop) {
            Stop();
        }
        return;
    }
    const float from = m_time;
    float to = from + static_cast<float>(Time::deltaTime());
    if (to >= length && !clip->loop) {
        Sample(length);
        Deliver(from, length, false);
        if (m_playing == clip) Stop();
        return;
    }
    if (clip->loop && length > 0.0f && to >= length) {
        // With length 1, from 0.9 and a step of 0.2, events in (0.9, 1] are sent first; then the
        // time wraps to 0.1 and those in [0, 0.1] follow.
        Deliver(from, length, false);
        if (m_playing != clip) return;
        to = std::fmod(to, length);
        Deliver(0.0f, to, true);
    } else {
        Deliver(from, to, false);
    }
    // Sample reads m_playing, which is null once a receiver has called Stop.
    if (m_playing != clip) return;
    m_time = to;
    Sample(to);
}

void AnimationPlayer::Sample(float time) {
    for (const AnimationTrack& track : m_playing->tracks) {
        Transform* target = track.path.empty() ? transform() : transform()->Find(track.path);
        if (target == nullptr) continue;
        const Vector3 v = track.Sample(time);
        switch (track.property) {
            case AnimationTrack::Property::LocalPosition: target->SetLocalPosition(v); break;
            case AnimationTrack::Property::LocalEulerAngles: target->SetLocalEulerAngles(v); break;
            case AnimationTrack::Property::LocalScale: target->SetLocalScale(v); break;
        }
    }
}

void AnimationPlayer::Deliver(float from, float to, bool includeFrom) {
    const std::shared_ptr<const AnimationClip> clip = m_playing;
    for (const AnimationEvent& e : clip->events) {
        // The start is normally left out because the frame before already delivered it; an event
        // on a frame boundary would otherwise be heard twice.
        const bool passed = includeFrom ? (e.time >= from && e.time <= to) : (e.time > from && e.time <= to);
        if (!passed) continue;
        for (const auto& c : gameObject()->components()) {
            if (auto* receiver = dynamic_cast<AnimationEventReceiver*>(c.get())) receiver->OnAnimationEvent(e.functionName);
        }
    }
}

}  // namespace engine
