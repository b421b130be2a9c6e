#pragma once
// Text layout: rich-text colour tags, line breaking and alignment of a UI
// text inside its rectangle, from the glyph advances of a font.
//
// Rich text: "<color=NAME>…</color>" and "<color=#RRGGBB>…</color>" (or
// #RRGGBBAA; the value may be quoted) colour the run they enclose; tags nest,
// the innermost colour wins. NAME is one of the usual colour names (red,
// green, blue, yellow, purple, white, black, grey/gray, orange, cyan/aqua,
// magenta/fuchsia, lime, navy, teal, olive, maroon, silver, brown,
// lightblue, darkblue). A tag that is not one of these, and a closing tag
// with nothing open, is shown as it is written.
//
// Lines: a "\n" always breaks. With wrapping, a line breaks where the next
// character would pass the width: after a space (Latin words stay whole), or
// between two characters either of which is Chinese, Japanese or Korean —
// except before closing punctuation ("，。！？、）…") and after opening
// punctuation ("（「《…"), which stay with their neighbour. A word longer
// than the width is cut where it passes. Spaces at a wrapped line's end do
// not count towards its width and are not carried to the next line.
//
// Vertical truncation keeps the lines that fit into the height (the first
// line always, so a text in a box a little too small still shows).
//
// Positions are in the rectangle's local space (UI units), baselines of
// glyphs at their pen positions; y grows upwards.
//
// Thread rule: pure functions (the font is main thread only).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/math/rect.h"
#include "platform/engine/math/vector2.h"

namespace engine {

class Font;

enum class TextAnchor {
    UpperLeft = 0,
    UpperCenter = 1,
    UpperRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    LowerLeft = 6,
    LowerCenter = 7,
    LowerRight = 8,
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct RichText {
    struct Span {
        size_t begin = 0, end = 0;  // bytes of `plain`
        Color color;
    };
    std::string plain;        // the text without its tags
    std::vector<Span> spans;  // coloured runs, in order, not overlapping
};
RichText ParseRichText(std::string_view text);
// A colour tag's value: a name or #RRGGBB / #RRGGBBAA.
std::optional<Color> ParseTagColor(std::string_view value);

struct TextSettings {
    float fontSize = 14.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1.0f;
    bool richText = true;
    Color color = Color::white;  // of text outside colour tags
};

struct TextLayout {
    struct Glyph {
        uint32_t glyph = 0;
        Vector2 origin;  // pen position on the baseline
        Color color;
    };
    struct Line {
        size_t begin = 0, end = 0;  // bytes of the plain text
        float width = 0.0f;
        float baseline = 0.0f;
    };
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    std::string plain;
    float width = 0.0f;   // the widest line
    float height = 0.0f;  // of all lines: ascender of the first to descender of the last
};

// Lays `text` out in `rect` (its width is the wrapping width, its height the
// truncation height).
TextLayout LayoutText(Font& font, std::string_view text, const TextSettings& settings, const Rect& rect);

}  // namespace engine
