#pragma once
// The share layer of a scene's canvas: the full-screen raw image "mainImage"
// with its MainImage (pivot at its centre), and above it the overlay
// "PointsRoot" that holds the sharer's 2D point markers.
//
// Thread rule: main thread only.

namespace engine {
class Transform;
}

namespace kavrin {

struct ShareStage {
    engine::Transform* mainImage = nullptr;
    engine::Transform* pointsRoot = nullptr;
};

// Adds the layer as the last children of `canvas` (a canvas's transform).
ShareStage AddShareStage(engine::Transform* canvas);

}  // namespace kavrin
