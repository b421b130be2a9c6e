#pragma once
// PickImagePlugin: the host app's picker bridge (the host's utility class
// "com.brenvo.kavrin.OrvelUtils": "pickImage", "pickVideo", "saveImage").
//
// PickImage registers for the host's method channel "pickImage", keeps the
// callback and calls the host's "pickImage" with (source as decimal text,
// cropped, maxSize or 0). The host answers on that channel:
//   "pickImageSuccess" [JSON text]: with "image" (Base64 picture) the
//       callback gets (texture, 0, the "imagePath" value) at once; otherwise
//       with "imagePath" and "degree" the file is read and the callback gets
//       (texture, degree, path) in the next frame;
//   "pickVideoSuccess" [JSON text]: with "videoData" (Base64) the video
//       callback gets the bytes; with "videoPath" the file's bytes in the next
//       frame;
//   "cancel".
// After any answer the channel registration is removed. An answer with
// neither form, an unreadable picture or file, or a text that is not a JSON
// object calls nothing (logged) and still ends the registration. In the
// engine's editor PickImage answers at once with the built-in picture
// "image/启动" and the path "test.jpg" instead of asking the host.
//
// SaveImage hands bytes to the host's "saveImage" (Base64 on Android, the
// path elsewhere); nothing for empty bytes or in the editor.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {
class Texture2D;
}

namespace kavrin {

enum class ImageSource : int32_t { camera = 0, gallery = 1 };

class PickImagePlugin {
public:
    using Callback = std::function<void(std::shared_ptr<engine::Texture2D>, int, const std::string&)>;
    using VideoCallback = std::function<void(std::vector<uint8_t>)>;

    static constexpr const char* kHostClass = "com.brenvo.kavrin.OrvelUtils";
    static constexpr const char* kChannel = "pickImage";
    static constexpr const char* kBuiltInPicture = "image/启动";
    // Answers carry whole pictures and videos in Base64.
    static constexpr size_t kMaxAnswerBytes = 64u * 1024u * 1024u;

    static void PickImage(ImageSource source, Callback callback, bool cropped = false,
                          std::optional<int32_t> maxSize = std::nullopt);
    static void PickVideo(ImageSource source, VideoCallback callback);
    static void SaveImage(const std::string& imagePath, const std::vector<uint8_t>& bytes);

    // The channel's handler (what the host's answers reach).
    static void OnChannel(const std::string& method, const std::vector<nlohmann::json>& args);

    static void ResetStatics();

private:
    static void Listen();
    static bool CallHost(const std::string& method, std::vector<std::string> textArgs, std::optional<bool> flag,
                         std::optional<int32_t> number);
    static void PictureAnswer(const std::string& text);
    static void VideoAnswer(const std::string& text);

    static inline Callback s_callback;
    static inline VideoCallback s_videoCallback;
};

}  // namespace kavrin
