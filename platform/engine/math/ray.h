#pragma once
// engine::Ray: a half-line from `origin` along a unit `direction`.
//
// The direction is normalized on construction and in SetDirection (a zero
// direction stays zero, and such a ray only ever "points" at its origin). A
// default-constructed ray starts at the origin and points forward (+Z).

#include <iosfwd>
#include <string>

#include "platform/engine/math/vector3.h"

namespace engine {

class Ray {
public:
    Ray() = default;
    Ray(const Vector3& origin, const Vector3& direction)
        : m_origin(origin), m_direction(direction.normalized()) {}

    const Vector3& origin() const { return m_origin; }
    const Vector3& direction() const { return m_direction; }
    void SetOrigin(const Vector3& origin) { m_origin = origin; }
    void SetDirection(const Vector3& direction) { m_direction = direction.normalized(); }

    // The point `distance` metres along the ray.
    Vector3 GetPoint(float distance) const { return m_origin + m_direction * distance; }

    // "Origin: (0.00, 0.00, 0.00), Dir: (0.00, 0.00, 1.00)".
    std::string ToString(int decimals = 2) const;

private:
    Vector3 m_origin = Vector3::zero;
    Vector3 m_direction = Vector3::forward;
};

std::ostream& operator<<(std::ostream& os, const Ray& r);

}  // namespace engine
