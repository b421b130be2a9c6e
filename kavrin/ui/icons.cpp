/*
 * Looks up a sprite by resource path and puts it on an image; with a null image nothing is loaded.
 */
#include "kavrin/ui/icons.h"

#include "platform/engine/render/sprite.h"
#include "platform/engine/resources.h"
#include "platform/engine/ui/image.h"

namespace kavrin {

std::shared_ptr<engine::Sprite> LoadIcon(const std::string& path) {
    return engine::Resources::LoadAsset<engine::Sprite>(path);
}

void SetIcon(engine::Image* image, const std::string& path) {
    if (image) image->SetSprite(LoadIcon(path));
}

}  // namespace kavrin
