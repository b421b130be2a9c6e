#pragma once
// Text: a UI label.
//
// The engine has no fonts, so the size of a text is a model: its preferred
// width is fontSize × the number of characters (UTF-8 code points, so "成员"
// counts 2), its preferred height one line of fontSize. Code that sizes a
// frame to its text (banners, toasts) relies on exactly that. Text is not
// drawn into camera renders (there are no glyphs); it still takes pointer
// events like any graphic.
//
// Defaults: empty text, font size 14, upper-left alignment, white.
//
// Thread rule: main thread only.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/engine/ui/graphic.h"

namespace engine {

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

class Text : public Graphic {
public:
    const std::string& text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    int fontSize() const { return m_fontSize; }
    // Sizes below 0 are taken as 0.
    void SetFontSize(int size) { m_fontSize = size < 0 ? 0 : size; }
    TextAnchor alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor alignment) { m_alignment = alignment; }

    float preferredWidth() const;
    float preferredHeight() const;

    // Number of UTF-8 code points; a malformed byte counts as one.
    static size_t CodePointCount(std::string_view text);

    void CollectQuads(std::vector<Quad>& out) const override;

private:
    std::string m_text;
    int m_fontSize = 14;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
};

}  // namespace engine
