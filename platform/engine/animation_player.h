#pragma once
// AnimationPlayer: a minimal player of transform animations with events.
//
// An AnimationClip moves objects of the player's hierarchy over time: each
// track names an object by path below the player's object ("" is the object
// itself, "Arm/Hand" a grandchild) and one of its local properties
// (position, Euler angles or scale), with keys interpolated linearly in
// time order and held before the first and after the last key. Events name
// a function and a time: when playing passes that time, every component on
// the player's object that is an AnimationEventReceiver hears
// OnAnimationEvent(functionName), in component order. An event at time 0
// is heard in the first frame of playing, one at the clip's length in its
// last.
//
// Play(name) starts a clip from its beginning (the first clip for an empty
// name) and advances it by the scaled frame time in every Update; a clip
// that does not loop stops at its length (after sampling it there and
// delivering its events), a looping clip wraps. Enabling the player plays
// its first clip when playAutomatically; disabling it stops it.
//
// Thread rule: main thread only. Clips are shared, immutable values.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math/vector3.h"

namespace engine {

struct AnimationKey {
    float time = 0.0f;
    Vector3 value;
};

struct AnimationTrack {
    enum class Property { LocalPosition, LocalEulerAngles, LocalScale };
    std::string path;
    Property property = Property::LocalPosition;
    std::vector<AnimationKey> keys;  // in time order

    // The value at `time`.
    Vector3 Sample(float time) const;
};

struct AnimationEvent {
    float time = 0.0f;
    std::string functionName;
};

struct AnimationClip {
    std::string name;
    float length = 0.0f;
    bool loop = false;
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;
};

class AnimationEventReceiver {
  public:
    virtual ~AnimationEventReceiver() = default;
    virtual void OnAnimationEvent(const std::string& functionName) = 0;
};

class AnimationPlayer : public Component {
  public:
    bool playAutomatically = true;

    void AddClip(std::shared_ptr<const AnimationClip> clip);
    const std::vector<std::shared_ptr<const AnimationClip>>& clips() const { return m_clips; }

    // False when there is no such clip.
    bool Play(const std::string& name = "");
    void Stop();
    bool isPlaying() const { return m_playing != nullptr; }
    // Seconds into the clip playing (within its length).
    float time() const { return m_time; }
    const AnimationClip* playing() const { return m_playing.get(); }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

  private:
    void Sample(float time);
    void Deliver(float from, float to, bool includeFrom);

    std::vector<std::shared_ptr<const AnimationClip>> m_clips;
    std::shared_ptr<const AnimationClip> m_playing;
    float m_time = 0.0f;
    bool m_fresh = false;  // no frame played yet
};

}  // namespace engine
