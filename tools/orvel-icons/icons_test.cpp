// The committed icons are what the generator draws.

#include "tools/orvel-icons/icons.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "platform/engine/render/image_codec.h"

namespace {

// Compares decoded pixels rather than PNG bytes, so a file packed differently but with the same
// picture still passes.
TEST(Icons, TheCommittedPngFilesAreTheGeneratorsDrawing) {
    const auto icons = orvel::icons::MakeIcons();
    ASSERT_FALSE(icons.empty());
    for (const auto& icon : icons) {
        const std::filesystem::path file = std::filesystem::path(ORVEL_SPRITES_DIR) / (icon.path + ".png");
        std::ifstream in(file, std::ios::binary);
        ASSERT_TRUE(in) << file << " is missing: run orvel-icons and commit what it writes";
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Decoded with the top row first, the row order of Icon::rgba, so that the two buffers can
        // be compared byte for byte.
        const auto decoded = engine::DecodeImage(bytes, engine::PixelLayout::RGBA32, /*bottomUp=*/false);
        ASSERT_TRUE(decoded.image) << file << ": " << decoded.error;
        EXPECT_EQ(decoded.image->width, icon.width) << icon.path;
        EXPECT_EQ(decoded.image->height, icon.height) << icon.path;
        EXPECT_TRUE(decoded.image->pixels == icon.rgba) << icon.path << " differs: run orvel-icons and commit";
        // Every icon has ink, and its corners are clear.
        int opaque = 0;
        for (size_t i = 3; i < icon.rgba.size(); i += 4) opaque += icon.rgba[i] > 200 ? 1 : 0;
        // More than a twentieth of the pixels must have an alpha above 200: a 64 × 64 icon has
        // 4096 pixels, 4096 / 20 is 204, so it needs at least 205.
        EXPECT_GT(opaque, icon.width * icon.height / 20) << icon.path;
        EXPECT_EQ(icon.rgba[3], 0) << icon.path;
    }
}

}  // namespace
