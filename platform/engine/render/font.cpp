/*
 * Opens one font file in FreeType and HarfBuzz side by side, shapes text with HarfBuzz and draws
 * single glyphs with FreeType into cached textures. Both libraries open the same path and face
 * index, so the glyph numbers Shape puts out can go straight to Rasterize. Their sizes are
 * separate: Shape sets the HarfBuzz scale for each non-empty text, while Rasterize sets the
 * FreeType face and remembers that in ftSize. The default font comes from Resolve, whose outcome,
 * good or bad, stays in one static state until ResetDefault.
 */
#include "platform/engine/render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

#include "platform/engine/debug.h"

namespace engine {
namespace {

// A glyph's coverage as white texels with alpha.
class GlyphTexture final : public Texture {
public:
    GlyphTexture(int width, int height, std::vector<uint32_t> texels)
        : Texture(width, height), m_texels(std::move(texels)) {
        // Clamping keeps bilinear samples at the rim from wrapping round to the glyph's opposite
        // edge.
        SetWrapMode(TextureWrapMode::Clamp);
        SetFilterMode(FilterMode::Bilinear);
        SetName("glyph");
    }
    const uint32_t* texels() const override { return m_texels.data(); }

private:
    std::vector<uint32_t> m_texels;
};

// Started on the first call; a failed start is remembered as null and not retried. The library is
// not shut down here, because that would free the faces of fonts still alive, such as the default
// font held in a static.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

// `resolved` means the lookup has run, not that it succeeded: resolved with a null font is a
// remembered failure, explained by `error`.
struct DefaultState {
    bool resolved = false;
    std::shared_ptr<Font> font;
    std::string error;
    bool logged = false;
};
DefaultState& Defaults() {
    static DefaultState s;
    return s;
}

// An empty path is how Resolve recognises failure; `error` then holds the reason.
struct Found {
    std::string path;
    int index = 0;
    std::string error;
};

// The font fontconfig offers for Chinese text, when it covers Chinese and
// Latin letters (fontconfig always answers something; a Latin-only fallback
// would draw boxes for every Chinese character).
Found FindWithFontconfig() {
    Found found;
    // A configuration of our own for the one lookup, destroyed after it, so
    // that nothing of fontconfig's stays allocated.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        found.error = "fontconfig cannot be initialised";
        return found;
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
    // Both substitutions have to come before FcFontMatch, which expects a pattern already
    // completed by the configuration's rules and the defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) {
        FcConfigDestroy(config);
        found.error = "fontconfig knows no font";
        return found;
    }
    FcChar8* file = nullptr;
    FcCharSet* charset = nullptr;
    int index = 0;
    // `file` and `charset` point into `match`, so whatever is kept must be copied into strings
    // before the pattern is destroyed below.
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        found.error = "fontconfig's match has no file";
    } else if (FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) != FcResultMatch ||
               !FcCharSetHasChar(charset, U'中') || !FcCharSetHasChar(charset, U'A')) {
        found.error = std::string("no installed font covers Chinese text (fontconfig offers ") +
                      reinterpret_cast<const char*>(file) + ")";
    } else {
        // The result is not checked: without an index in the pattern, `index` stays 0, the first
        // face.
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        found.path = reinterpret_cast<const char*>(file);
        found.index = index;
    }
    FcPatternDestroy(match);
    FcConfigDestroy(config);
    return found;
}

void Resolve(DefaultState& s) {
    s.resolved = true;
    s.font.reset();
    s.error.clear();
    s.logged = false;
    std::string path;
    int index = 0;
    std::string origin;
    // A non-empty variable wins outright. If its file fails to load, fontconfig is not asked, so
    // the error names the setting rather than another font quietly taking over.
    if (const char* env = std::getenv("ORVEL_FONT"); env && *env) {
        path = env;
        origin = "ORVEL_FONT=" + path;
    } else {
        Found f = FindWithFontconfig();
        if (f.path.empty()) {
            s.error = "no font for text: " + f.error +
                      "; install fonts-wqy-microhei (scripts/install-deps.sh) or set ORVEL_FONT to a font file";
            return;
        }
        path = f.path;
        index = f.index;
        origin = path;
    }
    std::string error;
    s.font = Font::Load(path, index, error);
    // With ORVEL_FONT set to a missing /x.ttf this gives "no font for text: ORVEL_FONT=/x.ttf: no
    // such font file".
    if (!s.font) s.error = "no font for text: " + origin + ": " + error;
}

}  // namespace

struct Font::Impl {
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;
    hb_buffer_t* buffer = nullptr;
    // Rasterize asks for 64 or more, so -1 matches no request and the first one sets the face.
    FT_F26Dot6 ftSize = -1;  // the size the face is set to
    std::unordered_map<uint64_t, Bitmap> cache;

    // Load can give up half way, so each handle may still be null. Release runs in the reverse
    // order of creation.
    ~Impl() {
        if (buffer) hb_buffer_destroy(buffer);
        if (hbFont) hb_font_destroy(hbFont);
        if (hbFace) hb_face_destroy(hbFace);
        if (blob) hb_blob_destroy(blob);
        if (face) FT_Done_Face(face);
    }
};

Font::Font(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

std::shared_ptr<Font> Font::Load(const std::string& path, int faceIndex, std::string& error) {
    std::error_code ec;
    // The error_code overload turns an unreadable path into false instead of an exception.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "no such font file";
        return nullptr;
    }
    if (!Library()) {
        error = "FreeType cannot be initialised";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    if (FT_New_Face(Library(), path.c_str(), faceIndex, &impl->face) != 0) {
        impl->face = nullptr;
        error = "not a font FreeType can read";
        return nullptr;
    }
    // Rasterize asks for arbitrary sizes, which a face holding only fixed bitmaps cannot provide.
    if (!FT_IS_SCALABLE(impl->face)) {
        error = "not a scalable font";
        return nullptr;
    }
    impl->blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!impl->blob) {
        error = "cannot be read";
        return nullptr;
    }
    impl->hbFace = hb_face_create(impl->blob, static_cast<unsigned>(faceIndex));
    impl->hbFont = hb_font_create(impl->hbFace);
    // Advances come from the font's own tables, not from the FreeType face, so the size Rasterize
    // last set has no influence on shaping.
    hb_ot_font_set_funcs(impl->hbFont);
    impl->buffer = hb_buffer_create();
    // HarfBuzz answers a failed creation with an inert object, not null, so the pointer alone
    // would not show it.
    if (!hb_buffer_allocation_successful(impl->buffer)) {
        error = "out of memory";
        return nullptr;
    }
    std::shared_ptr<Font> font(new Font(std::move(impl)));
    font->m_path = path;
    font->m_family = font->m_impl->face->family_name ? font->m_impl->face->family_name : "";
    return font;
}

std::shared_ptr<Font> Font::Default() {
    DefaultState& s = Defaults();
    if (!s.resolved) Resolve(s);
    if (!s.font && !s.logged) {
        s.logged = true;
        Debug::LogError(s.error);
    }
    return s.font;
}

const std::string& Font::DefaultError() {
    DefaultState& s = Defaults();
    if (!s.resolved) Resolve(s);
    return s.error;
}

// Fonts already handed out live on with their holders. A reference obtained from DefaultError
// still names the same string, which is emptied here.
void Font::ResetDefault() {
    DefaultState& s = Defaults();
    s = DefaultState{};
}

// Index 0 is the face's missing-glyph entry, which is what unmapped characters get.
bool Font::HasGlyph(char32_t codePoint) const { return FT_Get_Char_Index(m_impl->face, codePoint) != 0; }

Font::Metrics Font::GetMetrics(float size) const {
    const FT_Face f = m_impl->face;
    const float scale = size / static_cast<float>(f->units_per_EM);
    Metrics m;
    m.ascender = static_cast<float>(f->ascender) * scale;
    m.descender = static_cast<float>(f->descender) * scale;
    m.lineHeight = static_cast<float>(f->height) * scale;
    // Some faces declare a height smaller than their extent. With 1000 units per em, ascender 900,
    // descender -200 and height 1000, size 20 gives 18, -4 and 20; the line height is raised to 22
    // so that lines do not overlap.
    if (m.lineHeight < m.ascender - m.descender) m.lineHeight = m.ascender - m.descender;
    return m;
}

void Font::Shape(std::string_view text, float size, std::vector<ShapedGlyph>& out) const {
    out.clear();
    if (text.empty()) return;
    hb_buffer_t* buf = m_impl->buffer;
    // Clearing also resets script, language and direction, so nothing guessed for the previous
    // text carries over. Buffer and scale are shared by all calls on this font, although the
    // method is const.
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buf);
    // Lines are laid out left to right; a right-to-left script would need
    // the bidirectional algorithm, which the apps' texts never call for.
    hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
    // HarfBuzz works in integers, here 64ths of a unit: size 16 becomes scale 1024, and an advance
    // of 544 comes back as 8.5.
    const int scale = static_cast<int>(std::lround(size * 64.0f));
    hb_font_set_scale(m_impl->hbFont, scale, scale);
    hb_shape(m_impl->hbFont, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    out.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        // After shaping, `codepoint` holds a glyph index, no longer a Unicode value. Ligatures and
        // marks can make the glyph count differ from the character count; `cluster` leads back to
        // the text.
        out[i].glyph = info[i].codepoint;
        out[i].cluster = info[i].cluster;
        out[i].advance = static_cast<float>(pos[i].x_advance) / 64.0f;
        out[i].xOffset = static_cast<float>(pos[i].x_offset) / 64.0f;
        out[i].yOffset = static_cast<float>(pos[i].y_offset) / 64.0f;
    }
}

// The returned reference holds until the cache is emptied, which a later call may do; keep a copy
// of the texture pointer to outlast that.
const Font::Bitmap& Font::Rasterize(uint32_t glyph, float pixelSize) {
    // In 64ths of a pixel, at least one whole pixel. 12.3 becomes 787, and sizes rounding to the
    // same number share an entry.
    const FT_F26Dot6 size = std::max<FT_F26Dot6>(64, std::lround(pixelSize * 64.0f));
    const uint64_t key = (static_cast<uint64_t>(glyph) << 32) | static_cast<uint32_t>(size);
    auto& cache = m_impl->cache;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Emptied before the new entry is made; afterwards it would destroy the entry `out` refers to.
    if (cache.size() >= kMaxCachedGlyphs) cache.clear();

    // The entry exists before drawing starts, so blank glyphs and failures are cached too, as a
    // bitmap without texture.
    Bitmap& out = cache[key];
    FT_Face face = m_impl->face;
    if (m_impl->ftSize != size) {
        // At 72 dpi a point is a pixel, and width 0 means the same as the height.
        if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return out;
        m_impl->ftSize = size;
    }
    // Light hinting: crisp horizontal stems, advances left as designed.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) != 0) return out;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0) return out;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY) return out;
    const int w = static_cast<int>(bm.width) + 2, h = static_cast<int>(bm.rows) + 2;
    // The padding is white as well, so bilinear mixing at the edge changes alpha only and does not
    // darken the colour.
    std::vector<uint32_t> texels(static_cast<size_t>(w) * h, 0x00FFFFFFu);
    const int levels = bm.num_grays > 1 ? bm.num_grays - 1 : 255;
    for (int r = 0; r < static_cast<int>(bm.rows); ++r) {
        // With 10 rows h is 12: source row 0 goes to texture row 10 and row 9 to row 1, leaving
        // rows 0 and 11 as padding. The + 1 skips the left padding column.
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
        // FreeType's rows run top-down, textures' bottom-up.
        uint32_t* dst = texels.data() + static_cast<size_t>(h - 2 - r) * w + 1;
        for (int c = 0; c < static_cast<int>(bm.width); ++c) {
            // Fewer grey levels are stretched to 0 … 255 with rounding: of 15 levels, 7 becomes
            // (1785 + 7) / 15 = 119.
            const uint32_t a = levels == 255 ? src[c] : (src[c] * 255u + levels / 2) / levels;
            dst[c] = 0x00FFFFFFu | (a << 24);
        }
    }
    out.texture = std::make_shared<GlyphTexture>(w, h, std::move(texels));
    out.left = static_cast<float>(face->glyph->bitmap_left) - 1.0f;
    // bitmap_top is the height of the top row above the baseline. A top of 10 with 12 rows puts
    // the ink 2 below it and the padded corner at -3.
    out.bottom = static_cast<float>(face->glyph->bitmap_top) - static_cast<float>(bm.rows) - 1.0f;
    return out;
}

size_t Font::cachedGlyphs() const { return m_impl->cache.size(); }

}  // namespace engine
