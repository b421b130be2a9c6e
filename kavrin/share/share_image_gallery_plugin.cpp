/*
 * Passes a picked gallery file through the size-limited loader to the one stored callback; the
 * answer arrives later, inside the lambda given to the gallery.
 */
#include "kavrin/share/share_image_gallery_plugin.h"

#include "platform/engine/debug.h"
#include "platform/engine/statics.h"
#include "platform/gallery/gallery.h"

namespace kavrin {
namespace {

const bool kRegistered = engine::Statics::Register("kavrin.GallerayPlugin", [] { GallerayPlugin::ResetStatics(); });

}  // namespace

void GallerayPlugin::ResetStatics() { s_callback = nullptr; }

void GallerayPlugin::PickImage(Callback callback) {
    std::shared_ptr<platform::gallery::Gallery> gallery = platform::gallery::Gallery::Current();
    if (!gallery) {
        engine::Debug::LogError("GallerayPlugin: this device has no gallery");
        return;
    }
    // Stored only once a gallery is known to exist, so a failed request leaves the earlier
    // callback in place.
    s_callback = std::move(callback);
    gallery->PickImage("image/*", "", [](const std::string& path) {
        if (path.empty()) return;  // cancelled
        std::string error;
        std::shared_ptr<engine::Texture2D> picture = platform::gallery::LoadImage(path, kMaxSize, error);
        if (!picture) {
            engine::Debug::LogWarning("GallerayPlugin: " + error);
            return;
        }
        // Read when the answer arrives, so a ResetStatics in between silences it.
        if (s_callback) s_callback(std::move(picture), 0, path);
    });
}

}  // namespace kavrin
