/*
 * Holds the process-wide gallery behind a mutex and loads pictures as size-limited textures.
 * Install replaces the shared pointer, and Current hands out a copy of it, so a caller's gallery
 * stays alive even if another is installed meanwhile. LoadImage is independent of that state.
 */
#include "platform/gallery/gallery.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/engine/file_io.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/render/texture_utils.h"

namespace platform::gallery {
namespace {

std::mutex g_mutex;
std::shared_ptr<Gallery> g_gallery;  // guarded by g_mutex

}  // namespace

void Gallery::Install(std::shared_ptr<Gallery> gallery) {
    std::lock_guard lock(g_mutex);
    g_gallery = std::move(gallery);
}

std::shared_ptr<Gallery> Gallery::Current() {
    std::lock_guard lock(g_mutex);
    return g_gallery;
}

std::shared_ptr<engine::Texture2D> LoadImage(const std::string& path, int maxSize, std::string& error) {
    auto bytes = engine::io::ReadFile(path);
    if (!bytes) {
        error = "cannot read " + path;
        return nullptr;
    }
    std::shared_ptr<engine::Texture2D> picture = engine::DecodeTexture(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!picture) {
        error = path + " is not a JPEG or PNG picture";
        return nullptr;
    }
    const int longer = std::max(picture->width(), picture->height());
    // Pictures are never enlarged.
    if (maxSize <= 0 || longer <= maxSize) return picture;
    const double factor = static_cast<double>(maxSize) / static_cast<double>(longer);
    // At 2000x1000 with maxSize 1024 the factor is 0.512, giving 1024x512. The minimum of 1
    // matters for thin pictures: 5000x1 limited to 1000 would round to a height of 0.
    const int width = std::max(1, static_cast<int>(std::lround(picture->width() * factor)));
    const int height = std::max(1, static_cast<int>(std::lround(picture->height() * factor)));
    return engine::ScaledCopy(picture, width, height);
}

}  // namespace platform::gallery
