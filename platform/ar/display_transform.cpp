/*
 * Maps between picture pixels and screen pixels, and derives the matching camera projection and a
 * software drawing of the picture from that one mapping. The constructor fixes the roll and the
 * scale; the mapping methods then turn about the picture's centre, scale, and move to the screen's
 * centre. ScreenRay, ProjectionMatrix and Draw go through ScreenToPicture or PictureToScreen, so a
 * change to the pixel conventions must be made in both or content and picture drift apart.
 */
#include "platform/ar/display_transform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/render/texture.h"

namespace platform::ar {

using engine::Vector2;
using engine::Vector3;

namespace {

// The 2 × 2 matrix (entries −1, 0, 1) that turns a picture vector (x right,
// y up) into a screen vector, for a camera rolled by `roll` degrees.
struct Turn {
    int m[2][2];
};

// The columns are the images of the picture's right and up axes under the inverse roll, because
// turning the camera one way turns what it sees the other way. For roll −90 right becomes (0, 1)
// and up becomes (−1, 0), so the picture's top points to the screen's left.
Turn TurnFor(float roll) {
    const engine::Quaternion inv =
        engine::Quaternion::Inverse(engine::Quaternion::AngleAxis(roll, Vector3::forward));
    const Vector3 x = inv * Vector3::right, y = inv * Vector3::up;
    Turn t;
    // Rounding gives exact 0 and ±1 although the quaternion product carries small float errors;
    // the constructor's comparison with 0 depends on it.
    t.m[0][0] = static_cast<int>(std::lround(x.x));
    t.m[1][0] = static_cast<int>(std::lround(x.y));
    t.m[0][1] = static_cast<int>(std::lround(y.x));
    t.m[1][1] = static_cast<int>(std::lround(y.y));
    return t;
}

}  // namespace

float DisplayTransform::RollDegrees(engine::ScreenOrientation orientation) {
    switch (orientation) {
        case engine::ScreenOrientation::PortraitUpsideDown:
            return 180;
        case engine::ScreenOrientation::LandscapeLeft:
            return -90;
        case engine::ScreenOrientation::LandscapeRight:
            return 90;
        default:
            return 0;
    }
}

DisplayTransform::DisplayTransform(const CameraIntrinsics& picture, int screenWidth,
                                   int screenHeight, engine::ScreenOrientation orientation)
    : m_picture(picture),
      m_screenW(std::max(screenWidth, 1)),
      m_screenH(std::max(screenHeight, 1)),
      m_roll(RollDegrees(orientation)) {
    // A zero here means a quarter turn, which lays the picture's height along the screen's width.
    const bool quarter = TurnFor(m_roll).m[0][0] == 0;
    const double rw = quarter ? picture.height : picture.width;
    const double rh = quarter ? picture.width : picture.height;
    // The larger ratio fills both directions. A 320 × 240 picture on a 270 × 480 portrait screen
    // gives max(0.84, 2) = 2, so it becomes 640 × 480 and the sides are cut. The inner max keeps
    // an empty picture from dividing by zero.
    m_scale = std::max(m_screenW / std::max(rw, 1.0), m_screenH / std::max(rh, 1.0));
}

engine::Quaternion DisplayTransform::CameraRotation(
    const engine::Quaternion& deviceRotation) const {
    // The roll is multiplied on the right so that it turns about the camera's own view axis, not
    // the world's.
    return (deviceRotation * engine::Quaternion::AngleAxis(m_roll, Vector3::forward)).normalized();
}

Vector2 DisplayTransform::PictureToScreen(const Vector2& p) const {
    const Turn t = TurnFor(m_roll);
    const double w = m_picture.width, h = m_picture.height;
    // Offsets from the picture's centre, with y turned upwards. In a 320 × 240 picture, column 0
    // gives −159.5 and row 0 gives +119.5, the half coming from pixel centres lying at integers.
    const double du = p.x + 0.5 - w / 2, dv = (h - p.y - 0.5) - h / 2;
    return {static_cast<float>(m_screenW / 2.0 + m_scale * (t.m[0][0] * du + t.m[0][1] * dv)),
            static_cast<float>(m_screenH / 2.0 + m_scale * (t.m[1][0] * du + t.m[1][1] * dv))};
}

Vector2 DisplayTransform::ScreenToPicture(const Vector2& s) const {
    const Turn t = TurnFor(m_roll);
    const double w = m_picture.width, h = m_picture.height;
    const double dx = (s.x - m_screenW / 2.0) / m_scale, dy = (s.y - m_screenH / 2.0) / m_scale;
    // The transpose undoes the turn.
    const double uc = w / 2 + t.m[0][0] * dx + t.m[1][0] * dy;
    const double vc = h / 2 + t.m[0][1] * dx + t.m[1][1] * dy;
    return {static_cast<float>(uc - 0.5), static_cast<float>(h - vc - 0.5)};
}

Vector3 DisplayTransform::ScreenRay(const Vector2& screen) const {
    const Vector2 p = ScreenToPicture(screen);
    // Rows grow downwards while the ray's y points up, hence the reversed difference. The result
    // has z = 1, not unit length.
    return {(p.x - m_picture.principalPoint.x) / m_picture.focalLength.x,
            (m_picture.principalPoint.y - p.y) / m_picture.focalLength.y, 1.0f};
}

engine::Matrix4x4 DisplayTransform::ProjectionMatrix(float nearClip, float farClip) const {
    const Turn t = TurnFor(m_roll);
    const double fx = m_picture.focalLength.x, fy = m_picture.focalLength.y;
    // F = s · T · diag(fx, fy) · Tᵀ: camera-frame slopes to screen pixels.
    double f[2][2];
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c)
            f[r][c] = m_scale * (t.m[r][0] * fx * t.m[c][0] + t.m[r][1] * fy * t.m[c][1]);
    }
    const Vector2 centre = PictureToScreen(m_picture.principalPoint);
    const double sw = m_screenW, sh = m_screenH;
    engine::Matrix4x4 p = engine::Matrix4x4::zero;
    p(0, 0) = static_cast<float>(2 * f[0][0] / sw);
    p(0, 1) = static_cast<float>(2 * f[0][1] / sw);
    // Clip w is the depth in front of the camera, so this column becomes a constant shift after
    // the divide: a principal point at the middle of the screen gives 0.
    p(0, 2) = static_cast<float>(1 - 2 * centre.x / sw);
    p(1, 0) = static_cast<float>(2 * f[1][0] / sh);
    p(1, 1) = static_cast<float>(2 * f[1][1] / sh);
    p(1, 2) = static_cast<float>(1 - 2 * centre.y / sh);
    p(2, 2) = -(farClip + nearClip) / (farClip - nearClip);
    p(2, 3) = -2 * farClip * nearClip / (farClip - nearClip);
    p(3, 2) = -1;
    return p;
}

void DisplayTransform::Draw(std::span<const std::uint8_t> rgb,
                            engine::RenderTexture& target) const {
    std::uint32_t* out = target.colorBuffer();
    const int w = m_picture.width, h = m_picture.height;
    if (!out || w <= 0 || h <= 0 || rgb.size() < static_cast<size_t>(w) * h * 3)
        return;
    const int tw = target.width(), th = target.height();
    // The screen of this transform is scaled onto the target, so a target of
    // another size still shows the same view.
    const double kx = static_cast<double>(m_screenW) / tw, ky = static_cast<double>(m_screenH) / th;
    // The mapping is affine, so a pixel's picture position is the origin plus one offset for its
    // column and one for its row. Both components are kept, since after a quarter turn a step in
    // screen x changes the picture row.
    std::vector<Vector2> fromX(static_cast<size_t>(tw)), fromY(static_cast<size_t>(th));
    const Vector2 origin = ScreenToPicture({0, 0});
    for (int x = 0; x < tw; ++x) {
        const Vector2 p = ScreenToPicture({static_cast<float>((x + 0.5) * kx), 0});
        fromX[x] = {p.x - origin.x, p.y - origin.y};
    }
    for (int y = 0; y < th; ++y) {
        const Vector2 p = ScreenToPicture({0, static_cast<float>((y + 0.5) * ky)});
        fromY[y] = {p.x - origin.x, p.y - origin.y};
    }
    for (int y = 0; y < th; ++y) {
        std::uint32_t* row = out + static_cast<size_t>(y) * tw;
        const Vector2 base{origin.x + fromY[y].x, origin.y + fromY[y].y};
        for (int x = 0; x < tw; ++x) {
            // The picture's outer edge lies at −0.5, which lround takes to −1, so the index is
            // clamped before it is used.
            const int col =
                std::clamp(static_cast<int>(std::lround(base.x + fromX[x].x)), 0, w - 1);
            const int r = std::clamp(static_cast<int>(std::lround(base.y + fromX[x].y)), 0, h - 1);
            const std::uint8_t* px = rgb.data() + (static_cast<size_t>(r) * w + col) * 3;
            row[x] = engine::PackColor32(engine::Color32(px[0], px[1], px[2], 255));
        }
    }
    target.MarkRendered();
}

}  // namespace platform::ar
