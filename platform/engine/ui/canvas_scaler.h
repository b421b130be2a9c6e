#pragma once
// CanvasScaler: the scale factor of the canvas on the same object.
//
// Modes:
//   * ConstantPixelSize — the factor is scaleFactor() (1 by default): one UI
//     unit is that many pixels.
//   * ScaleWithScreenSize — UI is laid out for referenceResolution() and
//     scaled to the screen (or the camera target the canvas covers):
//       MatchWidthOrHeight: factor = 2^lerp(log2(w / refW), log2(h / refH),
//                           matchWidthOrHeight) (0 follows the width, 1 the
//                           height, in between a blend in log space);
//       Expand:  min(w / refW, h / refH) (the whole reference area fits);
//       Shrink:  max(w / refW, h / refH) (the reference area is filled).
// Default: ConstantPixelSize; reference 800 × 600; match 0.
//
// The canvas asks for the factor whenever it lays out, so changes apply at
// once. Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/math/vector2.h"

namespace engine {

class CanvasScaler : public Component {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode uiScaleMode() const { return m_mode; }
    void SetUiScaleMode(ScaleMode mode) { m_mode = mode; }
    float scaleFactor() const { return m_scaleFactor; }
    // Factors of zero or below are refused (kept as they were).
    void SetScaleFactor(float factor);
    const Vector2& referenceResolution() const { return m_reference; }
    // Each side must be above zero; other values are refused.
    void SetReferenceResolution(const Vector2& resolution);
    ScreenMatchMode screenMatchMode() const { return m_match; }
    void SetScreenMatchMode(ScreenMatchMode mode) { m_match = mode; }
    float matchWidthOrHeight() const { return m_matchWidthOrHeight; }
    // Clamped to 0 … 1.
    void SetMatchWidthOrHeight(float match);

    // The factor for a canvas covering `pixelSize` pixels (1 when it is empty).
    float ComputeScaleFactor(const Vector2& pixelSize) const;

private:
    ScaleMode m_mode = ScaleMode::ConstantPixelSize;
    float m_scaleFactor = 1.0f;
    Vector2 m_reference{800.0f, 600.0f};
    ScreenMatchMode m_match = ScreenMatchMode::MatchWidthOrHeight;
    float m_matchWidthOrHeight = 0.0f;
};

}  // namespace engine
