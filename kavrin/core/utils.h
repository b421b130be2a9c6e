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
};

}  // namespace kavrin
