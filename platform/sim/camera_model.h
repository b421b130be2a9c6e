#pragma once
// CameraModel: a pinhole camera's image size and intrinsics.
//
// Image convention (that of the localization library and of camera images
// everywhere in this system): pixels with row 0 at the TOP of the picture,
// pixel centres at integer coordinates, (fx, fy, ox, oy) in pixels of this
// image. The camera frame is the engine's: x right, y up, looking along +z.
// A camera-frame point (X, Y, Z), Z > 0, is seen at column ox + fx·X/Z and
// row oy − fy·Y/Z.
//
// A plain value type.

#include <array>
#include <optional>

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace platform::sim {

struct CameraModel {
    int width = 640;
    int height = 480;
    double fx = 500, fy = 500;
    double ox = 319.5, oy = 239.5;

    // Square pixels, principal point at the image centre.
    static CameraModel FromHorizontalFov(int width, int height, double horizontalFovDegrees);

    std::array<float, 4> intrinsics() const {
        return {static_cast<float>(fx), static_cast<float>(fy), static_cast<float>(ox),
                static_cast<float>(oy)};
    }
    double horizontalFovDegrees() const;
    double verticalFovDegrees() const;

    // The projection that renders exactly this image with an engine camera
    // (matrix4x4.h conventions: applied to the camera's worldToCameraMatrix,
    // whose view space looks down −z), into a width × height target whose
    // row 0 is the image's bottom row.
    engine::Matrix4x4 ProjectionMatrix(float nearClip, float farClip) const;

    // Image coordinates (column, row from the top) of a camera-frame point,
    // or nothing behind the camera.
    std::optional<engine::Vector2> Project(const engine::Vector3& cameraPoint) const;
    // The camera-frame direction (z = 1) through image coordinates.
    engine::Vector3 Unproject(double column, double row) const;
    bool Contains(const engine::Vector2& imagePoint) const {
        return imagePoint.x >= -0.5f && imagePoint.y >= -0.5f && imagePoint.x < width - 0.5f &&
               imagePoint.y < height - 0.5f;
    }
};

}  // namespace platform::sim
