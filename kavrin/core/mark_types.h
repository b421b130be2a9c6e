#pragma once
// Kinds of marks and stroke colours, shared by the meeting state, the share
// controllers and the tool panel. Carried on the wire as 32-bit integers; the
// numbers are fixed.

#include <cstdint>
#include <optional>
#include <string>

namespace kavrin {

enum class MarkType : int32_t {
    Arrow = 0,
    LuoSiDao = 1,
    CeLiang = 2,
    Cha = 3,
    Point = 4,
    Picture = 7,
    Video = 8,
    Tag = 9,
    Line = 10,
};

// The name of a mark type ("Arrow", "LuoSiDao", ...), or nothing for a value
// that is not one.
std::optional<std::string> MarkTypeName(int32_t value);

enum class LineColor : int32_t {
    Color1 = 0,
    Color2 = 1,
    Color3 = 2,
    Color4 = 3,
    Color5 = 4,
    Color6 = 5,
};

}  // namespace kavrin
