/*
 * Sends pick and save requests to a static Java method and turns the host's channel answers into
 * callback calls. A pick stores its callback, registers the channel and then calls the host;
 * OnChannel later ends the registration and hands the text to PictureAnswer or VideoAnswer. Inline
 * Base64 data is delivered within that call, while a path is read in a task posted to the main
 * thread. Pictures and videos share one channel and are told apart by the answer's method name,
 * but each has its own stored callback.
 */
#include "kavrin/share/share_image_pick_plugin.h"

#include "platform/android/java_bridge.h"
#include "platform/android/method_channel.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/file_io.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/resources.h"
#include "platform/engine/statics.h"
#include "platform/files/base64.h"
#include "platform/files/bounded_json.h"

namespace kavrin {
namespace {

const bool kRegistered = engine::Statics::Register("kavrin.PickImagePlugin", [] { PickImagePlugin::ResetStatics(); });

std::shared_ptr<engine::Texture2D> Decode(const platform::files::Bytes& bytes) {
    return engine::DecodeTexture(std::span<const uint8_t>(bytes.data(), bytes.size()));
}

// Returns nullopt when the file cannot be read, which the callers log instead of calling back.
std::optional<platform::files::Bytes> ReadBytes(const std::string& path) {
    auto text = engine::io::ReadFile(path);
    if (!text) return std::nullopt;
    return platform::files::Bytes(text->begin(), text->end());
}

}  // namespace

// Drops the stored callbacks only; a file read already posted holds its own copy and still
// delivers.
void PickImagePlugin::ResetStatics() {
    s_callback = nullptr;
    s_videoCallback = nullptr;
}

void PickImagePlugin::Listen() { platform::android::MethodChannel::Register(kChannel, &PickImagePlugin::OnChannel); }

// Arguments go out in a fixed order: texts, then flag, then number. An unset optional is left out
// rather than sent as null, so pickVideo passes one argument and pickImage three. Returns false
// when Java throws, which tells the pick methods that they must undo their registration.
bool PickImagePlugin::CallHost(const std::string& method, std::vector<std::string> textArgs, std::optional<bool> flag,
                               std::optional<int32_t> number) {
    platform::android::JavaArgs args;
    for (auto& t : textArgs) args.emplace_back(std::move(t));
    if (flag) args.emplace_back(*flag);
    if (number) args.emplace_back(*number);
    try {
        platform::android::JavaRuntime::CallStatic(kHostClass, method, args);
        return true;
    } catch (const platform::android::JavaException& e) {
        engine::Debug::LogError(std::string("PickImagePlugin: ") + method + ": " + e.what());
        return false;
    }
}

void PickImagePlugin::PickImage(ImageSource source, Callback callback, bool cropped, std::optional<int32_t> maxSize) {
    // The editor path calls back before PickImage returns and touches neither s_callback nor the
    // channel.
    if (engine::Application::isEditor()) {
        auto sprite = engine::Resources::LoadAsset<engine::Sprite>(kBuiltInPicture);
        if (!sprite) {
            engine::Debug::LogWarning(std::string("PickImagePlugin: no built-in picture ") + kBuiltInPicture);
            return;
        }
        if (callback) callback(sprite->texture(), 0, "test.jpg");
        return;
    }
    // The callback and the channel must be in place before the host is called, or an early answer
    // would find no receiver.
    s_callback = std::move(callback);
    Listen();
    // The source travels as decimal text, so gallery becomes "1". An unset maxSize is sent as 0,
    // which keeps the argument count at three.
    if (!CallHost("pickImage", {std::to_string(static_cast<int32_t>(source))}, cropped, maxSize.value_or(0))) {
        // The request never got through, so no answer will come to remove the registration.
        platform::android::MethodChannel::Unregister(kChannel);
    }
}

void PickImagePlugin::PickVideo(ImageSource source, VideoCallback callback) {
    if (engine::Application::isEditor()) {
        engine::Debug::LogWarning("PickImagePlugin: picking a video is not available in the editor");
        return;
    }
    s_videoCallback = std::move(callback);
    Listen();
    if (!CallHost("pickVideo", {std::to_string(static_cast<int32_t>(source))}, std::nullopt, std::nullopt)) {
        platform::android::MethodChannel::Unregister(kChannel);
    }
}

void PickImagePlugin::SaveImage(const std::string& imagePath, const std::vector<uint8_t>& bytes) {
    // Empty bytes stop the call on each platform, including those where only the path would be
    // sent.
    if (bytes.empty() || engine::Application::isEditor()) return;
    if (engine::Application::platform() == engine::RuntimePlatform::Android) {
        // Android receives the content without the path; the result is ignored because CallHost
        // has already logged a failure.
        CallHost("saveImage", {platform::files::Base64Encode(platform::files::ByteView(bytes.data(), bytes.size()))},
                 std::nullopt, std::nullopt);
    } else {
        CallHost("saveImage", {imagePath}, std::nullopt, std::nullopt);
    }
}

void PickImagePlugin::OnChannel(const std::string& method, const std::vector<nlohmann::json>& args) {
    // One answer per request, whatever it holds.
    platform::android::MethodChannel::Unregister(kChannel);
    if (method == "cancel") return;
    std::string text;
    // An argument that is already a JSON object is dumped back to text, so both answer methods can
    // parse one form. Without arguments the text stays empty and fails the JSON check there.
    if (!args.empty()) text = args[0].is_string() ? args[0].get<std::string>() : args[0].dump();
    if (method == "pickImageSuccess") {
        PictureAnswer(text);
    } else if (method == "pickVideoSuccess") {
        VideoAnswer(text);
    } else {
        engine::Debug::LogWarning("PickImagePlugin: unknown answer " + method);
    }
}

void PickImagePlugin::PictureAnswer(const std::string& text) {
    auto doc = platform::files::ParseJson(text, {.maxBytes = kMaxAnswerBytes, .maxDepth = 8});
    if (!doc || !doc->is_object()) {
        engine::Debug::LogError("PickImagePlugin: the picked picture's answer is not a JSON object");
        return;
    }
    // Copied because the file is read later, and another PickImage may have replaced s_callback by
    // then.
    Callback callback = s_callback;
    // Read ahead of both forms: the inline form only reports it, the other loads from it. A
    // missing or non-string value becomes an empty path.
    const std::string path = doc->contains("imagePath") && (*doc)["imagePath"].is_string()
                                 ? (*doc)["imagePath"].get<std::string>()
                                 : std::string();
    // Inline data takes precedence. If it cannot be decoded the answer ends here, even when a path
    // is present too.
    if (doc->contains("image") && (*doc)["image"].is_string()) {
        auto bytes = platform::files::Base64Decode((*doc)["image"].get<std::string>());
        auto picture = bytes ? Decode(*bytes) : nullptr;
        if (!picture) {
            engine::Debug::LogError("PickImagePlugin: the picked picture cannot be decoded");
            return;
        }
        if (callback) callback(std::move(picture), 0, path);
        return;
    }
    if (!path.empty()) {
        // Only a JSON integer counts: 90 gives 90, while 90.0 or "90" gives 0.
        const int degree = doc->contains("degree") && (*doc)["degree"].is_number_integer() ? (*doc)["degree"].get<int>() : 0;
        // Captures by value, since the parsed document and the local strings are gone when the
        // task runs.
        engine::MainThread::Post([callback, path, degree] {
            auto bytes = ReadBytes(path);
            auto picture = bytes ? Decode(*bytes) : nullptr;
            if (!picture) {
                engine::Debug::LogError("PickImagePlugin: cannot read the picked picture " + path);
                return;
            }
            if (callback) callback(std::move(picture), degree, path);
        });
        return;
    }
    engine::Debug::LogWarning("PickImagePlugin: the answer holds neither \"image\" nor \"imagePath\"");
}

// Follows PictureAnswer's scheme with the same limits, but hands over raw bytes: nothing checks
// that they form a playable video.
void PickImagePlugin::VideoAnswer(const std::string& text) {
    auto doc = platform::files::ParseJson(text, {.maxBytes = kMaxAnswerBytes, .maxDepth = 8});
    if (!doc || !doc->is_object()) {
        engine::Debug::LogError("PickImagePlugin: the picked video's answer is not a JSON object");
        return;
    }
    // Copied for the same reason as in PictureAnswer: a later PickVideo must not redirect this
    // answer.
    VideoCallback callback = s_videoCallback;
    if (doc->contains("videoData") && (*doc)["videoData"].is_string()) {
        auto bytes = platform::files::Base64Decode((*doc)["videoData"].get<std::string>());
        if (!bytes) {
            engine::Debug::LogError("PickImagePlugin: the picked video's data is not Base64");
            return;
        }
        if (callback) callback(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        return;
    }
    if (doc->contains("videoPath") && (*doc)["videoPath"].is_string()) {
        const std::string path = (*doc)["videoPath"].get<std::string>();
        // Reading is put off to the posted task, so the video callback does not run inside
        // OnChannel for this form.
        engine::MainThread::Post([callback, path] {
            auto bytes = ReadBytes(path);
            if (!bytes) {
                engine::Debug::LogError("PickImagePlugin: cannot read the picked video " + path);
                return;
            }
            if (callback) callback(std::vector<uint8_t>(bytes->begin(), bytes->end()));
        });
        return;
    }
    engine::Debug::LogWarning("PickImagePlugin: the answer holds neither \"videoData\" nor \"videoPath\"");
}

}  // namespace kavrin
