#include "platform/engine/math/quaternion.h"

#include <cmath>
#include <numbers>
#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadToDeg = 180.0 / kPi;

// Wraps degrees into [0, 360) as a float (the cast may round 359.9999999 up
// to 360, which wraps to 0 too).
float WrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    float result = static_cast<float>(wrapped) + 0.0f;  // + 0 turns -0 into 0
    if (result >= 360.0f) result = 0.0f;
    return result;
}

}  // namespace

Quaternion Quaternion::AngleAxis(float angle, const Vector3& axis) {
    const float mag = axis.magnitude();
    if (mag < Vector3::kEpsilon) return identity;
    const double half = static_cast<double>(angle) * (kPi / 360.0);
    const float s = static_cast<float>(std::sin(half)) / mag;
    return {axis.x * s, axis.y * s, axis.z * s, static_cast<float>(std::cos(half))};
}

Quaternion Quaternion::Euler(float x, float y, float z) {
    const double k = kPi / 360.0;  // degrees to half-angle radians
    const double hx = x * k, hy = y * k, hz = z * k;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    // qy * qx * qz, expanded: roll (Z) first, then pitch (X), then yaw (Y).
    return {static_cast<float>(cy * sx * cz + sy * cx * sz),
            static_cast<float>(sy * cx * cz - cy * sx * sz),
            static_cast<float>(cy * cx * sz - sy * sx * cz),
            static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

Vector3 Quaternion::eulerAngles() const {
    // Rotation matrix R = Ry(yaw) * Rx(pitch) * Rz(roll) of the normalized
    // quaternion; the entries used below are
    //   m12 = -sin(pitch)
    //   m02 =  sin(yaw) cos(pitch),  m22 = cos(yaw) cos(pitch)
    //   m10 =  cos(pitch) sin(roll), m11 = cos(pitch) cos(roll)
    // and, in gimbal lock (cos(pitch) = 0, roll taken as 0),
    //   m00 = cos(yaw), m20 = -sin(yaw).
    double qx = x, qy = y, qz = z, qw = w;
    const double norm = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    if (norm < 1e-30) return Vector3::zero;
    qx /= norm;
    qy /= norm;
    qz /= norm;
    qw /= norm;

    const double m12 = 2.0 * (qy * qz - qw * qx);
    const double sinPitch = -m12;
    double pitch, yaw, roll;
    if (std::fabs(sinPitch) < 1.0 - 1e-6) {
        pitch = std::asin(sinPitch);
        yaw = std::atan2(2.0 * (qx * qz + qw * qy), 1.0 - 2.0 * (qx * qx + qy * qy));
        roll = std::atan2(2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz));
    } else {
        pitch = sinPitch > 0.0 ? kPi / 2.0 : -kPi / 2.0;
        yaw = std::atan2(-2.0 * (qx * qz - qw * qy), 1.0 - 2.0 * (qy * qy + qz * qz));
        roll = 0.0;
    }
    return {WrapDegrees(pitch * kRadToDeg), WrapDegrees(yaw * kRadToDeg), WrapDegrees(roll * kRadToDeg)};
}

void Quaternion::ToAngleAxis(float* angle, Vector3* axis) const {
    Quaternion q = normalized();
    // acos is imprecise near 1; atan2 of the two halves is not.
    const double s = std::sqrt(static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                               static_cast<double>(q.z) * q.z);
    const double a = 2.0 * std::atan2(s, static_cast<double>(q.w));
    if (angle) *angle = static_cast<float>(a * kRadToDeg);
    if (axis) {
        if (s < 1e-12) {
            *axis = Vector3::right;
        } else {
            *axis = Vector3(static_cast<float>(q.x / s), static_cast<float>(q.y / s),
                            static_cast<float>(q.z / s));
        }
    }
}

Quaternion Quaternion::FromOrthonormalBasis(const Vector3& right, const Vector3& up,
                                            const Vector3& forward) {
    // The rotation matrix has the basis vectors as columns; extract the
    // quaternion from its largest diagonal term (Shepperd), in double.
    const double m00 = right.x, m10 = right.y, m20 = right.z;
    const double m01 = up.x, m11 = up.y, m21 = up.z;
    const double m02 = forward.x, m12 = forward.y, m22 = forward.z;
    const double trace = m00 + m11 + m22;
    double qx, qy, qz, qw;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;  // 4w
        qw = 0.25 * s;
        qx = (m21 - m12) / s;
        qy = (m02 - m20) / s;
        qz = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;  // 4x
        qw = (m21 - m12) / s;
        qx = 0.25 * s;
        qy = (m01 + m10) / s;
        qz = (m02 + m20) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;  // 4y
        qw = (m02 - m20) / s;
        qx = (m01 + m10) / s;
        qy = 0.25 * s;
        qz = (m12 + m21) / s;
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;  // 4z
        qw = (m10 - m01) / s;
        qx = (m02 + m20) / s;
        qy = (m12 + m21) / s;
        qz = 0.25 * s;
    }
    const double norm = std::sqrt(qx * qx + qy * qy + qz * qz + qw * qw);
    return {static_cast<float>(qx / norm), static_cast<float>(qy / norm),
            static_cast<float>(qz / norm), static_cast<float>(qw / norm)};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& upwards) {
    const float forwardMag = forward.magnitude();
    if (forwardMag < Vector3::kEpsilon) return identity;
    const Vector3 z = forward / forwardMag;
    Vector3 x = Vector3::Cross(upwards, z);
    const float xMag = x.magnitude();
    if (xMag < Vector3::kEpsilon) {
        // `upwards` is (nearly) parallel to `forward` (or zero): any roll is as
        // good as any other; take the shortest turn from +Z.
        return FromToRotation(Vector3::forward, z);
    }
    x /= xMag;
    const Vector3 y = Vector3::Cross(z, x);
    return FromOrthonormalBasis(x, y, z);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    const Vector3 f = from.normalized();
    const Vector3 t = to.normalized();
    if (f.Equals(Vector3::zero) || t.Equals(Vector3::zero)) return identity;
    const float d = Vector3::Dot(f, t);
    if (d >= 1.0f - 1e-6f) return identity;
    if (d <= -1.0f + 1e-6f) {
        // Opposite directions: half a turn about any axis perpendicular to f.
        Vector3 axis = Vector3::Cross(Vector3::right, f);
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up, f);
        axis.Normalize();
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    // Half-way trick: (cross, 1 + dot) normalized is the rotation by the angle
    // between f and t about their cross product.
    const Vector3 c = Vector3::Cross(f, t);
    const float s = std::sqrt((1.0f + d) * 2.0f);  // 2 cos(angle / 2)
    const float invS = 1.0f / s;
    return Quaternion(c.x * invS, c.y * invS, c.z * invS, s * 0.5f).normalized();
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    // The relative rotation r = a^-1 b has angle 2 atan2(|r.xyz|, |r.w|); this
    // stays accurate for tiny angles, where acos(dot) does not.
    const Quaternion r = Inverse(a) * b;
    const double s = std::sqrt(static_cast<double>(r.x) * r.x + static_cast<double>(r.y) * r.y +
                               static_cast<double>(r.z) * r.z);
    const double angle = 2.0 * std::atan2(s, std::fabs(static_cast<double>(r.w)));
    return static_cast<float>(angle * kRadToDeg);
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    double dot = Dot(a, b);
    double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    if (dot < 0.0) {  // take the short way round
        dot = -dot;
        bx = -bx;
        by = -by;
        bz = -bz;
        bw = -bw;
    }
    double wa, wb;
    if (dot < 0.9995) {
        const double theta = std::acos(dot);
        const double sinTheta = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    } else {
        // Nearly the same rotation: linear is exact enough (and stable).
        wa = 1.0 - t;
        wb = t;
    }
    const Quaternion q(static_cast<float>(wa * a.x + wb * bx), static_cast<float>(wa * a.y + wb * by),
                       static_cast<float>(wa * a.z + wb * bz), static_cast<float>(wa * a.w + wb * bw));
    return q.normalized();
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    const float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;  // the short way round
    const float wa = 1.0f - t, wb = t * sign;
    return Quaternion(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z,
                      wa * a.w + wb * b.w)
        .normalized();
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to,
                                     float maxDegreesDelta) {
    const float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

std::string Quaternion::ToString(int decimals) const {
    const float values[] = {x, y, z, w};
    return math_detail::FormatTuple(values, 4, decimals);
}

std::ostream& operator<<(std::ostream& os, const Quaternion& q) { return os << q.ToString(); }

}  // namespace engine
