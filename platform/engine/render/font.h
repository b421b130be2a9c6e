#pragma once
// Font: one typeface that UI text is shaped and drawn with.
//
// Shaping (HarfBuzz) turns a UTF-8 run into glyphs with advances and offsets
// at a size; sizes are in the caller's units per em (UI units for layout),
// positions come back in the same units, unhinted, so a layout does not
// change with the pixel size it is drawn at. Rasterizing (FreeType) turns a
// glyph into a coverage bitmap at a pixel size, kept in the glyph cache: the
// second request for the same glyph and size costs one hash lookup.
//
// Bitmaps are textures (see texture.h) of white texels whose alpha is the
// glyph's coverage, with one transparent texel of padding on every side, so
// that drawing one tinted by a colour gives the glyph in that colour and
// bilinear sampling fades its edges. `left` and `bottom` place the bitmap's
// lower-left corner relative to the pen position on the baseline, in pixels.
//
// The default font is the one every Text uses. It is found once, on first
// use: the file named by the environment variable ORVEL_FONT when it is set
// (a TrueType/OpenType file or collection; face 0), otherwise the font
// fontconfig matches for Chinese text that also covers Latin letters (the
// build installs fonts-wqy-microhei for it). When none is found,
// DefaultError() says why and what to do; apps check it at start.
//
// Held by std::shared_ptr. Thread rule: main thread only (the glyph cache
// is not locked).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/render/texture.h"

namespace engine {

class Font {
public:
    struct ShapedGlyph {
        uint32_t glyph = 0;    // glyph index in the face
        uint32_t cluster = 0;  // byte offset in the shaped text of the character it comes from
        float advance = 0.0f;
        float xOffset = 0.0f, yOffset = 0.0f;
    };
    struct Bitmap {
        std::shared_ptr<const Texture> texture;  // null for glyphs without ink (a space)
        float left = 0.0f, bottom = 0.0f;        // pixels, padding included
    };
    struct Metrics {
        float ascender = 0.0f;   // above the baseline (positive)
        float descender = 0.0f;  // below the baseline (negative)
        float lineHeight = 0.0f; // baseline to baseline
    };

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Opens face `faceIndex` of a font file. Null with `error` set when the
    // file is missing or not a font.
    static std::shared_ptr<Font> Load(const std::string& path, int faceIndex, std::string& error);

    // The default font (see the top of this file), or null when none can be
    // found; the reason is then logged once as an error.
    static std::shared_ptr<Font> Default();
    // Why there is no default font ("" when there is one). Looks it up when
    // that has not happened yet.
    static const std::string& DefaultError();
    // Forgets the default font so the next use looks it up again (after
    // ORVEL_FONT changed).
    static void ResetDefault();

    const std::string& path() const { return m_path; }
    const std::string& familyName() const { return m_family; }
    // Whether the face maps `codePoint` to a glyph.
    bool HasGlyph(char32_t codePoint) const;

    Metrics GetMetrics(float size) const;
    // Shapes `text` (one line, left to right by script) at `size`; replaces `out`.
    void Shape(std::string_view text, float size, std::vector<ShapedGlyph>& out) const;
    // The glyph's bitmap at `pixelSize` (cached).
    const Bitmap& Rasterize(uint32_t glyph, float pixelSize);

    // Glyph bitmaps held by the cache. The cache forgets everything when it
    // would pass kMaxCachedGlyphs (textures in use stay alive with their users).
    size_t cachedGlyphs() const;
    static constexpr size_t kMaxCachedGlyphs = 8192;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
    std::string m_family;
};

}  // namespace engine
