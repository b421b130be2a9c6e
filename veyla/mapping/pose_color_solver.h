#pragma once
// PoseColorSolver: the pose indicator on screen. It turns the AR tracking
// quality and the localizer's recent successes into a level from 0 to 3,
// shows it as a colour (multiplyColor) or a picture (changeSprite) on its
// image, and fires onPoseFound when the level reaches 2 and onPoseLost
// when it falls to 0 while tracking is lost.
//
// Recent successes: every new success raises the level (at most 3); after
// `secondsToDecayPose` seconds without one it drops by one, and by one more
// after each further such span. The level is capped by the tracking quality
// (0 none, 1 limited, 4 tracking), so limited tracking never finds a pose.
//
// Thread rule: main thread only.

#include <cstdint>
#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/math/color.h"
#include "platform/engine/object.h"

namespace engine {
class Image;
class Sprite;
}  // namespace engine

namespace veyla {

class LocalizerBase;
class VAZidoviroZavezODO;

class PoseColorSolver : public engine::Component {
  public:
    enum class IndicatorMode { multiplyColor = 0, changeSprite = 1 };

    IndicatorMode indicatorMode = IndicatorMode::multiplyColor;
    engine::Color noPose = engine::Color(1, 0, 0, 1), weakPose = engine::Color(1, 0.6f, 0, 1),
                  goodPose = engine::Color(0.6f, 1, 0, 1), excellentPose = engine::Color(0, 1, 0, 1);
    std::shared_ptr<engine::Sprite> noPoseSprite, weakPoseSprite, goodPoseSprite, excellentPoseSprite;
    std::int32_t secondsToDecayPose = 10;
    engine::Signal<> onPoseLost, onPoseFound;

    // The recent-success level for the localizer's success count.
    std::int32_t CurrentResults(std::int32_t successCount);

    bool hasPose() const { return m_HasPose; }
    int level() const { return m_Level; }

    void OnEnable() override;
    void Start() override;
    void Update() override;

  private:
    void Show(int level);

    engine::Ref<engine::Image> m_Image;
    std::int32_t m_PreviousResults = 0;
    std::int32_t m_CurrentResults = 0;
    float m_LatestPoseUpdated = 0;
    int m_TrackingQuality = 0;
    bool m_HasPose = false;
    engine::Ref<VAZidoviroZavezODO> m_Sdk;
    engine::Ref<LocalizerBase> m_Localizer;
    int m_Level = 0;  // the level shown last
};

}  // namespace veyla
