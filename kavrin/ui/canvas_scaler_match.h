#pragma once
// CanvasScalerMatch: keeps the canvas scaler's reference resolution to the
// screen's orientation.
//
// When created and every frame: a screen narrower than high takes the
// reference (750, 1624) (`portraitReference`), a wider one (1624, 750)
// (`lanscapeReference`); both match the width. A square screen leaves the
// scaler as it is. The scaler is the one on the same object unless set; it
// should scale with the screen size for the reference to count.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/canvas_scaler.h"

namespace kavrin {

class CanvasScalerMatch : public engine::Component {
public:
    engine::Ref<engine::CanvasScaler> canvasScaler;
    engine::Vector2 lanscapeReference{1624.0f, 750.0f};
    engine::Vector2 portraitReference{750.0f, 1624.0f};

    void Match();

protected:
    void Awake() override { Match(); }
    void Update() override { Match(); }
};

}  // namespace kavrin
