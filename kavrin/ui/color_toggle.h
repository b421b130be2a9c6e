#pragma once
// ColorToggle: one stroke colour choice of the annotation tool panel.
//
// When enabled its image `line` takes the colour Config::LineColors gives for
// `lineColor`, the toggle is on exactly when the share view state's line
// colour is its own, and turning it on sets the state's LineColor to it.
// When disabled every listener of its toggle is removed.
//
// Thread rule: main thread only.

#include "kavrin/core/mark_types.h"
#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/toggle.h"

namespace kavrin {

class ColorToggle : public engine::Component {
public:
    kavrin::LineColor lineColor = kavrin::LineColor::Color1;
    engine::Ref<engine::Image> line;
    engine::Ref<engine::Toggle> toggle;

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    engine::Ref<engine::Component> m_cameraView;  // the camera-mode window
};

}  // namespace kavrin
