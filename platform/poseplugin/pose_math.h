#pragma once
// Small rigid-body math for the localization library, in the engine's
// convention: metres, left-handed, Y up; a camera frame has x right, y up and
// looks along +z; quaternions are (x, y, z, w); matrices are [row][column].
//
// OpenCV's camera model is right-handed with x right, y down, z forward. We
// bridge the two by flipping the y axis of both the world and the camera
// frame (F = diag(1, -1, 1)): a map point X becomes F·X for OpenCV, and the
// OpenCV extrinsics of a camera pose (C, R) are R_cv = F·Rᵀ·F, t_cv = -R_cv·F·C.
// Flipping both frames keeps R_cv a proper rotation, and makes OpenCV's
// projection u = ox + fx·x/z, v = oy + fy·y/z equal the engine-frame
// projection u = ox + fx·x/z, v = oy - fy·y/z with image row 0 at the top.
//
// All functions are pure and safe from any thread.

#include <array>

#include <opencv2/core.hpp>

namespace platform::poseplugin {

struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

// A camera (or body) pose in map space: map point = rotation · local + position.
struct Pose {
    cv::Vec3d position{0, 0, 0};
    Quat rotation{};
};

// OpenCV extrinsics: x_cv = R · X_cv + t, where X_cv = F · X_map.
struct CvExtrinsics {
    cv::Matx33d R = cv::Matx33d::eye();
    cv::Vec3d t{0, 0, 0};
};

// Rotation matrix of a quaternion (normalised first). A zero quaternion gives
// the identity.
cv::Matx33d QuatToMatrix(const Quat& q);

// Quaternion of a proper rotation matrix, normalised with w >= 0.
Quat MatrixToQuat(const cv::Matx33d& m);

// The rotation whose +z axis points along `forward` and whose +y axis is as
// close to `up` as possible (left-handed: right = up × forward).
Quat LookRotation(const cv::Vec3d& forward, const cv::Vec3d& up = {0, 1, 0});

// Angle in degrees of the relative rotation between two orientations.
double RotationAngleDegrees(const Quat& a, const Quat& b);

cv::Vec3d FlipY(const cv::Vec3d& v);

CvExtrinsics ToCvExtrinsics(const Pose& cameraToMap);
Pose FromCvExtrinsics(const CvExtrinsics& extrinsics);

// Projects a map point with pinhole intrinsics (fx, fy, ox, oy) through a
// camera pose given as OpenCV extrinsics. Returns false when the point is not
// in front of the camera.
bool ProjectPoint(const CvExtrinsics& extrinsics, const std::array<double, 4>& intrinsics,
                  const cv::Vec3d& mapPoint, cv::Point2d& pixel);

}  // namespace platform::poseplugin
