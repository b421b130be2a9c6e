#include "platform/sim/camera_model.h"

#include <cmath>
#include <numbers>

namespace platform::sim {

CameraModel CameraModel::FromHorizontalFov(int width, int height, double horizontalFovDegrees) {
    CameraModel c;
    c.width = width;
    c.height = height;
    c.fx = c.fy = (width / 2.0) / std::tan(horizontalFovDegrees * std::numbers::pi / 360.0);
    c.ox = (width - 1) / 2.0;
    c.oy = (height - 1) / 2.0;
    return c;
}

double CameraModel::horizontalFovDegrees() const {
    return 2 * std::atan((width / 2.0) / fx) * 180.0 / std::numbers::pi;
}

double CameraModel::verticalFovDegrees() const {
    return 2 * std::atan((height / 2.0) / fy) * 180.0 / std::numbers::pi;
}

engine::Matrix4x4 CameraModel::ProjectionMatrix(float nearClip, float farClip) const {
    // View space (X, Y, −Z); clip w = Z. A camera point lands on the target
    // pixel x = ox + 0.5 + fx·X/Z (the centre of column c is c + 0.5) and
    // y = height − 0.5 − oy + fy·Y/Z from the bottom.
    const double w = width, h = height;
    engine::Matrix4x4 p = engine::Matrix4x4::zero;
    p(0, 0) = static_cast<float>(2 * fx / w);
    p(0, 2) = static_cast<float>(1 - 2 * (ox + 0.5) / w);
    p(1, 1) = static_cast<float>(2 * fy / h);
    p(1, 2) = static_cast<float>(1 - 2 * (h - 0.5 - oy) / h);
    p(2, 2) = -(farClip + nearClip) / (farClip - nearClip);
    p(2, 3) = -2 * farClip * nearClip / (farClip - nearClip);
    p(3, 2) = -1;
    return p;
}

std::optional<engine::Vector2> CameraModel::Project(const engine::Vector3& q) const {
    if (!(q.z > 1e-6f))
        return std::nullopt;
    return engine::Vector2(static_cast<float>(ox + fx * q.x / q.z),
                           static_cast<float>(oy - fy * q.y / q.z));
}

engine::Vector3 CameraModel::Unproject(double column, double row) const {
    return {static_cast<float>((column - ox) / fx), static_cast<float>((oy - row) / fy), 1.0f};
}

}  // namespace platform::sim
