#pragma once
// LineRenderer: a polyline drawn as a band facing the camera.
//
// Points are world positions (or local to the object when useWorldSpace is
// false). The width runs from startWidth at the first point to endWidth at
// the last (times widthMultiplier), in world units: a band of width w at
// distance d from a perspective camera covers w × f / d pixels, f being the
// camera's focal length in pixels. Consecutive segments meet in mitred joins
// whose mitre is at most twice the half width, so joins narrower than 60°
// are blunted rather than spiking. The colour runs from startColor to
// endColor along the line and is multiplied by the material's
// shading (material.h; with a "_MainTex" the texture is stretched along the
// line, u 0 … 1 from start to end, v 0 … 1 across). `loop` joins the last
// point back to the first.
//
// Thread rule: main thread only.

#include <span>
#include <vector>

#include "platform/engine/math/color.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/render/renderer.h"

namespace engine {

class LineRenderer : public Renderer {
public:
    int positionCount() const { return static_cast<int>(m_positions.size()); }
    // Grows with zero points or drops points from the end.
    void SetPositionCount(int count);
    // Ignored outside 0 … positionCount − 1.
    void SetPosition(int index, const Vector3& position);
    Vector3 GetPosition(int index) const;
    // Replaces every point (positionCount becomes the span's size).
    void SetPositions(std::span<const Vector3> positions);
    const std::vector<Vector3>& positions() const { return m_positions; }

    float startWidth() const { return m_startWidth; }
    float endWidth() const { return m_endWidth; }
    void SetStartWidth(float width) { m_startWidth = width; }
    void SetEndWidth(float width) { m_endWidth = width; }
    // Sets both widths.
    void SetWidth(float width) { m_startWidth = m_endWidth = width; }
    float widthMultiplier() const { return m_widthMultiplier; }
    void SetWidthMultiplier(float m) { m_widthMultiplier = m; }

    const Color& startColor() const { return m_startColor; }
    const Color& endColor() const { return m_endColor; }
    void SetStartColor(const Color& c) { m_startColor = c; }
    void SetEndColor(const Color& c) { m_endColor = c; }

    bool useWorldSpace() const { return m_useWorldSpace; }
    void SetUseWorldSpace(bool on) { m_useWorldSpace = on; }
    bool loop() const { return m_loop; }
    void SetLoop(bool on) { m_loop = on; }

    // The points in world space (applies the transform when !useWorldSpace).
    std::vector<Vector3> WorldPositions() const;
    Bounds bounds() const override;

private:
    std::vector<Vector3> m_positions;
    float m_startWidth = 1.0f;
    float m_endWidth = 1.0f;
    float m_widthMultiplier = 1.0f;
    Color m_startColor = Color::white;
    Color m_endColor = Color::white;
    bool m_useWorldSpace = true;
    bool m_loop = false;
};

}  // namespace engine
