/*
 * Converts positions between latitude, longitude and altitude, ECEF and a map's own frame, and
 * orientations between map and ECEF. The four map conversions share one path: check the input,
 * decode the 13-number array with DecodeMapToEcef, then apply the decoded transform or its
 * inverse. A bad array is therefore refused at each call, and no state is kept between calls.
 * MakeMapToEcef builds such an array from an origin and a heading; EncodeMapToEcef and
 * DecodeMapToEcef must agree on its layout.
 */
#include "platform/poseplugin/geodesy.h"

#include <cmath>

namespace platform::poseplugin {

namespace {

// Polar radius, about 6356752.314 m; the next constant is the squared eccentricity, about
// 0.00669438.
constexpr double kB = kWgs84A * (1 - kWgs84F);
constexpr double kE2 = kWgs84F * (2 - kWgs84F);
constexpr double kDeg = CV_PI / 180.0;
// Turns a z-forward body frame into a z-backward one and is its own inverse, so both rotation
// conversions multiply by it on the right.
const cv::Matx33d kFlipZ(1, 0, 0, 0, 1, 0, 0, 0, -1);

bool Finite(const cv::Vec3d& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool FiniteQuat(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
           (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 1e-12;
}

}  // namespace

bool Wgs84ToEcef(const cv::Vec3d& wgs84, cv::Vec3d& ecef) {
    if (!Finite(wgs84) || std::fabs(wgs84[0]) > 90.0)
        return false;
    const double lat = wgs84[0] * kDeg, lon = wgs84[1] * kDeg, h = wgs84[2];
    const double sinLat = std::sin(lat), cosLat = std::cos(lat);
    // Distance along the ellipsoid normal from the surface to the polar axis: it equals kWgs84A at
    // the equator, and at a pole n * (1 - kE2) equals kB.
    const double n = kWgs84A / std::sqrt(1 - kE2 * sinLat * sinLat);
    ecef = {(n + h) * cosLat * std::cos(lon), (n + h) * cosLat * std::sin(lon),
            (n * (1 - kE2) + h) * sinLat};
    return true;
}

bool EcefToWgs84(const cv::Vec3d& ecef, cv::Vec3d& wgs84) {
    if (!Finite(ecef) || cv::norm(ecef) < 1.0e5)
        return false;
    const double x = ecef[0], y = ecef[1], z = ecef[2];
    const double p = std::hypot(x, y);
    const double lon = std::atan2(y, x);
    // The closed form below divides by p, and longitude has no meaning here, so 0 is returned for
    // it. With z = -6356852.314 the result is latitude -90 and altitude about 100.
    if (p < 1e-6) {  // on the polar axis
        wgs84 = {z >= 0 ? 90.0 : -90.0, 0.0, std::fabs(z) - kB};
        return true;
    }
    // Closed form of Heikkinen (1982), then one Newton-like refinement of the
    // latitude so the result is exact to well below a millimetre everywhere.
    const double a2 = kWgs84A * kWgs84A, b2 = kB * kB;
    const double ep2 = (a2 - b2) / b2;
    const double f = 54 * b2 * z * z;
    const double g = p * p + (1 - kE2) * z * z - kE2 * (a2 - b2);
    const double c = kE2 * kE2 * f * p * p / (g * g * g);
    const double s = std::cbrt(1 + c + std::sqrt(c * c + 2 * c));
    const double k = s + 1 + 1 / s;
    const double pp = f / (3 * k * k * g * g);
    const double q = std::sqrt(1 + 2 * kE2 * kE2 * pp);
    const double r0 =
        -(pp * kE2 * p) / (1 + q) +
        std::sqrt(std::max(0.0, 0.5 * a2 * (1 + 1 / q) - pp * (1 - kE2) * z * z / (q * (1 + q)) -
                                    0.5 * pp * p * p));
    const double u = std::hypot(p - kE2 * r0, z);
    const double v = std::sqrt((p - kE2 * r0) * (p - kE2 * r0) + (1 - kE2) * z * z);
    const double z0 = b2 * z / (kWgs84A * v);
    double lat = std::atan((z + ep2 * z0) / p);
    double h = u * (1 - b2 / (kWgs84A * v));
    for (int i = 0; i < 2; ++i) {
        const double sinLat = std::sin(lat);
        const double n = kWgs84A / std::sqrt(1 - kE2 * sinLat * sinLat);
        // This height barely reacts to a small latitude error, as its derivative is zero at the
        // true latitude, so each pass can use it to correct the latitude.
        h = p * std::cos(lat) + z * sinLat - kWgs84A * kWgs84A / n;
        lat = std::atan2(z, p * (1 - kE2 * n / (n + h)));
    }
    double lonDeg = lon / kDeg;
    // atan2 gives -180 when y is negative zero and x is negative; it becomes 180 to keep the range
    // half open.
    if (lonDeg <= -180.0)
        lonDeg += 360.0;
    wgs84 = {lat / kDeg, lonDeg, h};
    return Finite(wgs84);
}

cv::Matx33d EnuToEcefRotation(double latitudeDegrees, double longitudeDegrees) {
    const double lat = latitudeDegrees * kDeg, lon = longitudeDegrees * kDeg;
    const double sLat = std::sin(lat), cLat = std::cos(lat), sLon = std::sin(lon),
                 cLon = std::cos(lon);
    // Columns east, north, up.
    return cv::Matx33d(-sLon, -sLat * cLon, cLat * cLon, cLon, -sLat * sLon, cLat * sLon, 0, cLat,
                       sLat);
}

bool IsZeroMapToEcef(const MapToEcefArray& m) {
    for (double v : m) {
        if (v != 0.0)
            return false;
    }
    return true;
}

bool DecodeMapToEcef(const MapToEcefArray& m, MapToEcef& out) {
    for (double v : m) {
        if (!std::isfinite(v))
            return false;
    }
    MapToEcef r;
    r.translation = {m[0], m[1], m[2]};
    r.rotation = cv::Matx33d(m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11]);
    r.scale = m[12];
    if (!(r.scale > 0))
        return false;
    // Column dot products: 1 on the diagonal and 0 elsewhere when the axes are orthonormal.
    // PosEcefToMap and RotEcefToMap depend on this, since they use the transpose as the inverse.
    const cv::Matx33d gram = r.rotation.t() * r.rotation;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (std::fabs(gram(i, j) - (i == j ? 1.0 : 0.0)) > 1e-6)
                return false;
        }
    }
    if (std::fabs(cv::determinant(r.rotation) + 1.0) > 1e-6)
        return false;
    out = r;
    return true;
}

bool IsValidMapToEcef(const MapToEcefArray& m) {
    MapToEcef unused;
    return DecodeMapToEcef(m, unused);
}

MapToEcefArray EncodeMapToEcef(const MapToEcef& m) {
    MapToEcefArray a{};
    a[0] = m.translation[0];
    a[1] = m.translation[1];
    a[2] = m.translation[2];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            a[3 + 3 * r + c] = m.rotation(r, c);
    }
    a[12] = m.scale;
    return a;
}

MapToEcefArray MakeMapToEcef(const cv::Vec3d& originWgs84, double headingDegrees, double scale) {
    MapToEcef m;
    Wgs84ToEcef(originWgs84, m.translation);
    const double h = headingDegrees * kDeg;
    // Map axes in east-north-up coordinates.
    const cv::Matx33d mapInEnu(std::cos(h), 0, std::sin(h), -std::sin(h), 0, std::cos(h), 0, 1, 0);
    // At heading 90 the columns of mapInEnu are (0, -1, 0), (0, 0, 1) and (1, 0, 0): x south, y
    // up, z east. Its determinant is -1 and that of the ENU rotation is 1, so the product has the
    // -1 that DecodeMapToEcef demands.
    m.rotation = EnuToEcefRotation(originWgs84[0], originWgs84[1]) * mapInEnu;
    m.scale = scale;
    return EncodeMapToEcef(m);
}

bool PosMapToEcef(const MapToEcefArray& a, const cv::Vec3d& mapPosition, cv::Vec3d& ecef) {
    MapToEcef m;
    if (!Finite(mapPosition) || !DecodeMapToEcef(a, m))
        return false;
    ecef = m.translation + m.scale * (m.rotation * mapPosition);
    return true;
}

bool PosEcefToMap(const MapToEcefArray& a, const cv::Vec3d& ecef, cv::Vec3d& mapPosition) {
    MapToEcef m;
    if (!Finite(ecef) || !DecodeMapToEcef(a, m))
        return false;
    mapPosition = (m.rotation.t() * (ecef - m.translation)) * (1.0 / m.scale);
    return true;
}

bool RotMapToEcef(const MapToEcefArray& a, const Quat& mapRotation, Quat& ecefRotation) {
    MapToEcef m;
    if (!FiniteQuat(mapRotation) || !DecodeMapToEcef(a, m))
        return false;
    // The two mirrors, m.rotation and kFlipZ, cancel, so the product is a proper rotation that a
    // quaternion can hold.
    ecefRotation = MatrixToQuat(m.rotation * QuatToMatrix(mapRotation) * kFlipZ);
    return true;
}

bool RotEcefToMap(const MapToEcefArray& a, const Quat& ecefRotation, Quat& mapRotation) {
    MapToEcef m;
    if (!FiniteQuat(ecefRotation) || !DecodeMapToEcef(a, m))
        return false;
    mapRotation = MatrixToQuat(m.rotation.t() * QuatToMatrix(ecefRotation) * kFlipZ);
    return true;
}

}  // namespace platform::poseplugin
