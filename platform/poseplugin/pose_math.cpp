/*
 * Converts between quaternions, rotation matrices and the two camera conventions, and projects map
 * points to pixels. Rotations are stored as quaternions but combined as matrices, so the other
 * conversions go through QuatToMatrix or end in MatrixToQuat. ProjectPoint takes the extrinsics
 * that ToCvExtrinsics makes and flips the map point itself, so callers pass engine coordinates.
 */
#include "platform/poseplugin/pose_math.h"

#include <algorithm>
#include <cmath>

namespace platform::poseplugin {

namespace {
const cv::Matx33d kFlipY(1, 0, 0, 0, -1, 0, 0, 0, 1);
}

cv::Matx33d QuatToMatrix(const Quat& in) {
    const double n = std::sqrt(in.x * in.x + in.y * in.y + in.z * in.z + in.w * in.w);
    // The negated test also catches NaN, which would otherwise spread through the whole matrix.
    if (!(n > 0) || !std::isfinite(n))
        return cv::Matx33d::eye();
    const double x = in.x / n, y = in.y / n, z = in.z / n, w = in.w / n;
    return cv::Matx33d(1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w),
                       2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                       2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y));
}

Quat MatrixToQuat(const cv::Matx33d& m) {
    // Shepperd's method: pick the largest diagonal term for stability.
    Quat q;
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    // Here s = 4w and is above 2, so the divisions are stable. A half turn about y has diagonal
    // (-1, 1, -1) and trace -1; it takes the m(1, 1) branch, where s = 4 and y = 1.
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q.w = 0.25 * s;
        q.x = (m(2, 1) - m(1, 2)) / s;
        q.y = (m(0, 2) - m(2, 0)) / s;
        q.z = (m(1, 0) - m(0, 1)) / s;
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
        const double s = std::sqrt(1.0 + m(0, 0) - m(1, 1) - m(2, 2)) * 2;
        q.w = (m(2, 1) - m(1, 2)) / s;
        q.x = 0.25 * s;
        q.y = (m(0, 1) + m(1, 0)) / s;
        q.z = (m(0, 2) + m(2, 0)) / s;
    } else if (m(1, 1) > m(2, 2)) {
        const double s = std::sqrt(1.0 + m(1, 1) - m(0, 0) - m(2, 2)) * 2;
        q.w = (m(0, 2) - m(2, 0)) / s;
        q.x = (m(0, 1) + m(1, 0)) / s;
        q.y = 0.25 * s;
        q.z = (m(1, 2) + m(2, 1)) / s;
    } else {
        const double s = std::sqrt(1.0 + m(2, 2) - m(0, 0) - m(1, 1)) * 2;
        q.w = (m(1, 0) - m(0, 1)) / s;
        q.x = (m(0, 2) + m(2, 0)) / s;
        q.y = (m(1, 2) + m(2, 1)) / s;
        q.z = 0.25 * s;
    }
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    const double sign = q.w < 0 ? -1.0 : 1.0;
    return {sign * q.x / n, sign * q.y / n, sign * q.z / n, sign * q.w / n};
}

Quat LookRotation(const cv::Vec3d& forward, const cv::Vec3d& up) {
    const cv::Vec3d z = cv::normalize(forward);
    cv::Vec3d x = up.cross(z);
    // Forward is parallel to up, so the cross product gives no right axis. Looking along (0, 1, 0)
    // with the default up, the substitute yields x = (-1, 0, 0).
    if (cv::norm(x) < 1e-9)
        x = cv::Vec3d(0, 0, 1).cross(z);
    x = cv::normalize(x);
    const cv::Vec3d y = z.cross(x);
    return MatrixToQuat(cv::Matx33d(x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]));
}

double RotationAngleDegrees(const Quat& a, const Quat& b) {
    const cv::Matx33d rel = QuatToMatrix(a).t() * QuatToMatrix(b);
    // A rotation's trace is 1 + 2·cos(angle), so 90° gives c = 0. Rounding can push c just past
    // ±1, where acos returns NaN.
    const double c = std::clamp((rel(0, 0) + rel(1, 1) + rel(2, 2) - 1) / 2, -1.0, 1.0);
    return std::acos(c) * 180.0 / CV_PI;
}

cv::Vec3d FlipY(const cv::Vec3d& v) {
    return {v[0], -v[1], v[2]};
}

CvExtrinsics ToCvExtrinsics(const Pose& cameraToMap) {
    CvExtrinsics e;
    e.R = kFlipY * QuatToMatrix(cameraToMap.rotation).t() * kFlipY;
    e.t = -(e.R * FlipY(cameraToMap.position));
    return e;
}

Pose FromCvExtrinsics(const CvExtrinsics& e) {
    Pose p;
    p.rotation = MatrixToQuat(kFlipY * e.R.t() * kFlipY);
    // Solves t = -R·F·C for C, F being its own inverse.
    p.position = FlipY(-(e.R.t() * e.t));
    return p;
}

bool ProjectPoint(const CvExtrinsics& e, const std::array<double, 4>& k, const cv::Vec3d& mapPoint,
                  cv::Point2d& pixel) {
    const cv::Vec3d c = e.R * FlipY(mapPoint) + e.t;
    // Also rejects a NaN depth; pixel is left untouched on failure.
    if (!(c[2] > 1e-6))
        return false;
    pixel.x = k[2] + k[0] * c[0] / c[2];
    pixel.y = k[3] + k[1] * c[1] / c[2];
    return true;
}

}  // namespace platform::poseplugin
