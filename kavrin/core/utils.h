#pragma once
// Utils: orientation, save-location, time and picture-file helpers of the
// collaboration client.
//
// Orientation: IsLandscape is width > height of the screen; SetToPortrait and
// SetToLandscape request an orientation (portrait, landscape-left) only when
// the screen is not in it already, so repeated calls cost nothing.
//
// GetSavePath(fileName): where a downloaded file or a screenshot is saved: the
// "Resources" folder of the persistent data folder (created when missing),
// under `fileName` when that is free, else the first free one of
// stem(1).ext, stem(2).ext, ... ("a.jpg", "a(1).jpg", "a(2).jpg"). Names often
// come from the server, so only the last path component is used ("../x.jpg"
// and "dir/x.jpg" both save as x.jpg inside the folder); an empty name, "." or
// ".." is an error. Any existing entry (file, folder or link) counts as taken.
// Two callers racing for one name can be told the same path.
//
// Time: "local time" is the process's time zone (TZ). The reference point is
// 1970-01-01 00:00 on the local clock, i.e. the instant of the Unix epoch
// shifted by the zone's offset at that date: ToLong(t) is the milliseconds
// from it to t (truncated toward zero), and TransTime(v) the instant v after
// it: v read as milliseconds when it has exactly 13 decimal digits (sign not
// counted), else as seconds. With TZ=UTC both are plain Unix time.
//
// Pictures: ReadImage gives a file's bytes; SaveImage writes them (to a
// temporary file renamed into place, so a reader never sees half a picture;
// the folder must exist) and tells the callback, before it returns, whether
// that worked; a failure also logs "保存图片错误：" followed by the reason.
//
// Thread rule: the orientation helpers are main thread only (they drive the
// screen); the others are safe from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kavrin/core/result.h"
#include "platform/engine/math/vector3.h"
#include "platform/engine/object.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/routine.h"
#include "platform/engine/transform.h"
#include "platform/files/bytes.h"

namespace kavrin {

class Utils {
public:
    using Bytes = platform::files::Bytes;
    using TimeMs = std::chrono::sys_time<std::chrono::milliseconds>;

    static bool IsLandscape();
    static void SetToPortrait();
    static void SetToLandscape();

    // The full path to save `fileName` under; fails when the name has no file
    // part or the folder cannot be created.
    static Result<std::string> GetSavePath(std::string_view fileName);

    static std::int64_t ToLong(std::chrono::system_clock::time_point time);
    // Fails only when the instant cannot be represented (|v| beyond about
    // 9.2e15 seconds).
    static Result<TimeMs> TransTime(std::int64_t value);

    // The whole file; a missing or unreadable file is an error value.
    static Result<Bytes> ReadImage(const std::string& path);
    // `callback` may be empty.
    static void SaveImage(const std::string& path, platform::files::ByteView bytes,
                          const std::function<void(bool)>& callback);

    // Pictures. Each returns a new texture (null when the input is null or
    // cannot be decoded).
    static std::shared_ptr<engine::Texture2D> ByteToTexture(platform::files::ByteView bytes);
    // A 32-bit ARGB copy of a render target, of the same size.
    static std::shared_ptr<engine::Texture2D> ToTexure2D(const std::shared_ptr<engine::RenderTexture>& target);
    // Encodes as JPEG and saves (SaveImage).
    static void SaveTexture(const std::string& path, const std::shared_ptr<engine::Texture2D>& texture,
                            const std::function<void(bool)>& callback);
    static std::shared_ptr<engine::Texture2D> HorizontalFlipPic(const std::shared_ptr<engine::Texture2D>& texture);
    static std::shared_ptr<engine::Texture2D> VerticalFlipPic(const std::shared_ptr<engine::Texture2D>& texture);

    // The capture effect, a routine to start on a component: at the end of the
    // frame a "ScreenShot" raw image showing `texture` appears under `parent`
    // at its local origin, sized to the screen, then shrinks to 0.01 and moves
    // to `target` over 0.5 s, and is destroyed when the move completes.
    static engine::Routine ShotEffect(std::shared_ptr<engine::Texture2D> texture,
                                      engine::Ref<engine::Transform> parent, engine::Vector3 target);
    static constexpr float kShotEffectSeconds = 0.5f;
};

}  // namespace kavrin
