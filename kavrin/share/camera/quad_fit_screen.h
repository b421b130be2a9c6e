#pragma once
// QuadFitScreen: keeps a quad (the frozen-view surface) covering the whole
// view of a camera, just in front of its far plane, so whatever it shows
// fills the picture behind everything else.
//
// When enabled it takes the main camera (`quadCam`) and fits the quad; it
// refits whenever the screen size changes. Orthographic cameras: scale
// (2 × size × aspect, 2 × size, 0.1) at depth far − 1. Perspective cameras:
// at depth d = far − 0.15, height 2 × d × tan(fov / 2), width = height ×
// screen width / screen height, scale (width, height, 1). The quad faces the
// camera. At start the mesh's texture coordinates are turned about
// (0.5, 0.5) by `rotatespeed` degrees (times the frame time with
// `switchfun`); the mesh is copied first, so a shared mesh stays as it was.
//
// The quad is expected to be a unit quad in its XY plane (a MeshFilter on
// the same object). Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/object.h"

namespace engine {
class Camera;
}

namespace kavrin {

class QuadFitScreen : public engine::Component {
public:
    engine::Ref<engine::Camera> quadCam;
    float height = 0.0f;  // world units
    float width = 0.0f;
    float screenWidth = 0.0f;  // the screen size of the last fit
    float screenHeight = 0.0f;
    float rotatespeed = 0.0f;  // degrees
    bool switchfun = false;

    // Fits the quad to quadCam's view now.
    void Fit();

    void OnEnable() override;
    void Start() override;
    void Update() override;
};

}  // namespace kavrin
