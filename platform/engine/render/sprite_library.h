#pragma once
// SpriteLibrary: picture files registered as sprites by resource path.
//
// RegisterFolder makes every PNG file under a folder a Sprite asset
// (Resources::LoadAsset<Sprite>) named by its path inside the folder without
// the extension: "UI/pc.png" becomes "UI/pc", "UI/files/图片.png"
// "UI/files/图片". The sprite covers the whole picture, pivot at its centre,
// 100 pixels per unit; its texture is bilinear and clamped. A registration
// replaces what was registered at that path before. A file that is not a
// PNG picture is skipped with an error naming it.
//
// DefaultFolder() is the repository's assets/sprites (the apps' UI icons,
// drawn by tools/orvel-icons), or ORVEL_SPRITES when that is set.
//
// Thread rule: main thread only.

#include <filesystem>

namespace engine {

class SpriteLibrary {
public:
    // Returns the number of sprites registered.
    static int RegisterFolder(const std::filesystem::path& folder);
    static std::filesystem::path DefaultFolder();
};

}  // namespace engine
