/*
 * Captures the picture shown in a meeting window and saves it as a JPEG. ScreenCapture lowers
 * canCaptureImg and starts a coroutine that reads the texture, orients it, starts the visual
 * effect and awaits a worker that writes the file. The flag admits one capture at a time, so each
 * way out of the coroutine has to raise it again; the enable and disable hooks cover a coroutine
 * that was stopped midway.
 */
#include "kavrin/ui/window_base.h"

#include "kavrin/core/channel_manager.h"

#include <chrono>
#include <ctime>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "kavrin/core/root.h"
#include "kavrin/core/toast.h"
#include "kavrin/core/utils.h"
#include "kavrin/share/main_image.h"
#include "kavrin/ui/ui_root.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/workers.h"

namespace kavrin {

// Prefers the registered MainImage and falls back to a lookup by object name, so a scene with a
// bare raw image works too.
engine::RawImage* FindMainImage() {
    if (MainImage* image = MainImage::instance(); image && image->rawImage()) return image->rawImage();
    if (engine::GameObject* go = engine::GameObject::Find("mainImage")) {
        return go->GetComponent<engine::RawImage>();
    }
    return nullptr;
}

void WindowBase::OnWindowEnable() {
    // A capture that is still running keeps its claim on the flag.
    if (!m_capture.IsRunning()) canCaptureImg = true;
    if (!mainImg) mainImg = engine::Ref<engine::RawImage>(FindMainImage());
}

void WindowBase::OnWindowDisable() {
    // Deactivation stops the capture routine; the next one may start.
    canCaptureImg = true;
}

void WindowBase::Exit() { UIRoot::AskToLeave(); }

void WindowBase::ScreenCapture(engine::Transform* moveTo) {
    if (!mainImg) mainImg = engine::Ref<engine::RawImage>(FindMainImage());
    if (!mainImg || !mainImg->texture() || !canCaptureImg) return;
    // Lowered before the start so that it cannot overwrite a reset made by the coroutine itself.
    canCaptureImg = false;
    m_capture = viewComponent().StartCoroutine(Capture(engine::Ref<engine::Transform>(moveTo)));
    // If no coroutine was started, nothing else would release the flag.
    if (!m_capture) canCaptureImg = true;
}

namespace {

std::string ScreenshotName() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("screenshot_{0:%Y%m%d%H%M%S}.jpg", local);
}

// The copy takes the source's size and format so that the raw bytes fit; a failed load gives null,
// which Capture reports as unreadable.
std::shared_ptr<engine::Texture2D> Copy(const std::shared_ptr<engine::Texture2D>& source) {
    auto copy = engine::Texture2D::Create(source->width(), source->height(), source->format());
    if (!copy->LoadRawTextureData(source->GetRawTextureData())) return nullptr;
    copy->Apply();
    return copy;
}

}  // namespace

engine::Routine WindowBase::Capture(engine::Ref<engine::Transform> moveTo) {
    co_await engine::WaitForEndOfFrame{};

    std::shared_ptr<engine::Texture2D> picture;
    std::shared_ptr<engine::Texture> shown = mainImg ? mainImg->texture() : nullptr;
    if (auto target = std::dynamic_pointer_cast<engine::RenderTexture>(shown)) {
        picture = Utils::ToTexure2D(target);
        if (!picture) {
            engine::Debug::LogError("error:the render target could not be read");
            canCaptureImg = true;
            co_return;
        }
    } else if (auto texture = std::dynamic_pointer_cast<engine::Texture2D>(shown)) {
        // A copy: the video keeps drawing into the shown texture.
        picture = Copy(texture);
    }
    if (!picture || picture->width() <= 0 || picture->height() <= 0) {
        engine::Debug::LogError(shown ? "error:the shown texture cannot be read" : "error:no texture is shown");
        canCaptureImg = true;
        co_return;
    }
    const engine::Vector3 scale = mainImg->transform()->localScale();
    // Only an exact -1 counts as mirrored. A scale of (-1, 1) flips left-right only, and (-1, -1)
    // applies both flips.
    if (scale.x == -1.0f) picture = Utils::HorizontalFlipPic(picture);
    if (scale.y == -1.0f) picture = Utils::VerticalFlipPic(picture);

    engine::Component& owner = viewComponent();
    const engine::Vector3 target = moveTo ? moveTo->position() : owner.transform()->position();
    // Runs as a separate coroutine that is not awaited, so saving goes on while the effect plays.
    // Without moveTo the target is the window's own position.
    owner.StartCoroutine(Utils::ShotEffect(picture, engine::Ref<engine::Transform>(owner.transform()), target));

    bool saved = false;
    auto path = Utils::GetSavePath(ScreenshotName());
    if (!path) {
        engine::Debug::LogError("保存图片错误：" + path.error());
    } else {
        std::vector<uint8_t> jpeg = picture->EncodeToJPG();
        // The worker gets its own path and JPEG bytes, so it touches neither the window nor the
        // texture. `ok` is a local captured by reference, so SaveImage must call back before it
        // returns.
        auto write = engine::Workers::Run([file = *path, jpeg = std::move(jpeg)] {
            bool ok = false;
            Utils::SaveImage(file, platform::files::ByteView(jpeg.data(), jpeg.size()),
                             [&ok](bool result) { ok = result; });
            return ok;
        });
        saved = co_await write;
    }
    // `saved` can be true only if a path was obtained, which makes *path valid here.
    if (saved) {
        // The screenshot joins the meeting's file library.
        ChannelManager* manager = ChannelManager::Instance();
        if (manager && manager->GetChannelStatus() && manager->GetChannelStatus()->ResourceManager) {
            manager->GetChannelStatus()->ResourceManager->AddScreenshot(*path);
        }
    }
    // A missing save path also ends here, with the error toast.
    Toast::Show(Root::TopCanvas(), saved ? kSavedToast : kSaveErrorToast);
    canCaptureImg = true;
}

}  // namespace kavrin
