// What text costs a camera frame: the 720 × 1280 shared view with the UI a
// meeting shows, with and without its texts, in the same run.
//
//   BM_FrameWithoutText   baseline: clear, the full-screen camera picture (a
//                         raw image on a camera-rendered canvas), ten icons
//   BM_FrameWithText      the same with 20 texts over it: a banner, a toast,
//                         eight member names, eight menu titles, two notices
//                         (Chinese and Latin, sizes 24 … 30)
//   BM_FrameWithTextAsImages the same frame with each text replaced by one
//                         plain image covering the text's ink box (the same
//                         blended pixels, without glyphs)
//
// Counters: ms_per_frame; ratio_to_plain (the text frame over the baseline:
// the goal is at most 1.15) and ratio_to_images (over the images frame).
// The first frame shapes and rasterizes; the frames measured after it reuse
// the layouts and the glyph cache, as a meeting's frames do.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/time.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/image.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

double g_plainMs = 0, g_imagesMs = 0;

enum class Texts { None, Glyphs, Images };

std::shared_ptr<engine::Texture2D> Picture(int w, int h, uint32_t seed, uint8_t alpha) {
    auto tex = engine::Texture2D::Create(w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int n = static_cast<int>(rng() & 31);
            tex->SetPixel32(x, y, engine::Color32(static_cast<uint8_t>(std::min(255, x * 224 / w + n)),
                                                  static_cast<uint8_t>(y * 255 / h), static_cast<uint8_t>(n),
                                                  alpha == 255 ? 255 : static_cast<uint8_t>((rng() & 1) ? alpha : 0)));
        }
    }
    tex->Apply();
    return tex;
}

struct MeetingText {
    std::string text;
    int size;
    engine::Vector2 min, max;  // anchors
    engine::TextAnchor alignment;
};

std::vector<MeetingText> MeetingTexts() {
    std::vector<MeetingText> t;
    t.push_back({"当前正在分享host的画面", 30, {0.1f, 0.55f}, {0.9f, 0.6f}, engine::TextAnchor::MiddleLeft});
    t.push_back({"截图保存成功", 30, {0.3f, 0.45f}, {0.7f, 0.5f}, engine::TextAnchor::MiddleCenter});
    const char* names[] = {"张三 (主持人)", "李四", "王五", "guest#2002", "赵六", "Alice", "孙七", "周八"};
    for (int i = 0; i < 8; ++i) {
        const float y = 0.75f - 0.025f * static_cast<float>(i);
        t.push_back({names[i], 26, {0.05f, y}, {0.5f, y + 0.022f}, engine::TextAnchor::MiddleLeft});
    }
    const char* titles[] = {"标注", "AR", "画质", "模式", "邀请", "成员(2)", "文件", "截图"};
    for (int i = 0; i < 8; ++i) {
        const float x = 0.25f * static_cast<float>(i % 4), y = i < 4 ? 0.16f : 0.05f;
        t.push_back({titles[i], 28, {x, y}, {x + 0.25f, y + 0.06f}, engine::TextAnchor::MiddleCenter});
    }
    t.push_back({"<color=yellow>屏幕已冻结</color>", 28, {0.05f, 0.9f}, {0.6f, 0.94f}, engine::TextAnchor::MiddleLeft});
    t.push_back({"退出", 28, {0.8f, 0.94f}, {0.98f, 0.98f}, engine::TextAnchor::MiddleCenter});
    return t;
}

engine::Camera* Build(Texts texts) {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    auto* camGo = engine::GameObject::Create("Main Camera");
    auto* camera = camGo->AddComponent<engine::Camera>();
    camera->SetTargetTexture(engine::RenderTexture::Create(kWidth, kHeight, 16));

    auto canvasAt = [&](const char* name, float distance, int order) {
        engine::RectTransform* rt = engine::RectTransform::Create(name);
        auto* canvas = rt->gameObject()->AddComponent<engine::Canvas>();
        canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
        canvas->SetWorldCamera(camera);
        canvas->SetPlaneDistance(distance);
        canvas->SetSortingOrder(order);
        return rt;
    };
    auto element = [](engine::Transform* parent, engine::Vector2 min, engine::Vector2 max) {
        engine::RectTransform* rt = engine::RectTransform::Create("e", parent);
        rt->SetAnchors(min, max);
        rt->SetSizeDelta(engine::Vector2::zero);
        return rt->gameObject();
    };
    element(canvasAt("ShareCanvas", 100.0f, 0), {0, 0}, {1, 1})
        ->AddComponent<engine::RawImage>()
        ->SetTexture(Picture(kWidth, kHeight, 3, 255));
    engine::RectTransform* ui = canvasAt("UI", 1.0f, 1);
    auto icon = Picture(64, 64, 5, 230);
    for (int i = 0; i < 10; ++i) {
        const float x = 0.05f + 0.09f * static_cast<float>(i);
        auto* raw = element(ui, {x, 0.85f}, {x + 0.08f, 0.895f})->AddComponent<engine::RawImage>();
        raw->SetTexture(icon);
    }
    if (texts != Texts::None) {
        for (const MeetingText& entry : MeetingTexts()) {
            engine::GameObject* go = element(ui, entry.min, entry.max);
            auto* text = go->AddComponent<engine::Text>();
            text->SetText(entry.text);
            text->SetFontSize(entry.size);
            text->SetAlignment(entry.alignment);
            if (texts == Texts::Images) {
                // One plain image over the text's ink box, half its texels
                // covered, instead of the glyphs.
                const engine::TextLayout& layout = text->layout();
                const float w = layout.width, h = layout.height;
                engine::DestroyImmediate(text);
                engine::RectTransform* box = engine::RectTransform::Create("box", go->transform());
                box->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
                box->SetSizeDelta({w, h});
                box->gameObject()->AddComponent<engine::RawImage>()->SetTexture(
                    Picture(std::max(1, static_cast<int>(w)), std::max(1, static_cast<int>(h)), 7, 255 - 1));
            }
        }
    }
    camera->Render();  // the first frame lays out and rasterizes
    return camera;
}

template <typename F>
double MsPerIteration(benchmark::State& state, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return iterations > 0 ? ms / static_cast<double>(iterations) : 0.0;
}

double Run(benchmark::State& state, Texts texts) {
    engine::Camera* camera = Build(texts);
    const double ms = MsPerIteration(state, [&] {
        camera->Render();
        benchmark::ClobberMemory();
    });
    state.counters["ms_per_frame"] = ms;
    engine::Engine::Get().Reset();
    return ms;
}

void BM_FrameWithoutText(benchmark::State& state) { g_plainMs = Run(state, Texts::None); }
void BM_FrameWithTextAsImages(benchmark::State& state) { g_imagesMs = Run(state, Texts::Images); }
void BM_FrameWithText(benchmark::State& state) {
    const double ms = Run(state, Texts::Glyphs);
    if (g_plainMs > 0) state.counters["ratio_to_plain"] = ms / g_plainMs;
    if (g_imagesMs > 0) state.counters["ratio_to_images"] = ms / g_imagesMs;
}

}  // namespace

BENCHMARK(BM_FrameWithoutText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithTextAsImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
