#pragma once
// The animations of the collaboration UI's views.
//
// IAnimation is what a view plays when it appears or goes: OnStart and OnEnd
// set the callbacks of the next plays (each replaces the one set before),
// Play runs the animation. UIAnimation is the base of the animation
// components; its type says which part it plays for its view.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>

#include "platform/engine/component.h"

namespace kavrin {

class IAnimation {
public:
    virtual ~IAnimation() = default;
    virtual void OnStart(std::function<void()> callback) = 0;
    virtual void OnEnd(std::function<void()> callback) = 0;
    virtual void Play() = 0;
};

enum class AnimationType : int32_t {
    EnterAnimation = 0,
    ExitAnimation = 1,
    ActivationAnimation = 2,
    PassivationAnimation = 3,
};

class UIAnimation : public engine::Component, public IAnimation {
public:
    AnimationType animationType = AnimationType::EnterAnimation;

    void OnStart(std::function<void()> callback) override { m_onStart = std::move(callback); }
    void OnEnd(std::function<void()> callback) override { m_onEnd = std::move(callback); }

protected:
    // Derived animations call these when their motion starts and ends. The
    // callback may destroy or deactivate the animation's object.
    void RaiseStart();
    void RaiseEnd();

private:
    std::function<void()> m_onStart;
    std::function<void()> m_onEnd;
};

}  // namespace kavrin
