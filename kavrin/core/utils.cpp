/*
 * Stateless helpers for screen orientation, save paths, time values and picture files. Both time
 * conversions count from LocalEpoch, which is worked out on each call from the process's time
 * zone, so a value made by ToLong must be read by TransTime under the same zone. SaveTexture
 * encodes and hands over to SaveImage, which writes the file and reports through the callback.
 */
#include "kavrin/core/utils.h"

#include "platform/engine/game_object.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/tween/tween.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/screen.h"
#include "platform/files/atomic_write.h"
#include "platform/files/file_names.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;

// 1970-01-01 00:00 on the local clock, as an instant.
std::chrono::sys_seconds LocalEpoch() {
    std::tm local{};
    local.tm_year = 70;
    local.tm_mon = 0;
    local.tm_mday = 1;
    // A negative value makes mktime decide itself whether summer time was in force on that date in
    // the zone.
    local.tm_isdst = -1;
    return std::chrono::sys_seconds(std::chrono::seconds(std::mktime(&local)));
}

int DecimalDigits(std::int64_t value) {
    // Through unsigned so that the most negative value has a magnitude.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    // Starts at one so that 0 counts as one digit. 1600000000123 is divided twelve times and gives
    // 13.
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

std::string Quote(std::string_view text) {
    // Built by appending: g++ 12 misreports `"\"" + string` under -O3 (-Wrestrict).
    std::string quoted;
    quoted.append("\"").append(text).append("\"");
    return quoted;
}

}  // namespace

// A square screen counts as portrait: SetToPortrait then does nothing, while SetToLandscape still
// makes its request.
bool Utils::IsLandscape() { return engine::Screen::width() > engine::Screen::height(); }

void Utils::SetToPortrait() {
    ENGINE_ASSERT_MAIN_THREAD();
    if (IsLandscape()) engine::Screen::SetOrientation(engine::ScreenOrientation::Portrait);
}

void Utils::SetToLandscape() {
    ENGINE_ASSERT_MAIN_THREAD();
    if (!IsLandscape()) engine::Screen::SetOrientation(engine::ScreenOrientation::LandscapeLeft);
}

Result<std::string> Utils::GetSavePath(std::string_view fileName) {
    std::string_view name = fileName;
    // Cuts at both kinds of slash, since a backslash is an ordinary character in a POSIX name.
    // "dir/" leaves an empty name, which the next check refuses.
    if (auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    // A NUL inside the name would end it early once it is passed on as a C string, so the file
    // used would differ from the name checked here.
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) {
        return Fail("not a file name: " + Quote(fileName));
    }

    fs::path folder = fs::path(engine::Application::persistentDataPath()) / "Resources";
    std::error_code ec;
    // This overload reports through `ec` instead of throwing, and a folder that already exists is
    // no error.
    fs::create_directories(folder, ec);
    if (ec) return Fail("cannot create " + folder.string() + ": " + ec.message());

    Result<fs::path> path = platform::files::FreeName(folder, name);
    if (!path) return Fail(path.error());
    return path->string();
}

std::int64_t Utils::ToLong(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time - LocalEpoch()).count();
}

Result<Utils::TimeMs> Utils::TransTime(std::int64_t value) {
    std::int64_t milliseconds = value;
    // Thirteen digits cover millisecond stamps from September 2001 to the year 2286. An earlier
    // one such as 999999999999 has twelve digits and is read as seconds.
    const bool asSeconds = DecimalDigits(value) != 13;
    // The product is formed only for seconds; otherwise `milliseconds` keeps the value unchanged.
    // The built-in reports overflow, which would be undefined behaviour in a plain signed
    // multiplication.
    if (asSeconds && __builtin_mul_overflow(value, 1000, &milliseconds)) {
        return Fail("time value out of range: " + std::to_string(value));
    }
    const std::int64_t epoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(LocalEpoch().time_since_epoch())
            .count();
    std::int64_t sinceUnixEpoch = 0;
    // Checked again because a product that just fits can still leave the range once the zone's
    // offset is added.
    if (__builtin_add_overflow(epoch, milliseconds, &sinceUnixEpoch)) {
        return Fail("time value out of range: " + std::to_string(value));
    }
    return TimeMs(std::chrono::milliseconds(sinceUnixEpoch));
}

Result<Utils::Bytes> Utils::ReadImage(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot read " + path + ": " + std::strerror(errno));
    Bytes bytes;
    struct stat info {};
    // The size only saves reallocations. The loop below reads until the end of the file, so a size
    // that is zero or out of date does not cut the result short.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // The text is taken before close, which may overwrite errno.
            std::string reason = std::strerror(errno);
            ::close(fd);
            return Fail("cannot read " + path + ": " + reason);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

void Utils::SaveImage(const std::string& path, platform::files::ByteView bytes,
                      const std::function<void(bool)>& callback) {
    // The callback is told once, after the outcome is known: a callback that
    // fails after a good save must not be told the save failed as well.
    Status saved = platform::files::WriteFileAtomic(path, bytes);
    if (!saved) engine::Debug::LogError("保存图片错误：" + saved.error());
    if (callback) callback(saved.has_value());
}

std::shared_ptr<engine::Texture2D> Utils::ByteToTexture(platform::files::ByteView bytes) {
    return engine::DecodeTexture(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

std::shared_ptr<engine::Texture2D> Utils::ToTexure2D(const std::shared_ptr<engine::RenderTexture>& target) {
    if (!target) return nullptr;
    return engine::CopyToTexture2D(target);
}

void Utils::SaveTexture(const std::string& path, const std::shared_ptr<engine::Texture2D>& texture,
                        const std::function<void(bool)>& callback) {
    if (!texture) {
        engine::Debug::LogError("保存图片错误：no picture");
        // The callback is told here too, so a caller waiting for the outcome hears of a missing
        // texture.
        if (callback) callback(false);
        return;
    }
    auto jpeg = texture->EncodeToJPG();
    // The view points into `jpeg`, a local. That is enough because SaveImage finishes the write
    // before it returns.
    SaveImage(path, platform::files::ByteView(jpeg.data(), jpeg.size()), callback);
}

std::shared_ptr<engine::Texture2D> Utils::HorizontalFlipPic(const std::shared_ptr<engine::Texture2D>& texture) {
    return texture ? engine::FlipHorizontal(texture) : nullptr;
}

std::shared_ptr<engine::Texture2D> Utils::VerticalFlipPic(const std::shared_ptr<engine::Texture2D>& texture) {
    return texture ? engine::FlipVertical(texture) : nullptr;
}

// The parameters are taken by value so that the coroutine owns copies: the caller's temporaries
// are gone by the time it resumes. The parent can be destroyed during the wait, hence the check
// after it.
engine::Routine Utils::ShotEffect(std::shared_ptr<engine::Texture2D> texture,
                                  engine::Ref<engine::Transform> parent, engine::Vector3 target) {
    co_await engine::WaitForEndOfFrame{};
    if (!parent) co_return;
    auto* rect = engine::RectTransform::Create("ScreenShot", parent.get());
    rect->SetLocalPosition(engine::Vector3(0, 0, 0));
    rect->SetSizeDelta(engine::Vector2(static_cast<float>(engine::Screen::width()),
                                       static_cast<float>(engine::Screen::height())));
    rect->gameObject()->AddComponent<engine::RawImage>()->SetTexture(texture);
    engine::Ref<engine::GameObject> shot(rect->gameObject());
    engine::Tween::Scale(rect, 0.01f, kShotEffectSeconds);
    // Both tweens last equally long, so the end of the move also ends the shrinking. The Ref lets
    // the handler notice that the image has already gone, for example together with its parent.
    engine::Tween::Move(rect, target, kShotEffectSeconds).OnComplete([shot] {
        if (shot) engine::Destroy(shot.get());
    });
}

}  // namespace kavrin
