/*
 * Renders a Vector4 as text by passing its four components to the shared tuple formatter;
 * streaming uses the default decimals.
 */
#include "platform/engine/math/vector4.h"

#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

std::string Vector4::ToString(int decimals) const {
    const float values[] = {x, y, z, w};
    return math_detail::FormatTuple(values, 4, decimals);
}

std::ostream& operator<<(std::ostream& os, const Vector4& v) { return os << v.ToString(); }

}  // namespace engine
