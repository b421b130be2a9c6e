// The UI icons by resource path.

#include "platform/engine/render/sprite_library.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/engine/render/sprite.h"
#include "platform/engine/resources.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace {

// The shared fixture supplies tempDir() and logs(), which the second test uses for its input files
// and for the expected error.
class SpriteLibraryTest : public testing_support::EngineFixture {};

TEST_F(SpriteLibraryTest, TheIconsTheAppsNameAreSpritesByPath) {
    // A lower bound rather than an exact count, so icons added to the folder later do not break
    // the test.
    EXPECT_GE(engine::SpriteLibrary::RegisterFolder(engine::SpriteLibrary::DefaultFolder()), 20);
    for (const char* path : {"UI/pc", "UI/phone", "UI/audioOpen", "UI/audioClose", "UI/files/图片", "UI/files/word",
                             "UI/files/excel", "UI/files/视频", "UI/files/未知", "UI/tools/forzen",
                             "UI/tools/unforzen", "UI/tools/color", "UI/marks/Arrow", "UI/marks/LuoSiDao",
                             "UI/marks/CeLiang", "UI/marks/Cha", "UI/marks/Point", "UI/marks/Picture",
                             "UI/marks/Video", "UI/marks/Tag", "UI/marks/Line"}) {
        auto sprite = engine::Resources::LoadAsset<engine::Sprite>(path);
        // Stops the whole test on a missing icon, because the lines after it dereference the
        // sprite.
        ASSERT_NE(sprite, nullptr) << path;
        EXPECT_EQ(sprite->name(), path);
        EXPECT_EQ(sprite->rect(), engine::Rect(0, 0, 64, 64)) << path;
        EXPECT_EQ(sprite->texture()->wrapMode(), engine::TextureWrapMode::Clamp);
    }
    // The device icon is white where it is drawn (the members panel tints it)
    // and clear around it; rows of textures run bottom-up.
    auto pc = engine::Resources::LoadAsset<engine::Sprite>("UI/pc");
    EXPECT_EQ(pc->texture()->GetPixel32(0, 63).a, 0);
    // Subtracting from 63 turns a row counted from the top of the 64-row picture into a bottom-up
    // one: row 12 from the top is row 51 here.
    EXPECT_EQ(pc->texture()->GetPixel32(32, 63 - 12), engine::Color32(255, 255, 255, 255));  // the screen's top edge
    EXPECT_EQ(pc->texture()->GetPixel32(32, 63 - 27).a, 0);                                  // inside the screen
}

TEST_F(SpriteLibraryTest, FilesThatAreNotPicturesAreSkippedByName) {
    const auto folder = tempDir() / "sprites";
    std::filesystem::create_directories(folder / "UI");
    // The stream is a temporary destroyed at the end of the statement, so the file is flushed and
    // closed before RegisterFolder opens it.
    std::ofstream(folder / "UI" / "broken.png") << "not a picture";
    std::ofstream(folder / "UI" / "notes.txt") << "ignored";
    EXPECT_EQ(engine::SpriteLibrary::RegisterFolder(folder), 0);
    EXPECT_EQ(engine::Resources::LoadAsset<engine::Sprite>("UI/broken"), nullptr);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("broken.png is not a PNG picture"));
    // This test never creates "none", so the call covers a missing folder, which must give 0.
    EXPECT_EQ(engine::SpriteLibrary::RegisterFolder(tempDir() / "none"), 0);
}

}  // namespace
