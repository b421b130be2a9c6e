// The two pickers of the picture layer: the gallery adapter over the device's
// gallery and the host app's picker bridge.
#include <filesystem>
#include <fstream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/share/share_image_gallery_plugin.h"
#include "kavrin/share/share_image_pick_plugin.h"
#include "platform/android/method_channel.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/render/image_codec.h"
#include "platform/engine/render/sprite_library.h"
#include "platform/engine/render/texture2d.h"
#include "platform/gallery/sim_gallery.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace kavrin {
namespace {

namespace fs = std::filesystem;
using testing_support::HasLogContaining;

// Records what a picker callback delivered. The rotation starts at -1 so that a delivered 0 can be
// told from no delivery, and calls exposes both missing and repeated callbacks.
struct Picked {
    std::shared_ptr<engine::Texture2D> texture;
    int rotation = -1;
    std::string path;
    int calls = 0;
};

class PickersTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // The random suffix keeps test runs that overlap from sharing, and deleting, one folder.
        m_folder = fs::temp_directory_path() / ("orvel-pickers-" + std::to_string(std::random_device{}()));
        fs::create_directories(m_folder);
        // Wider than the gallery adapter's 1024 limit and exactly 2:1, so scaling shows in both
        // sides.
        WritePng(m_folder / "wide.png", 2000, 1000);
        // Plain text under a .png name: it can be chosen like a picture but fails when loaded.
        std::ofstream(m_folder / "broken.png") << "no picture";
    }
    void TearDown() override {
        // The gallery is global, and the gallery test begins by expecting none, so it must not
        // outlive the test.
        platform::gallery::Gallery::Install(nullptr);
        fs::remove_all(m_folder);
        EngineFixture::TearDown();
    }
    static void WritePng(const fs::path& file, int width, int height) {
        // Four bytes per pixel, all 90; casting the width first makes the whole product size_t.
        // For 2000 by 1000 that is 8,000,000 bytes.
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 90);
        auto png = engine::EncodePng(rgba, width, height, engine::PixelLayout::RGBA32, false);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
    }
    // The returned callback refers to p, so p must outlive each answer that can still arrive.
    auto Into(Picked& p) {
        return [&p](std::shared_ptr<engine::Texture2D> t, int rotation, const std::string& path) {
            p.texture = std::move(t);
            p.rotation = rotation;
            p.path = path;
            ++p.calls;
        };
    }

    fs::path m_folder;
};

// Covers the adapter's outcomes in turn: no gallery, a loaded picture, a cancel and an unreadable
// file. One Picked serves all of them, so its call count must stop at 1.
TEST_F(PickersTest, TheGalleryAdapterLoadsThePickedPictureAtMost1024AndIgnoresCancelsAndBadFiles) {
    Picked picked;
    GallerayPlugin::PickImage(Into(picked));
    EXPECT_THAT(logs(), HasLogContaining("this device has no gallery"));

    auto gallery = platform::gallery::SimGallery::Install(m_folder);
    std::string error;
    GallerayPlugin::PickImage(Into(picked));
    ASSERT_TRUE(gallery->Choose("wide.png", error)) << error;
    ASSERT_EQ(picked.calls, 1);
    EXPECT_EQ(picked.texture->width(), 1024);
    // The longer side goes from 2000 to 1024, and the other follows: 1000 * 1024 / 2000 = 512.
    EXPECT_EQ(picked.texture->height(), 512);
    EXPECT_EQ(picked.rotation, 0);
    EXPECT_EQ(picked.path, (m_folder / "wide.png").string());

    GallerayPlugin::PickImage(Into(picked));
    EXPECT_TRUE(gallery->Cancel());
    GallerayPlugin::PickImage(Into(picked));
    // Choosing succeeds because the file exists; the failure comes later, in loading, and shows up
    // only in the log.
    EXPECT_TRUE(gallery->Choose("broken.png", error));
    EXPECT_EQ(picked.calls, 1);
    EXPECT_THAT(logs(), HasLogContaining("broken.png is not a JPEG or PNG picture"));
}

// Each block installs its own scripted host and checks how many steps the answer takes: two for a
// path, one for inline data.
TEST_F(PickersTest, TheHostBridgeAsksTheHostAndTakesEitherAnswerOnce) {
    platform::android::ScriptedHostSettings settings;
    settings.pickImagePath = (m_folder / "wide.png").string();
    settings.pickImageDegree = 90;
    {
        auto host = platform::android::ScriptedHost::Install(settings);
        Picked picked;
        PickImagePlugin::PickImage(ImageSource::gallery, Into(picked), true, 512);
        ASSERT_EQ(host->Calls().size(), 1u);
        EXPECT_EQ(host->Calls()[0].method, "pickImage");
        // The host records arguments as text: gallery is 1, then the cropped flag, then the size
        // limit.
        EXPECT_THAT(host->Calls()[0].args, ::testing::ElementsAre("1", "true", "512"));
        EXPECT_TRUE(platform::android::MethodChannel::IsRegistered("pickImage"));
        Step();  // the answer arrives; the file is read on the next tick
        EXPECT_FALSE(platform::android::MethodChannel::IsRegistered("pickImage"));
        // The registration is already gone but the callback has not run, which shows that the read
        // was posted and not done in OnChannel.
        EXPECT_EQ(picked.calls, 0);
        Step();
        ASSERT_EQ(picked.calls, 1);
        EXPECT_EQ(picked.rotation, 90);
        // Still 2000 although 512 was asked for: the limit is only passed to the host, and the
        // plugin does not scale what it reads.
        EXPECT_EQ(picked.texture->width(), 2000);
        EXPECT_EQ(picked.path, *settings.pickImagePath);
    }
    {
        // The picture itself in the answer: at once, rotation 0.
        settings.pickImageInline = true;
        auto host = platform::android::ScriptedHost::Install(settings);
        Picked picked;
        PickImagePlugin::PickImage(ImageSource::camera, Into(picked));
        // The defaults are sent explicitly: not cropped, and 0 for no given size.
        EXPECT_THAT(host->Calls()[0].args, ::testing::ElementsAre("0", "false", "0"));
        // One step is enough here, since inline data needs no posted file read.
        Step();
        ASSERT_EQ(picked.calls, 1);
        EXPECT_EQ(picked.rotation, 0);
        EXPECT_EQ(picked.texture->height(), 1000);
    }
    {
        // Nothing to offer: the user cancels; an answer without a picture
        // calls nothing either; both end the registration.
        auto host = platform::android::ScriptedHost::Install({});
        Picked picked;
        PickImagePlugin::PickImage(ImageSource::gallery, Into(picked));
        Step();
        Step();
        EXPECT_FALSE(platform::android::MethodChannel::IsRegistered("pickImage"));
        // A second request after a cancel has to register the channel anew.
        PickImagePlugin::PickImage(ImageSource::gallery, Into(picked));
        Step();
        EXPECT_EQ(picked.calls, 0);
        // The cancel removed the registration, so it is put back by hand to deliver an answer the
        // scripted host would not give.
        platform::android::MethodChannel::Register("pickImage", &PickImagePlugin::OnChannel);
        // Valid JSON with a degree but no picture, so it passes the object check and reaches the
        // final warning.
        platform::android::MethodChannel::Invoke("pickImage", "pickImageSuccess", {R"({"degree": 3})"});
        Step();
        Step();
        EXPECT_EQ(picked.calls, 0);
        EXPECT_FALSE(platform::android::MethodChannel::IsRegistered("pickImage"));
        EXPECT_THAT(logs(), HasLogContaining("neither \"image\" nor \"imagePath\""));
    }
}

TEST_F(PickersTest, InTheEditorTheBuiltInPictureIsPickedAtOnce) {
    // The built-in picture is loaded as a sprite asset, so the sprite folder has to be known
    // first.
    engine::SpriteLibrary::RegisterFolder(engine::SpriteLibrary::DefaultFolder());
    engine::Application::SetPlatform(engine::RuntimePlatform::LinuxEditor);
    // Installed only to prove at the end that the editor path never asks it.
    auto host = platform::android::ScriptedHost::Install({});
    Picked picked;
    PickImagePlugin::PickImage(ImageSource::gallery, Into(picked));
    // No Step comes before this check: the callback has to run inside PickImage itself.
    ASSERT_EQ(picked.calls, 1);
    EXPECT_EQ(picked.path, "test.jpg");
    EXPECT_EQ(picked.rotation, 0);
    ASSERT_TRUE(picked.texture);
    EXPECT_EQ(picked.texture->width(), 64);
    EXPECT_TRUE(host->Calls().empty());
}

TEST_F(PickersTest, VideosAndSavedPicturesGoThroughTheHost) {
    auto host = platform::android::ScriptedHost::Install({});
    std::vector<uint8_t> video;
    PickImagePlugin::PickVideo(ImageSource::gallery, [&](std::vector<uint8_t> bytes) { video = std::move(bytes); });
    EXPECT_EQ(host->Calls().back().method, "pickVideo");
    Step();  // the user cancels
    // The cancel ended the registration but left the video callback stored, so registering again
    // is enough for the next answer to reach it.
    platform::android::MethodChannel::Register("pickImage", &PickImagePlugin::OnChannel);
    platform::android::MethodChannel::Invoke("pickImage", "pickVideoSuccess", {R"({"videoData": "AQID"})"});
    Step();
    // "AQID" is Base64 for the bytes 1, 2, 3.
    EXPECT_EQ(video, (std::vector<uint8_t>{1, 2, 3}));

    // Selects the branch of SaveImage that sends content; elsewhere the host would get "a.jpg".
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);
    PickImagePlugin::SaveImage("a.jpg", {});
    EXPECT_EQ(host->Calls().back().method, "pickVideo");  // nothing for no bytes
    PickImagePlugin::SaveImage("a.jpg", {1, 2, 3});
    EXPECT_EQ(host->Calls().back().method, "saveImage");
    // A single argument: the path is not sent along with the bytes.
    EXPECT_EQ(host->Calls().back().args, std::vector<std::string>{"AQID"});
}

}  // namespace
}  // namespace kavrin
