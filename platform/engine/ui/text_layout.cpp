/*
 * Turns a string into coloured glyphs placed on lines inside a rectangle. LayoutText has
 * ParseRichText strip the colour tags into byte spans, shapes each newline-separated paragraph,
 * groups its glyphs into clusters and breaks those into pending lines. Glyphs are placed in a
 * second pass, because vertical alignment needs the height of the lines that are kept. Byte
 * offsets tie the stages together: clusters count from their paragraph's start, spans and finished
 * lines from the start of the plain text.
 */
#include "platform/engine/ui/text_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/render/font.h"

namespace engine {
namespace {

struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};
// Names must be lower case, because ParseTagColor lowers its input before comparing. Values hold
// red in the high byte and no alpha.
constexpr NamedColor kNamedColors[] = {
    {"aqua", 0x00FFFF},      {"black", 0x000000},   {"blue", 0x0000FF},     {"brown", 0xA52A2A},
    {"cyan", 0x00FFFF},      {"darkblue", 0x0000A0}, {"fuchsia", 0xFF00FF}, {"green", 0x008000},
    {"grey", 0x808080},      {"gray", 0x808080},    {"lightblue", 0xADD8E6}, {"lime", 0x00FF00},
    {"magenta", 0xFF00FF},   {"maroon", 0x800000},  {"navy", 0x000080},     {"olive", 0x808000},
    {"orange", 0xFFA500},    {"purple", 0x800080},  {"red", 0xFF0000},      {"silver", 0xC0C0C0},
    {"teal", 0x008080},      {"white", 0xFFFFFF},   {"yellow", 0xFFFF00},
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 code point at `i` (a malformed byte reads as itself).
char32_t DecodeAt(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (len == 1 || i + len > s.size()) return c;
    // The mask keeps the lead byte's payload bits. For E4 B8 AD: 0xE4 & 0x0F = 4, then 0x138, then
    // 0x4E2D.
    char32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return c;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// U+3000 is the full-width space. The no-break space U+00A0 is left out, so it gives no break
// between Latin words.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

// The ranges also take in kana, Hangul and full-width forms, so lines may break beside those as
// well.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Marks that must not start a line; CanBreakBefore keeps them with the character before.
bool NoBreakBefore(char32_t c) {
    constexpr std::u32string_view kClosing = U"，。、！？；：）」』】〕》〉’”…·ー々〜～％,.!?;:)]}%";
    return kClosing.find(c) != std::u32string_view::npos;
}

// Marks that must not end a line, as they belong to what follows.
bool NoBreakAfter(char32_t c) {
    constexpr std::u32string_view kOpening = U"（「『【〔《〈‘“([{";
    return kOpening.find(c) != std::u32string_view::npos;
}

// The glyphs of one character (or of a ligature's characters).
struct Cluster {
    size_t begin = 0, end = 0;  // bytes of the paragraph
    size_t firstGlyph = 0, glyphCount = 0;
    float advance = 0.0f;
    char32_t first = 0;
    bool space = false;
};

// Tells whether a line may start at cluster k. Latin words break only after spaces, while a CJK
// character on either side is enough: "中a" may split, "中，" may not.
bool CanBreakBefore(const std::vector<Cluster>& cs, size_t k) {
    if (k == 0) return false;
    const char32_t prev = cs[k - 1].first, cur = cs[k].first;
    if (cs[k].space) return false;  // break after the spaces, not before them
    if (cs[k - 1].space) return true;
    if ((IsCjk(prev) || IsCjk(cur)) && !NoBreakBefore(cur) && !NoBreakAfter(prev)) return true;
    return false;
}

}  // namespace

std::optional<Color> ParseTagColor(std::string_view v) {
    // The size check keeps a lone quote from being taken as both ends of a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    if (!v.empty() && v[0] == '#') {
        if (v.size() != 7 && v.size() != 9) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 1; i < v.size(); ++i) {
            const int d = HexDigit(v[i]);
            if (d < 0) return std::nullopt;
            value = (value << 4) | static_cast<uint32_t>(d);
        }
        // Six digits get an opaque alpha, so both forms unpack alike: #FF8000 becomes 0xFF8000FF.
        // Eight digits fill the 32 bits exactly.
        if (v.size() == 7) value = (value << 8) | 0xFF;
        return Color(Color32(static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)));
    }
    std::string lower(v);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    for (const NamedColor& n : kNamedColors) {
        if (n.name == lower) {
            return Color(Color32(static_cast<uint8_t>(n.rgb >> 16), static_cast<uint8_t>(n.rgb >> 8),
                                 static_cast<uint8_t>(n.rgb), 255));
        }
    }
    return std::nullopt;
}

RichText ParseRichText(std::string_view text) {
    RichText out;
    out.plain.reserve(text.size());
    std::vector<Color> stack;
    size_t spanBegin = 0;
    // Ends the run coloured by the top of the stack. It has to run before each push or pop, or the
    // run would take the wrong colour. Empty runs are dropped, which leaves the spans ordered and
    // without overlap.
    auto closeSpan = [&] {
        if (!stack.empty() && out.plain.size() > spanBegin) {
            out.spans.push_back(RichText::Span{spanBegin, out.plain.size(), stack.back()});
        }
        spanBegin = out.plain.size();
    };
    constexpr std::string_view kOpen = "<color=", kClose = "</color>";
    // "a<color=red>b</color>c" gives "abc" with one red span from 1 to 2. A tag with an unknown
    // colour or no '>', and a closing tag with none open, fall through and stay in the text.
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '<') {
            if (text.compare(i, kOpen.size(), kOpen) == 0) {
                const size_t end = text.find('>', i + kOpen.size());
                if (end != std::string_view::npos) {
                    if (auto c = ParseTagColor(text.substr(i + kOpen.size(), end - i - kOpen.size()))) {
                        closeSpan();
                        stack.push_back(*c);
                        i = end + 1;
                        continue;
                    }
                }
            } else if (!stack.empty() && text.compare(i, kClose.size(), kClose) == 0) {
                closeSpan();
                // Popping brings back the colour of the enclosing tag, if there is one.
                stack.pop_back();
                i += kClose.size();
                continue;
            }
        }
        out.plain.push_back(text[i]);
        ++i;
    }
    // A tag left open colours the text up to its end.
    closeSpan();
    return out;
}

TextLayout LayoutText(Font& font, std::string_view text, const TextSettings& settings, const Rect& rect) {
    TextLayout layout;
    RichText rich;
    if (settings.richText) {
        rich = ParseRichText(text);
    } else {
        rich.plain = std::string(text);
    }
    layout.plain = std::move(rich.plain);
    const std::string& plain = layout.plain;
    const float size = std::max(settings.fontSize, 0.0f);
    if (plain.empty() || size <= 0.0f) return layout;

    const Font::Metrics metrics = font.GetMetrics(size);
    const float lineStep = metrics.lineHeight * settings.lineSpacing;
    // A rectangle without width turns wrapping off instead of putting each character on its own
    // line.
    const bool wrap = settings.horizontalOverflow == HorizontalWrapMode::Wrap && rect.width > 0.0f;
    // A text measured to fit exactly must not wrap from rounding.
    const float maxWidth = rect.width + 0.01f;

    struct PendingLine {
        size_t paragraph;  // index into the paragraphs below
        size_t firstCluster, endCluster;
        float width;
    };
    std::vector<Font::ShapedGlyph> shaped;
    std::vector<std::vector<Font::ShapedGlyph>> paragraphsGlyphs;
    std::vector<std::vector<Cluster>> paragraphsClusters;
    std::vector<PendingLine> pending;

    // The <= lets a text that ends in a newline produce one more, empty paragraph: "a\n" has two
    // lines.
    for (size_t pBegin = 0; pBegin <= plain.size();) {
        size_t pEnd = plain.find('\n', pBegin);
        if (pEnd == std::string::npos) pEnd = plain.size();
        std::string_view paragraph(plain.data() + pBegin, pEnd - pBegin);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        font.Shape(paragraph, size, shaped);

        std::vector<Cluster> clusters;
        for (size_t g = 0; g < shaped.size(); ++g) {
            // Glyphs with the same cluster value belong together and must not be split by a line
            // break, so their advances are summed.
            if (clusters.empty() || shaped[g].cluster != clusters.back().begin) {
                Cluster c;
                c.begin = shaped[g].cluster;
                c.firstGlyph = g;
                c.first = DecodeAt(paragraph, c.begin);
                c.space = IsSpace(c.first);
                clusters.push_back(c);
            }
            clusters.back().glyphCount++;
            clusters.back().advance += shaped[g].advance;
        }
        for (size_t k = 0; k < clusters.size(); ++k) {
            // Needs ascending clusters. If an "fi" ligature starts at byte 0 and the next cluster
            // at 2, its end is 2.
            clusters[k].end = k + 1 < clusters.size() ? clusters[k + 1].begin : paragraph.size();
        }

        // Greedy breaking: the line ends at the last break opportunity before
        // the character that passes the width.
        auto trimmedWidth = [&](size_t a, size_t b) {
            while (b > a && clusters[b - 1].space) --b;
            // Trailing spaces are left out, so they do not shift centred or right-aligned lines.
            float w = 0.0f;
            for (size_t k = a; k < b; ++k) w += clusters[k].advance;
            return w;
        };
        size_t lineStart = 0;
        size_t lastBreak = 0;
        float x = 0.0f;
        const size_t index = paragraphsClusters.size();
        for (size_t k = 0; k < clusters.size(); ++k) {
            if (k > lineStart && CanBreakBefore(clusters, k)) lastBreak = k;
            // Spaces may hang past the edge without causing a break. With advances of 10 and a
            // width of 50, "aaa bbb" overflows at the second b and breaks before the first,
            // leaving a line of width 30.
            if (wrap && k > lineStart && !clusters[k].space && x + clusters[k].advance > maxWidth) {
                // A word with no break opportunity is cut at the character that overflows. As k >
                // lineStart, each line keeps at least one cluster.
                const size_t at = lastBreak > lineStart ? lastBreak : k;
                pending.push_back(PendingLine{index, lineStart, at, trimmedWidth(lineStart, at)});
                lineStart = at;
                while (lineStart < k && clusters[lineStart].space) ++lineStart;
                // The clusters between the break and k were already passed, so their advances are
                // counted again for the new line.
                x = 0.0f;
                for (size_t j = lineStart; j < k; ++j) x += clusters[j].advance;
                lastBreak = lineStart;
            }
            x += clusters[k].advance;
        }
        // Also reached for an empty paragraph, so blank lines take up height.
        pending.push_back(PendingLine{index, lineStart, clusters.size(),
                                      wrap ? trimmedWidth(lineStart, clusters.size()) : x});
        paragraphsGlyphs.push_back(shaped);
        paragraphsClusters.push_back(std::move(clusters));
        if (pEnd >= plain.size()) break;
        pBegin = pEnd + 1;
    }

    // Paragraph byte offsets in the plain text, in order.
    std::vector<size_t> paragraphOffsets;
    // Walks the same newlines as the loop above, so entry i belongs to paragraph i. Offsets come
    // from the plain text, so a removed '\r' does not shift them.
    for (size_t pBegin = 0;;) {
        paragraphOffsets.push_back(pBegin);
        const size_t nl = plain.find('\n', pBegin);
        if (nl == std::string::npos) break;
        pBegin = nl + 1;
    }

    size_t lineCount = pending.size();
    const float firstLine = metrics.ascender - metrics.descender;
    if (settings.verticalOverflow == VerticalWrapMode::Truncate && lineCount > 1) {
        const float room = rect.height - firstLine;
        // With a height of 60, a first line of 16 and a step of 20, room is 44 and 1 + floor(2.2)
        // = 3 lines fit. The first line stays even when it is too tall, and the small term keeps
        // rounding from dropping a line that fits exactly.
        const size_t fit = room < 0.0f ? 1 : 1 + static_cast<size_t>(std::floor(room / lineStep + 1e-4f));
        lineCount = std::min(lineCount, fit);
    }
    layout.height = firstLine + static_cast<float>(lineCount - 1) * lineStep;
    float top = rect.yMax();
    // Reads the alignment as three rows of three: 5 gives row 1, column 2, which is centred
    // vertically and aligned right.
    const int row = static_cast<int>(settings.alignment) / 3, column = static_cast<int>(settings.alignment) % 3;
    if (row == 1) top = rect.center().y + layout.height / 2.0f;
    if (row == 2) top = rect.yMin() + layout.height;

    // The index only moves forward, so colorAt must be asked for bytes in ascending order, as the
    // loop below does.
    size_t spanIndex = 0;
    auto colorAt = [&](size_t byte) {
        while (spanIndex < rich.spans.size() && rich.spans[spanIndex].end <= byte) ++spanIndex;
        if (spanIndex < rich.spans.size() && rich.spans[spanIndex].begin <= byte) return rich.spans[spanIndex].color;
        return settings.color;
    };

    for (size_t l = 0; l < lineCount; ++l) {
        const PendingLine& p = pending[l];
        const auto& clusters = paragraphsClusters[p.paragraph];
        const auto& glyphs = paragraphsGlyphs[p.paragraph];
        const size_t offset = paragraphOffsets[p.paragraph];
        TextLayout::Line line;
        line.width = p.width;
        // y grows upwards, so each further line lies one step lower.
        line.baseline = top - metrics.ascender - static_cast<float>(l) * lineStep;
        line.begin = offset + (p.firstCluster < clusters.size() ? clusters[p.firstCluster].begin : 0);
        size_t last = p.endCluster;
        while (last > p.firstCluster && clusters[last - 1].space) --last;
        // The byte range stops before trailing spaces, while the glyph loop still runs to
        // endCluster.
        line.end = last > p.firstCluster ? offset + clusters[last - 1].end : line.begin;
        float x = rect.xMin();
        if (column == 1) x = rect.center().x - p.width / 2.0f;
        if (column == 2) x = rect.xMax() - p.width;
        for (size_t k = p.firstCluster; k < p.endCluster; ++k) {
            const Cluster& c = clusters[k];
            const Color color = colorAt(offset + c.begin);
            for (size_t g = c.firstGlyph; g < c.firstGlyph + c.glyphCount; ++g) {
                // Spaces produce no glyph but still move x.
                if (!c.space) {
                    layout.glyphs.push_back(TextLayout::Glyph{
                        glyphs[g].glyph, Vector2(x + glyphs[g].xOffset, line.baseline + glyphs[g].yOffset), color});
                }
                x += glyphs[g].advance;
            }
        }
        // Takes in kept lines only, so a truncated wide line does not count.
        layout.width = std::max(layout.width, p.width);
        layout.lines.push_back(line);
    }
    return layout;
}

}  // namespace engine
