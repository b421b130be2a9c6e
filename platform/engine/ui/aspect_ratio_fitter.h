#pragma once
// AspectRatioFitter: keeps its RectTransform at an aspect ratio (width /
// height).
//
// Modes: WidthControlsHeight (height = width / ratio), HeightControlsWidth
// (width = height × ratio), FitInParent (the largest rectangle of that
// ratio inside the parent, centred), EnvelopeParent (the smallest one
// covering the parent, centred); None leaves the rectangle alone. The two
// parent modes set the anchors to stretch and the anchored position to zero.
//
// Applied when a setting changes, when enabled, and whenever the canvases
// lay out (so parent size changes are followed). A ratio of zero or below
// is refused.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace engine {

class RectTransform;

class AspectRatioFitter : public Component {
public:
    enum class AspectMode {
        None = 0,
        WidthControlsHeight = 1,
        HeightControlsWidth = 2,
        FitInParent = 3,
        EnvelopeParent = 4,
    };

    AspectMode aspectMode() const { return m_mode; }
    void SetAspectMode(AspectMode mode);
    float aspectRatio() const { return m_ratio; }
    void SetAspectRatio(float ratio);

    void Apply();

    void Awake() override;
    void OnEnable() override;

private:
    AspectMode m_mode = AspectMode::None;
    float m_ratio = 1.0f;
};

}  // namespace engine
