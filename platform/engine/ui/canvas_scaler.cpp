/*
 * Turns the pixel size a canvas covers into its scale factor. The setters refuse sides of zero or
 * below, so ComputeScaleFactor can divide by the reference without a check.
 */
#include "platform/engine/ui/canvas_scaler.h"

#include <cmath>

#include "platform/engine/debug.h"
#include "platform/engine/math/mathf.h"

namespace engine {

void CanvasScaler::SetScaleFactor(float factor) {
    // The negated comparison refuses NaN too, which a plain "factor <= 0" would let through.
    if (!(factor > 0.0f)) {
        Debug::LogError("CanvasScaler: a scale factor must be above zero");
        return;
    }
    m_scaleFactor = factor;
}

void CanvasScaler::SetReferenceResolution(const Vector2& resolution) {
    if (!(resolution.x > 0.0f) || !(resolution.y > 0.0f)) {
        Debug::LogError("CanvasScaler: a reference resolution needs a positive width and height");
        return;
    }
    m_reference = resolution;
}

void CanvasScaler::SetMatchWidthOrHeight(float match) { m_matchWidthOrHeight = Mathf::Clamp01(match); }

float CanvasScaler::ComputeScaleFactor(const Vector2& pixelSize) const {
    if (m_mode == ScaleMode::ConstantPixelSize) return m_scaleFactor;
    if (!(pixelSize.x > 0.0f) || !(pixelSize.y > 0.0f)) return 1.0f;
    const float rx = pixelSize.x / m_reference.x;
    const float ry = pixelSize.y / m_reference.y;
    switch (m_match) {
        case ScreenMatchMode::MatchWidthOrHeight: {
            const float logW = std::log2(rx);
            const float logH = std::log2(ry);
            // For 1600 × 600 pixels and the 800 × 600 reference the logs are 1 and 0; a match of
            // 0.5 gives 2^0.5, about 1.41, where a linear blend would give 1.5.
            return std::exp2(Mathf::LerpUnclamped(logW, logH, m_matchWidthOrHeight));
        }
        case ScreenMatchMode::Expand:
            return Mathf::Min(rx, ry);
        case ScreenMatchMode::Shrink:
            return Mathf::Max(rx, ry);
    }
    return 1.0f;
}

}  // namespace engine
