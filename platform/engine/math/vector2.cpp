/*
 * Passes the components in order to the shared tuple formatter, which ToString and streaming both
 * rely on.
 */
#include "platform/engine/math/vector2.h"

#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

std::string Vector2::ToString(int decimals) const {
    const float values[] = {x, y};
    return math_detail::FormatTuple(values, 2, decimals);
}

std::ostream& operator<<(std::ostream& os, const Vector2& v) { return os << v.ToString(); }

}  // namespace engine
