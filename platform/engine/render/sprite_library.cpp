/*
 * Turns the PNG files below a folder into sprites that Resources can load by relative path. A file
 * that cannot be read as a PNG is logged and skipped, and the result counts the sprites
 * registered.
 */
#include "platform/engine/render/sprite_library.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/engine/debug.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/sprite.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/resources.h"

namespace engine {

int SpriteLibrary::RegisterFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int count = 0;
    // Passing `ec` makes a missing or unreadable folder an error code instead of an exception; it
    // is logged and gives 0.
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
        Debug::LogError("sprites: " + folder.string() + ": " + ec.message());
        return 0;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& file = it->path();
        // The comparison is case-sensitive, so "a.PNG" is skipped without a message.
        if (!it->is_regular_file(ec) || file.extension() != ".png") continue;
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto texture = Texture2D::Create(1, 1);
        if (bytes.empty() || DetectImageType(bytes) != ImageFileType::Png || !texture->LoadImage(bytes)) {
            Debug::LogError("sprites: " + file.string() + " is not a PNG picture");
            continue;
        }
        texture->SetWrapMode(TextureWrapMode::Clamp);
        texture->SetFilterMode(FilterMode::Bilinear);
        fs::path relative = file.lexically_relative(folder);
        relative.replace_extension();
        // For example, "icons/play.png" below the folder gets the key "icons/play", with forward
        // slashes on every platform.
        const std::string path = relative.generic_string();
        texture->SetName(path);
        // The size is read after LoadImage, so the rectangle covers the whole loaded picture.
        auto sprite = Sprite::Create(texture, Rect(0.0f, 0.0f, static_cast<float>(texture->width()),
                                                   static_cast<float>(texture->height())));
        if (!sprite) continue;
        sprite->SetName(path);
        Resources::RegisterAsset<Sprite>(path, sprite);
        ++count;
    }
    return count;
}

std::filesystem::path SpriteLibrary::DefaultFolder() {
    // An unset or empty variable falls through to the folder built in at compile time.
    if (const char* env = std::getenv("ORVEL_SPRITES"); env && *env) return env;
    return ORVEL_SPRITES_DIR;
}

}  // namespace engine
