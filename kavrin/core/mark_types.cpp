/*
 * Turns a mark number into its name; the numbers have a gap, so 5 and 6, like -1 or 11, match no
 * case and give nullopt.
 */
#include "kavrin/core/mark_types.h"

namespace kavrin {

std::optional<std::string> MarkTypeName(int32_t value) {
    switch (static_cast<MarkType>(value)) {
        case MarkType::Arrow: return "Arrow";
        case MarkType::LuoSiDao: return "LuoSiDao";
        case MarkType::CeLiang: return "CeLiang";
        case MarkType::Cha: return "Cha";
        case MarkType::Point: return "Point";
        case MarkType::Picture: return "Picture";
        case MarkType::Video: return "Video";
        case MarkType::Tag: return "Tag";
        case MarkType::Line: return "Line";
    }
    return std::nullopt;
}

}  // namespace kavrin
