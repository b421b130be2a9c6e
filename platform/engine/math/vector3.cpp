/*
 * Passes x, y and z in order to the shared tuple formatter; streaming prints the default two
 * decimals.
 */
#include "platform/engine/math/vector3.h"

#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

std::string Vector3::ToString(int decimals) const {
    const float values[] = {x, y, z};
    return math_detail::FormatTuple(values, 3, decimals);
}

std::ostream& operator<<(std::ostream& os, const Vector3& v) { return os << v.ToString(); }

}  // namespace engine
