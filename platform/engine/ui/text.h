#pragma once
// Text: a UI label, drawn with the default font (render/font.h).
//
// The text is laid out inside the element's rectangle (text_layout.h):
// font size in UI units, alignment, line breaking for Latin and Chinese
// text when horizontalOverflow is Wrap, lines that do not fit the height
// dropped when verticalOverflow is Truncate, and the rich-text colour tags
// "<color=…>…</color>" when supportRichText is on (tags are not shown).
// Camera renders and screen captures draw it glyph by glyph in its colour
// (a colour tag's colour replaces it for its run), times the tint a
// Selectable sets and the alpha of its canvas groups.
//
// Preferred sizes are measured from the font's glyph advances: the width of
// the widest line without wrapping, and the height of the lines as laid out
// at the current width. Without a font (see Font::DefaultError) nothing is
// drawn and both are 0. Banners and toasts size their frames by the count of
// characters (CodePointCount), not by these.
//
// The layout is kept until the text, a setting or the rectangle's size
// changes, and the glyphs' bitmaps until the pixel size changes, so a frame
// that redraws an unchanged text does no shaping and no rasterizing.
//
// Defaults: empty text, font size 14, upper-left alignment, white, wrap,
// truncate, line spacing 1, rich text on.
//
// Thread rule: main thread only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/render/font.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/text_layout.h"

namespace engine {

class Text : public Graphic {
public:
    const std::string& text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    int fontSize() const { return m_fontSize; }
    // Sizes below 0 are taken as 0.
    void SetFontSize(int size) { m_fontSize = size < 0 ? 0 : size; }
    TextAnchor alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor alignment) { m_alignment = alignment; }
    HorizontalWrapMode horizontalOverflow() const { return m_horizontalOverflow; }
    void SetHorizontalOverflow(HorizontalWrapMode mode) { m_horizontalOverflow = mode; }
    VerticalWrapMode verticalOverflow() const { return m_verticalOverflow; }
    void SetVerticalOverflow(VerticalWrapMode mode) { m_verticalOverflow = mode; }
    float lineSpacing() const { return m_lineSpacing; }
    void SetLineSpacing(float spacing) { m_lineSpacing = spacing; }
    bool supportRichText() const { return m_richText; }
    void SetSupportRichText(bool on) { m_richText = on; }

    float preferredWidth() const;
    float preferredHeight() const;

    // The layout in the element's rectangle as it is now (local space), or
    // an empty one without a font.
    const TextLayout& layout() const;

    // Number of UTF-8 code points; a malformed byte counts as one.
    static size_t CodePointCount(std::string_view text);

    void CollectQuads(std::vector<Quad>& out) const override;

private:
    TextSettings Settings() const;
    // Brings m_layout up to date for `rect`.
    void RefreshLayout(Font& font, const Rect& rect) const;

    std::string m_text;
    int m_fontSize = 14;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode m_horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode m_verticalOverflow = VerticalWrapMode::Truncate;
    float m_lineSpacing = 1.0f;
    bool m_richText = true;

    // The layout cache and what it was made from.
    struct Cache {
        const Font* font = nullptr;
        std::string text;
        TextSettings settings;
        Vector2 size;
        bool valid = false;
        TextLayout layout;
        float pixelSize = -1.0f;
        std::vector<Font::Bitmap> bitmaps;  // per layout glyph, at pixelSize
    };
    mutable Cache m_cache;
};

}  // namespace engine
