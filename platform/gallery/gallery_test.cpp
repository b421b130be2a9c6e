// The gallery of this machine (a folder of pictures) and picture loading.
#include "platform/gallery/sim_gallery.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/texture2d.h"
#include "testing/engine_fixture.h"

namespace platform::gallery {
namespace {

namespace fs = std::filesystem;

// Builds a folder with pictures, a sub-folder and files that are not pictures, then installs a
// SimGallery on it. The engine fixture is set up first and torn down last, so it spans all the
// gallery's work.
class GalleryTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The random suffix keeps runs that share the temporary folder apart.
        m_folder = fs::temp_directory_path() / ("orvel-gallery-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder / "sub");
        WritePng(m_folder / "wide.png", 2000, 1000);
        WritePng(m_folder / "a small.PNG", 20, 10);
        WritePng(m_folder / "sub" / "hidden.png", 20, 10);
        // Lies beside the gallery's folder as the goal of the "../outside.png" attempt, so
        // TearDown has to remove it separately.
        WritePng(m_folder.parent_path() / "outside.png", 20, 10);
        std::ofstream(m_folder / "notes.txt") << "not a picture";
        std::ofstream(m_folder / "broken.jpg") << "not a picture either";
        gallery = SimGallery::Install(m_folder);
    }
    void TearDown() override {
        // The installed gallery is process-wide, so it is cleared to keep it from reaching later
        // tests.
        Gallery::Install(nullptr);
        fs::remove_all(m_folder);
        fs::remove(m_folder.parent_path() / "outside.png");
        EngineFixture::TearDown();
    }
    static void WritePng(const fs::path& file, int width, int height) {
        // Four bytes per pixel, all 200. The cast comes first so that the whole product is
        // computed as size_t.
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 200);
        auto png = engine::EncodePng(rgba, width, height, engine::PixelLayout::RGBA32, false);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next step reads it.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }

    fs::path m_folder;
    std::shared_ptr<SimGallery> gallery;
};

TEST_F(GalleryTest, ThePickerOffersThePicturesOfItsFolderAndAnswersOnce) {
    EXPECT_EQ(Gallery::Current(), gallery);
    // Listing goes by file name and not by content: broken.jpg is offered although it cannot be
    // decoded, and the upper-case .PNG counts as well.
    EXPECT_EQ(gallery->Pictures(), (std::vector<std::string>{"a small.PNG", "broken.jpg", "wide.png"}));
    std::string error;
    EXPECT_FALSE(gallery->Choose("wide.png", error));
    EXPECT_EQ(error, "the gallery is not open");
    EXPECT_FALSE(gallery->Cancel());

    std::vector<std::string> answers;
    gallery->PickImage("image/*", "", [&](const std::string& path) { answers.push_back(path); });
    EXPECT_TRUE(gallery->isOpen());
    // Names only: nothing outside the folder, in a sub-folder or not a picture.
    for (const std::string name : {"../outside.png", "sub/hidden.png", "notes.txt", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(gallery->Choose(name, error));
        EXPECT_NE(error.find("no picture"), std::string::npos);
    }
    EXPECT_TRUE(answers.empty());
    // Succeeds without a new PickImage, which shows that the refused names left the picker open.
    EXPECT_TRUE(gallery->Choose("wide.png", error));
    EXPECT_FALSE(gallery->isOpen());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (m_folder / "wide.png").string());

    // An empty name picks the first; cancelling answers with no path; a new
    // pick while open cancels the earlier one.
    gallery->PickImage("image/*", "", [&](const std::string& path) { answers.push_back("first:" + path); });
    gallery->PickImage("image/*", "", [&](const std::string& path) { answers.push_back("second:" + path); });
    EXPECT_TRUE(gallery->Choose("", error));
    gallery->PickImage("image/*", "", [&](const std::string& path) { answers.push_back("third:" + path); });
    EXPECT_TRUE(gallery->Cancel());
    // "first:" has no path because the second pick cancelled it, and it comes before the second
    // answer. answers[0] stands for itself here, its value having been checked above.
    EXPECT_EQ(answers, (std::vector<std::string>{answers[0], "first:", "second:" + (m_folder / "a small.PNG").string(),
                                                 "third:"}));
}

// Covers a picture that needs scaling, one already small enough, and the two separate failures: a
// file that reads but does not decode, and a file that is missing.
TEST_F(GalleryTest, LoadingLimitsTheLongerSideAndReportsWhatCannotBeRead) {
    std::string error;
    auto wide = LoadImage((m_folder / "wide.png").string(), 1024, error);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 1024);
    // The height follows the width's factor: 1000 * 1024 / 2000 = 512.
    EXPECT_EQ(wide->height(), 512);
    auto small = LoadImage((m_folder / "a small.PNG").string(), 1024, error);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 20);
    EXPECT_FALSE(LoadImage((m_folder / "broken.jpg").string(), 1024, error));
    EXPECT_NE(error.find("is not a JPEG or PNG picture"), std::string::npos);
    EXPECT_FALSE(LoadImage((m_folder / "gone.png").string(), 1024, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace platform::gallery
