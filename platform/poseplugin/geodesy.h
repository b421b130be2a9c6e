#pragma once
// WGS84 / ECEF geodesy and the transform between a map's own space and ECEF.
//
// Units: latitude and longitude in degrees, altitude in metres above the WGS84
// ellipsoid, ECEF in metres. A WGS84 triple is (latitude, longitude, altitude).
//
// mapToEcef layout (13 doubles):
//   [0..2]   ECEF position of the map origin (tx, ty, tz)
//   [3..11]  3 × 3 matrix M, row-major, whose columns are the map's x, y and z
//            axes in ECEF. Map space is left-handed (engine frame) and ECEF is
//            right-handed, so M is orthonormal with determinant -1.
//   [12]     scale s: ECEF metres per map unit (1 for metric maps)
// so that ecef = t + s · M · p_map. Thirteen zeros mean "not georeferenced":
// maps may carry it, and every conversion through it fails.
//
// Orientations: an orientation in map space is a rotation of the engine body
// frame (x right, y up, z forward). Its ECEF counterpart is the rotation of
// the matching right-handed body frame (x right, y up, z backward), i.e.
// R_ecef = M · R_map · diag(1, 1, -1); the conversion back is its inverse.
//
// Pure functions, safe from any thread. Each returns false on non-finite or
// out-of-range input and then leaves its output untouched.

#include <array>

#include <opencv2/core.hpp>

#include "platform/poseplugin/pose_math.h"

namespace platform::poseplugin {

using MapToEcefArray = std::array<double, 13>;

inline constexpr double kWgs84A = 6378137.0;
inline constexpr double kWgs84F = 1.0 / 298.257223563;

// Latitude must lie in [-90, 90]; any finite longitude is accepted.
bool Wgs84ToEcef(const cv::Vec3d& wgs84, cv::Vec3d& ecef);

// Fails for points within 100 km of the Earth's centre, where geodetic
// coordinates stop being meaningful. Longitude comes back in (-180, 180].
bool EcefToWgs84(const cv::Vec3d& ecef, cv::Vec3d& wgs84);

// Columns: the east, north and up unit vectors at a latitude and longitude,
// in ECEF.
cv::Matx33d EnuToEcefRotation(double latitudeDegrees, double longitudeDegrees);

struct MapToEcef {
    cv::Vec3d translation{0, 0, 0};
    cv::Matx33d rotation = cv::Matx33d::eye();
    double scale = 1;
};

bool IsZeroMapToEcef(const MapToEcefArray& m);
// Finite, s > 0, M orthonormal within 1e-6 with determinant -1.
bool IsValidMapToEcef(const MapToEcefArray& m);
bool DecodeMapToEcef(const MapToEcefArray& m, MapToEcef& out);
MapToEcefArray EncodeMapToEcef(const MapToEcef& m);

// A map anchored at a WGS84 origin, y up along the ellipsoid normal, its +z
// axis pointing to the compass heading `headingDegrees` (0 north, 90 east)
// and +x to the right of it. Precondition: a valid origin (Wgs84ToEcef).
MapToEcefArray MakeMapToEcef(const cv::Vec3d& originWgs84, double headingDegrees, double scale = 1);

bool PosMapToEcef(const MapToEcefArray& m, const cv::Vec3d& mapPosition, cv::Vec3d& ecef);
bool PosEcefToMap(const MapToEcefArray& m, const cv::Vec3d& ecef, cv::Vec3d& mapPosition);
bool RotMapToEcef(const MapToEcefArray& m, const Quat& mapRotation, Quat& ecefRotation);
bool RotEcefToMap(const MapToEcefArray& m, const Quat& ecefRotation, Quat& mapRotation);

}  // namespace platform::poseplugin
