/*
 * Turns both colour types into text, which their stream operators print: float channels go through
 * the shared tuple formatter, byte channels through std::to_string, which shows them as numbers
 * and not as characters.
 */
#include "platform/engine/math/color.h"

#include <ostream>

#include "platform/engine/math/format.h"

namespace engine {

std::string Color::ToString(int decimals) const {
    const float values[] = {r, g, b, a};
    return "RGBA" + math_detail::FormatTuple(values, 4, decimals);
}

std::ostream& operator<<(std::ostream& os, const Color& c) { return os << c.ToString(); }

std::string Color32::ToString() const {
    return "RGBA(" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) +
           ", " + std::to_string(a) + ")";
}

std::ostream& operator<<(std::ostream& os, const Color32& c) { return os << c.ToString(); }

}  // namespace engine
