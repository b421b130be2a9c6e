/*
 * Turns a label's string and settings into textured quads, one per visible glyph. CollectQuads
 * brings the element's rectangle up to date, lets RefreshLayout rebuild the layout if its inputs
 * changed, rasterizes the glyphs if the pixel size changed, and places them in world space. Both
 * stages keep their results in m_cache, which is mutable so that const calls can fill it. The
 * preferred sizes bypass that cache and lay the text out on each call.
 */
#include "platform/engine/ui/text.h"

#include <cmath>

#include "platform/engine/render/camera.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/canvas_group.h"
#include "platform/engine/ui/rect_transform.h"

namespace engine {
namespace {

// Compares each field that Settings fills in; one left out would let a stale layout survive its
// change. Colour counts too, because the laid-out glyphs carry it.
bool SameSettings(const TextSettings& a, const TextSettings& b) {
    return a.fontSize == b.fontSize && a.alignment == b.alignment && a.horizontalOverflow == b.horizontalOverflow &&
           a.verticalOverflow == b.verticalOverflow && a.lineSpacing == b.lineSpacing && a.richText == b.richText &&
           a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b && a.color.a == b.color.a;
}

const TextLayout& EmptyLayout() {
    // Static, so that layout() can return a reference even when there is nothing to lay out.
    static const TextLayout empty;
    return empty;
}

}  // namespace

size_t Text::CodePointCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xE4 >> 4 is 0xE, so 3 bytes. A sequence cut short or
        // with a wrong continuation byte falls back to one byte, so E4 B8 followed by 'a' counts
        // as 3.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = 1;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        i += len;
        ++count;
    }
    return count;
}

TextSettings Text::Settings() const {
    TextSettings s;
    s.fontSize = static_cast<float>(m_fontSize);
    s.alignment = m_alignment;
    s.horizontalOverflow = m_horizontalOverflow;
    s.verticalOverflow = m_verticalOverflow;
    s.lineSpacing = m_lineSpacing;
    s.richText = m_richText;
    s.color = color();
    return s;
}

void Text::RefreshLayout(Font& font, const Rect& rect) const {
    const TextSettings settings = Settings();
    Cache& c = m_cache;
    if (c.valid && c.font == &font && c.text == m_text && SameSettings(c.settings, settings) &&
        c.size.x == rect.width && c.size.y == rect.height) {
        // Same size: only the place may differ, and layouts are relative to it.
        return;
    }
    c.font = &font;
    c.text = m_text;
    c.settings = settings;
    c.size = Vector2(rect.width, rect.height);
    c.layout = LayoutText(font, m_text, settings, Rect(0.0f, 0.0f, rect.width, rect.height));
    c.valid = true;
    // No real pixel size equals -1, so the next CollectQuads rasterizes again. The bitmaps must go
    // with the old layout, since they are matched to its glyphs by index.
    c.pixelSize = -1.0f;
    c.bitmaps.clear();
}

const TextLayout& Text::layout() const {
    auto font = Font::Default();
    if (!font || !gameObject()) return EmptyLayout();
    RectTransform* rt = rectTransform();
    rt->SyncLayout();
    RefreshLayout(*font, rt->rect());
    // The reference points into the cache, so a later refresh changes what the caller sees through
    // it.
    return m_cache.layout;
}

float Text::preferredWidth() const {
    auto font = Font::Default();
    if (!font) return 0.0f;
    TextSettings s = Settings();
    // With both modes on Overflow the empty rectangle neither wraps nor drops lines.
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    return LayoutText(*font, m_text, s, Rect()).width;
}

float Text::preferredHeight() const {
    auto font = Font::Default();
    if (!font) return 0.0f;
    TextSettings s = Settings();
    // Lifts truncation only; horizontalOverflow stays, so a wrapping text is measured with its
    // line breaks.
    s.verticalOverflow = VerticalWrapMode::Overflow;
    // Wrapped at the element's width (none for a text not on an object).
    Rect r;
    if (gameObject()) {
        RectTransform* rt = rectTransform();
        rt->SyncLayout();
        r = Rect(0.0f, 0.0f, rt->rect().width, rt->rect().height);
    }
    return LayoutText(*font, m_text, s, r).height;
}

void Text::CollectQuads(std::vector<Quad>& out) const {
    auto font = Font::Default();
    if (!font || m_text.empty() || m_fontSize <= 0) return;
    const float groupAlpha = CanvasGroup::EffectiveAlpha(gameObject());
    if (groupAlpha <= 0.0f) return;
    const Color& tint = transitionTint();
    RectTransform* rt = rectTransform();
    // Must come before rect() and the matrices are read, so that they reflect the current layout.
    rt->SyncLayout();
    const Rect rect = rt->rect();
    RefreshLayout(*font, rect);
    Cache& c = m_cache;
    if (c.layout.glyphs.empty()) return;

    // Glyphs are rasterized at the size they cover on the target: UI units
    // times the canvas's scale factor (times any scale between the canvas
    // and this text).
    const Canvas* canvas = this->canvas();
    float scale = 1.0f;
    // Screen-space canvases map their plane onto target pixels: there each
    // glyph is moved onto whole pixels so its bitmap is copied, not
    // resampled (crisper and cheaper).
    bool snap = false;
    const Camera* camera = nullptr;
    Matrix4x4 rootMatrix;
    float rootFactor = 1.0f;
    if (canvas) {
        const Canvas* root = canvas->rootCanvas();
        scale = rootFactor = root->scaleFactor();
        const float rootScale = root->rectTransform()->lossyScale().x;
        const float ownScale = rt->lossyScale().x;
        // Multiplies in only the scale between the root canvas and this text: factor 2 with lossy
        // scales 2 (root) and 3 (own) gives 2 * 3 / 2 = 3.
        if (rootScale > 0.0f && ownScale > 0.0f) scale *= ownScale / rootScale;
        const RenderMode mode = canvas->effectiveRenderMode();
        snap = mode != RenderMode::WorldSpace;
        if (mode == RenderMode::ScreenSpaceCamera) camera = root->worldCamera();
        rootMatrix = root->rectTransform()->localToWorldMatrix();
    }
    // Written as a negation so that NaN leaves here too; the scale is divided by below.
    if (!(scale > 0.0f)) return;
    const float pixelSize = static_cast<float>(m_fontSize) * scale;
    if (c.pixelSize != pixelSize) {
        c.bitmaps.clear();
        c.bitmaps.reserve(c.layout.glyphs.size());
        for (const TextLayout::Glyph& g : c.layout.glyphs) c.bitmaps.push_back(font->Rasterize(g.glyph, pixelSize));
        c.pixelSize = pixelSize;
    }

    const Matrix4x4 m = rt->localToWorldMatrix();
    const float inv = 1.0f / scale;
    for (size_t i = 0; i < c.layout.glyphs.size(); ++i) {
        const Font::Bitmap& b = c.bitmaps[i];
        // Skipping is done by index, so the remaining bitmaps stay paired with their glyphs.
        if (!b.texture) continue;
        const TextLayout::Glyph& g = c.layout.glyphs[i];
        Quad q;
        q.tint = Color(g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b, g.color.a * tint.a * groupAlpha);
        if (q.tint.a <= 0.0f) continue;
        // Layout positions are relative to the rectangle, so its corner is added here. Bitmap
        // offsets and sizes are in pixels, and inv turns them into UI units: at scale 2 a bitmap
        // 20 pixels wide covers 10 units.
        const float x0 = rect.x + g.origin.x + b.left * inv;
        const float y0 = rect.y + g.origin.y + b.bottom * inv;
        const float x1 = x0 + static_cast<float>(b.texture->width()) * inv;
        const float y1 = y0 + static_cast<float>(b.texture->height()) * inv;
        // Corners run from lower left through upper left and upper right to lower right; the snap
        // below relies on the first being the lower left.
        q.corners = {m.MultiplyPoint3x4(Vector3(x0, y0, 0.0f)), m.MultiplyPoint3x4(Vector3(x0, y1, 0.0f)),
                     m.MultiplyPoint3x4(Vector3(x1, y1, 0.0f)), m.MultiplyPoint3x4(Vector3(x1, y0, 0.0f))};
        if (snap && rootFactor > 0.0f) {
            // Overlay world coordinates are pixels; a camera canvas's are
            // found through its camera.
            const Vector3 at = camera ? camera->WorldToScreenPoint(q.corners[0]) : q.corners[0];
            // One shift, measured at the first corner, moves all four, so the quad keeps its size.
            // With at.x = 100.3 and a factor of 2 it is -0.3 / 2 = -0.15 root units, which the
            // root matrix turns into world space.
            const Vector3 shift = rootMatrix.MultiplyVector(
                Vector3((std::round(at.x) - at.x) / rootFactor, (std::round(at.y) - at.y) / rootFactor, 0.0f));
            for (Vector3& p : q.corners) p = p + shift;
        }
        q.texture = b.texture;
        out.push_back(std::move(q));
    }
}

}  // namespace engine
