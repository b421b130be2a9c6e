#pragma once
// The share layer of a scene's canvas: the full-screen raw image "mainImage"
// with its MainImage (pivot at its centre).
//
// The sharer's 2D point markers are not on this canvas: they belong to what
// the sharer's main camera renders, so that they are in the pushed video and
// every member sees them. Each sharer template carries its own points layer
// (AddPointsLayer): a canvas drawn by its main camera just beyond the near
// plane, above everything else the camera shows, holding "PointsRoot".
//
// Thread rule: main thread only.

namespace engine {
class Camera;
class RectTransform;
class Transform;
}  // namespace engine

namespace kavrin {

struct ShareStage {
    engine::Transform* mainImage = nullptr;
};

// Adds the layer as the last children of `canvas` (a canvas's transform).
ShareStage AddShareStage(engine::Transform* canvas);

// Adds "PointsCanvas" under `parent`, rendered by `camera`, with the
// full-screen "PointsRoot" (pivot at its centre) under it; returns
// PointsRoot.
engine::RectTransform* AddPointsLayer(engine::Transform* parent, engine::Camera* camera);

}  // namespace kavrin
