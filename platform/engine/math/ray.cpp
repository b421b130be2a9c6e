/*
 * Writes a ray as text, with the stream operator going through ToString at its default two
 * decimals.
 */
#include "platform/engine/math/ray.h"

#include <ostream>

namespace engine {

std::string Ray::ToString(int decimals) const {
    return "Origin: " + m_origin.ToString(decimals) + ", Dir: " + m_direction.ToString(decimals);
}

std::ostream& operator<<(std::ostream& os, const Ray& r) { return os << r.ToString(); }

}  // namespace engine
