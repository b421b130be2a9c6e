#pragma once
// Small components of content and panels.
//
//   LookAtMainCamera  every frame turns its object to face the main camera.
//   ShowPoint         a marker that pulses (scale |sin t · 0.5| + 0.5) for
//                     `value` seconds, then destroys its object.
//   PlaneFitScreen    every frame puts its object just inside the main
//                     camera's far plane, facing the camera and turned 90°
//                     about its own x axis, scaled so that a plane ten units
//                     wide fills the view there.
//   PlayMech          the animation callbacks of a machine's animation:
//                     OnPlayStart logs "start" and hides playBtn, OnPlayEnd
//                     logs "end" and shows text.
//   ToolComponent     a tap enables the animation player below its object.
//   LoadExamples      LoadExample(level) loads the scene named `level`.
//
// Thread rule: main thread only.

#include <string>

#include "platform/engine/animation_player.h"
#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"

namespace veyla::content {

class LookAtMainCamera : public engine::Component {
  public:
    void Update() override;
};

class ShowPoint : public engine::Component {
  public:
    float value = 1.0f;
    float t = 0.0f;
    void Update() override;
};

class PlaneFitScreen : public engine::Component {
  public:
    void Update() override;
};

class PlayMech : public engine::Component, public engine::AnimationEventReceiver {
  public:
    engine::Ref<engine::GameObject> playBtn;
    engine::Ref<engine::GameObject> text;
    engine::Ref<engine::AnimationPlayer> m_animation;

    void OnPlayStart();
    void OnPlayEnd();

    void Start() override;
    void OnAnimationEvent(const std::string& functionName) override;
};

class ToolComponent : public engine::Component {
  public:
    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::SubscriptionToken m_tap = 0;
};

class LoadExamples : public engine::Component {
  public:
    void LoadExample(const std::string& level);
};

}  // namespace veyla::content
