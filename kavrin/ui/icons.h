#pragma once
// Icons by resource path ("UI/pc", "UI/files/word"): the sprite registered
// under that path. A missing sprite is no error: the caller's image then
// shows its plain colour.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

namespace engine {
class Image;
class Sprite;
}  // namespace engine

namespace kavrin {

std::shared_ptr<engine::Sprite> LoadIcon(const std::string& path);
// Sets the image's sprite to the icon (none when it is missing).
void SetIcon(engine::Image* image, const std::string& path);

}  // namespace kavrin
