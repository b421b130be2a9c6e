#pragma once
// DrawLine: an open stroke of the sharer — its line renderer, its points in
// world space, and the viewport depth the whole stroke lies at (+infinity
// until its first point).
//
// Plain record; the renderer is referred to weakly and turns null when the
// line is destroyed (undo, clear, the placed-object cap).

#include <limits>
#include <vector>

#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/render/line_renderer.h"

namespace kavrin {

struct DrawLine {
    engine::Ref<engine::LineRenderer> Line;
    std::vector<engine::Vector3> Points;
    float LineTempZ = std::numeric_limits<float>::infinity();
};

}  // namespace kavrin
