#pragma once
// DisplayTransform: how the device camera's picture is shown on the screen
// and how the AR camera must render so that virtual content lines up with
// it.
//
// The device camera's frame is the handset's: x to the right and y up when
// the phone is held upright in portrait, looking out of its back. The screen
// shows the picture turned with the screen's orientation and scaled to fill
// the screen (centred; what does not fit is cut off). The engine camera that
// renders the AR view is turned about its view axis by the screen's angle —
// 0° in portrait, 180° upside down, −90° in landscape left, 90° in landscape
// right, the same table the localizers use to turn a localized camera — and
// its projection puts every point on the screen pixel where the picture
// shows it.
//
// Screen pixels: origin at the bottom-left, as everywhere in the engine.
// Picture pixels: row 0 at the top, pixel centres at integer coordinates.
//
// A plain value type; safe from any thread.

#include <cstdint>
#include <span>

#include "platform/ar/ar_types.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/screen.h"

namespace platform::ar {

class DisplayTransform {
  public:
    DisplayTransform() = default;
    DisplayTransform(const CameraIntrinsics& picture, int screenWidth, int screenHeight,
                     engine::ScreenOrientation orientation);

    // The turn of the AR camera about its view axis, degrees.
    static float RollDegrees(engine::ScreenOrientation orientation);
    float rollDegrees() const { return m_roll; }

    // The AR camera's rotation for a device camera rotation.
    engine::Quaternion CameraRotation(const engine::Quaternion& deviceRotation) const;
    // The AR camera's projection (matrix4x4.h conventions).
    engine::Matrix4x4 ProjectionMatrix(float nearClip, float farClip) const;

    // Picture coordinates (column, row from the top) shown at a screen point.
    engine::Vector2 ScreenToPicture(const engine::Vector2& screen) const;
    engine::Vector2 PictureToScreen(const engine::Vector2& picture) const;
    // The direction (device camera frame, z = 1) seen at a screen point.
    engine::Vector3 ScreenRay(const engine::Vector2& screen) const;

    // Draws the picture (RGB, compact rows, row 0 at the top) into `target`
    // as the screen shows it (nearest sample).
    void Draw(std::span<const std::uint8_t> rgb, engine::RenderTexture& target) const;

    const CameraIntrinsics& picture() const { return m_picture; }
    int screenWidth() const { return m_screenW; }
    int screenHeight() const { return m_screenH; }

  private:
    CameraIntrinsics m_picture;
    int m_screenW = 0, m_screenH = 0;
    float m_roll = 0;
    double m_scale = 1;  // screen pixels per picture pixel
};

}  // namespace platform::ar
