#pragma once
// GallerayPlugin: the gallery picker as the picture layer uses it.
//
// PickImage opens the device's gallery for one image ("image/*", no title);
// when a file is picked, the picture is loaded with its longer side limited
// to 1024 pixels and the callback gets (texture, 0, path). Cancelling (no
// path) or a picture that cannot be loaded calls nothing (the latter is
// logged as a warning); so does a device without a gallery (logged as an
// error).
//
// Thread rule: main thread only.

#include <functional>
#include <memory>
#include <string>

namespace engine {
class Texture2D;
}

namespace kavrin {

class GallerayPlugin {
public:
    // (texture, rotation in degrees, path)
    using Callback = std::function<void(std::shared_ptr<engine::Texture2D>, int, const std::string&)>;

    static constexpr int kMaxSize = 1024;

    static void PickImage(Callback callback);

    static void ResetStatics();

private:
    static inline Callback s_callback;
};

}  // namespace kavrin
