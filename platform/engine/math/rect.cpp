/*
 * Writes a rect as text by appending its four fields to one string, so the size is shown and not
 * the max corner. Streaming uses the default two decimals.
 */
#include "platform/engine/math/rect.h"

#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

std::string Rect::ToString(int decimals) const {
    std::string out = "(x:";
    math_detail::AppendFixed(out, x, decimals);
    out += ", y:";
    math_detail::AppendFixed(out, y, decimals);
    out += ", width:";
    math_detail::AppendFixed(out, width, decimals);
    out += ", height:";
    math_detail::AppendFixed(out, height, decimals);
    out += ')';
    return out;
}

std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << r.ToString(); }

}  // namespace engine
