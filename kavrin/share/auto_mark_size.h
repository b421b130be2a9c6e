#pragma once
// AutoMarkSize: keeps a placed mark or line readable at any distance from
// the sharer's camera. Every frame, with d the distance to the main camera
// (of a line's first point, or of the mark's own position) clamped to
// [minDistance, maxDistancec] and t = d / (maxDistancec − minDistance)
// limited to [0, 1]: a line's width becomes lineMinWidth + t × (lineMaxWidth −
// lineMinWidth), a mark's scale markMinScale + t × (markMaxScale −
// markMinScale) on all three axes. (t is d / 2.3 with the defaults, not
// (d − 0.2) / 2.3: 0.087 at 0.2 m, 1 from 2.3 m on.)
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/render/line_renderer.h"

namespace kavrin {

class AutoMarkSize : public engine::Component {
public:
    // The line renderer on the same object, found when the component wakes;
    // none for a mark.
    engine::Ref<engine::LineRenderer> line;
    float markMinScale = 0.3f;
    float markMaxScale = 2.0f;
    float minDistance = 0.2f;
    float maxDistancec = 2.5f;
    float lineMinWidth = 0.0005f;
    float lineMaxWidth = 0.02f;

    // The interpolation factor for a distance.
    float Factor(float distance) const;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kavrin
