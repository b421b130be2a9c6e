/*
 * Runs the sharing window's capture path from a known picture to the image file it leaves in the
 * configured folder. The fixture builds the scene and the window, the tests call ScreenCapture and
 * then wait on canCaptureImg, the flag that tells whether another capture may start. One test
 * follows a successful capture and its repeated requests, the other the ways a capture can end
 * without a file.
 */
#include <filesystem>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kavrin/core/config.h"
#include "kavrin/ui/share_model_window.h"
#include "kavrin/ui/ui_test_scene.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/render/texture_utils.h"
#include "platform/engine/resources.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using namespace kavrin;
namespace fs = std::filesystem;

namespace {

// A screen-sharing window over a main image that shows a 64 × 32 picture,
// red on the left half and blue on the right.
class WindowCaptureTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scene = testing_ui::BuildUiScene(false);
        auto picture = engine::Texture2D::Create(64, 32);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                picture->SetPixel32(x, y, x < 32 ? engine::Color32(255, 0, 0, 255) : engine::Color32(0, 0, 255, 255));
            }
        }
        picture->Apply();
        scene.mainImage->SetTexture(picture);
        engine::GameObject* ui = engine::Instantiate(engine::Resources::Load(UIRoot::kShareModelUI), scene.canvas);
        window = ui->GetComponent<ShareModelWindow>();
        Step();
    }

    // Lists every entry of the folder, whatever its name, so a stray file would also upset the
    // count of one expected below. The early return matters because directory_iterator throws on a
    // folder that does not exist.
    std::vector<fs::path> Screenshots() const {
        std::vector<fs::path> out;
        const fs::path folder = Config::FilePath();
        if (!fs::exists(folder)) return out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
        return out;
    }

    testing_ui::UiScene scene;
    ShareModelWindow* window = nullptr;
};

TEST_F(WindowCaptureTest, SavesWhatIsShownOnceWhileACaptureIsRunning) {
    ASSERT_EQ(window->mainImg.get(), scene.mainImage);
    // The negative x scale swaps the halves: the saved file must have blue at x = 8 and red at x =
    // 56, the reverse of the source texture.
    scene.mainImage->transform()->SetLocalScale(engine::Vector3(-1, 1, 1));  // shown mirrored
    window->ScreenCapture(scene.canvas);
    EXPECT_FALSE(window->canCaptureImg);
    window->ScreenCapture(scene.canvas);  // same frame
    Step();                               // saving on the worker now
    EXPECT_FALSE(window->canCaptureImg);
    window->ScreenCapture(scene.canvas);
    Step();
    EXPECT_NE(engine::GameObject::Find("ScreenShot"), nullptr) << "the capture effect plays";
    // The wait runs on real time because the worker does not follow the stepped frames. It is an
    // ASSERT since the checks below need the finished file.
    ASSERT_TRUE(RunUntilReal([&] { return window->canCaptureImg; }));
    RunFor(0.6);
    EXPECT_EQ(engine::GameObject::Find("ScreenShot"), nullptr);

    auto files = Screenshots();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(screenshot_\d{14}\.jpg)")))
        << files[0];
    std::ifstream in(files[0], std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto saved = engine::DecodeTexture(bytes);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->width(), 64);
    // JPEG is lossy, so a threshold is used instead of equality. Both samples lie 24 pixels from
    // the colour seam at x = 32, well away from any bleeding.
    EXPECT_GT(saved->GetPixel32(8, 16).b, 200);   // mirrored as shown: blue on the left
    EXPECT_GT(saved->GetPixel32(56, 16).r, 200);
    EXPECT_EQ(testing_ui::ToastTexts(logs()), std::vector<std::string>{"截图保存成功"});
}

TEST_F(WindowCaptureTest, FailuresEndTheCaptureWithTheirNotice) {
    // Nothing shown: nothing to capture.
    scene.mainImage->SetTexture(nullptr);
    window->ScreenCapture(nullptr);
    EXPECT_TRUE(window->canCaptureImg);

    // A render target that cannot be read: logged, no toast.
    auto target = engine::RenderTexture::Create(32, 32);
    target->Release();
    scene.mainImage->SetTexture(target);
    window->ScreenCapture(nullptr);
    RunFor(0.1);
    EXPECT_TRUE(window->canCaptureImg);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("error:"));
    EXPECT_TRUE(testing_ui::ToastTexts(logs()).empty());

    // The save location cannot be made: the error toast.
    auto readable = engine::RenderTexture::Create(32, 32);
    scene.mainImage->SetTexture(readable);
    // The parent folder must exist first, since ofstream creates the file but no directories.
    fs::create_directories(fs::path(Config::FilePath()).parent_path());
    std::ofstream(Config::FilePath()) << "a file where the folder should be";
    window->ScreenCapture(nullptr);
    // A failed save must hand the flag back too, or no further capture could start.
    ASSERT_TRUE(RunUntilReal([&] { return window->canCaptureImg; }));
    EXPECT_EQ(testing_ui::ToastTexts(logs()), std::vector<std::string>{"截图保存错误，请检查文件读写权限"});
}

}  // namespace
