// One shared-view frame rendered into a 720 × 1280 target, against a plain
// copy of the background picture into the target, in the same run.
//
//   BM_BackgroundCopy          baseline: memcpy of the 720 × 1280 background
//                              texels into the target
//   BM_CameraFrame             the camera frame: clear, a full-screen
//                              camera-picture background (720 × 1280, a raw
//                              image on a camera-rendered canvas), ten small
//                              meshes, five 50-point lines and ten UI images
//   BM_CameraFrameScaledPicture the same with a 960 × 540 camera picture
//                              stretched (bilinear) over the target
//   BM_CameraFrameWithText     BM_CameraFrame with 20 texts on the tool
//                              canvas (a banner, a toast, member names,
//                              menu titles; Chinese and Latin, 24 … 30)
//
// The background and the ten images are raw images on camera-rendered
// canvases, drawn by the UI library's render pass.
//
// Counters: ms_per_frame, and on the frame cases ratio_to_copy (the
// baseline's time measured just before in the same process). The goal is a
// frame in under 11 ms on one core. The text case also reports
// ratio_to_frame, against BM_CameraFrame: text should add at most 15 %.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/render/material.h"
#include "platform/engine/render/mesh.h"
#include "platform/engine/render/mesh_filter.h"
#include "platform/engine/render/mesh_renderer.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/render/texture2d.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/raw_image.h"
#include "platform/engine/ui/rect_transform.h"
#include "platform/engine/ui/text.h"

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 1280;

double g_copyMs = 0;
double g_frameMs = 0;

std::shared_ptr<engine::Texture2D> Picture(int w, int h) {
    auto tex = engine::Texture2D::Create(w, h);
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int n = static_cast<int>(rng() & 31);
            tex->SetPixel32(x, y, engine::Color32(static_cast<uint8_t>(std::min(255, x * 224 / w + n)),
                                                  static_cast<uint8_t>(y * 255 / h),
                                                  static_cast<uint8_t>(n), 255));
        }
    }
    tex->Apply();
    return tex;
}

std::shared_ptr<engine::Texture2D> Icon() {
    auto tex = engine::Texture2D::Create(64, 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float dx = x - 31.5f, dy = y - 31.5f;
            const bool inside = dx * dx + dy * dy < 30 * 30;
            tex->SetPixel32(x, y, inside ? engine::Color32(255, 255, 255, 230) : engine::Color32(0, 0, 0, 0));
        }
    }
    tex->Apply();
    return tex;
}

std::shared_ptr<engine::Mesh> Cube(float size) {
    const float h = size / 2;
    auto mesh = engine::Mesh::Create();
    mesh->SetVertices({{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h},
                       {-h, -h, h}, {-h, h, h}, {h, h, h}, {h, -h, h}});
    std::vector<engine::Color32> colors;
    for (int i = 0; i < 8; ++i) colors.emplace_back(uint8_t(i * 30), uint8_t(255 - i * 30), 128, 255);
    mesh->SetColors32(colors);
    mesh->SetTriangles(std::vector<int>{0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                                        3, 2, 6, 3, 6, 7, 1, 5, 6, 1, 6, 2, 0, 3, 7, 0, 7, 4});
    return mesh;
}

struct Scene {
    engine::Camera* camera = nullptr;
    std::shared_ptr<engine::Texture2D> background;
};

// The sharer's view: the camera picture on a canvas 100 m away, marks about
// 1.4 m in front, strokes, and an overlay canvas of icons 1 m away.
Scene Build(int pictureWidth, int pictureHeight, bool texts = false) {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    Scene s;
    auto* camGo = engine::GameObject::Create("Main Camera");
    camGo->SetTag("MainCamera");
    s.camera = camGo->AddComponent<engine::Camera>();
    s.camera->SetTargetTexture(engine::RenderTexture::Create(kWidth, kHeight, 16));
    s.background = Picture(pictureWidth, pictureHeight);

    auto markMaterial = engine::Material::Create("Standard");
    markMaterial->SetColor(engine::Color::black);
    for (int i = 0; i < 10; ++i) {
        auto* go = engine::GameObject::Create("mark");
        go->transform()->SetPosition(engine::Vector3(-0.3f + 0.07f * i, -0.4f + 0.09f * i, 1.4f));
        go->transform()->SetRotation(engine::Quaternion::Euler(20.0f * i, 35.0f * i, 0));
        go->AddComponent<engine::MeshFilter>()->SetMesh(Cube(0.08f));
        auto* r = go->AddComponent<engine::MeshRenderer>();
        r->SetSharedMaterial(markMaterial);
        r->material()->SetColor("_EmissionColor", engine::Color(0.1f * i, 0.5f, 1.0f - 0.1f * i));
    }
    auto lineMaterial = engine::Material::Create("Unlit/Color");
    for (int k = 0; k < 5; ++k) {
        auto* line = engine::GameObject::Create("Line")->AddComponent<engine::LineRenderer>();
        std::vector<engine::Vector3> points;
        for (int i = 0; i < 50; ++i) {
            const float t = i / 49.0f;
            points.emplace_back(-0.35f + 0.7f * t, -0.5f + 0.2f * k + 0.05f * std::sin(t * 12.0f), 1.3f);
        }
        line->SetPositions(points);
        line->SetWidth(0.01f);
        line->SetSharedMaterial(lineMaterial);
        line->material()->SetColor(engine::Color(1, 0.2f * k, 0, 1));
    }

    // The camera picture on a canvas 100 m away (the shared view's main
    // image), and a tool canvas 1 m away with ten icons along the top.
    auto cameraCanvas = [&](const char* name, float distance, int order) {
        engine::RectTransform* rt = engine::RectTransform::Create(name);
        auto* canvas = rt->gameObject()->AddComponent<engine::Canvas>();
        canvas->SetRenderMode(engine::RenderMode::ScreenSpaceCamera);
        canvas->SetWorldCamera(s.camera);
        canvas->SetPlaneDistance(distance);
        canvas->SetSortingOrder(order);
        return rt;
    };
    auto image = [](engine::Transform* parent, const char* name, engine::Vector2 min, engine::Vector2 max,
                    std::shared_ptr<engine::Texture> texture, const engine::Color& tint) {
        engine::RectTransform* rt = engine::RectTransform::Create(name, parent);
        rt->SetAnchors(min, max);
        rt->SetSizeDelta(engine::Vector2::zero);
        auto* raw = rt->gameObject()->AddComponent<engine::RawImage>();
        raw->SetTexture(std::move(texture));
        raw->SetColor(tint);
    };
    image(cameraCanvas("ShareCanvas", 100.0f, 0), "mainImage", {0, 0}, {1, 1}, s.background,
          engine::Color::white);
    engine::RectTransform* tools = cameraCanvas("ToolCanvas", 1.0f, 1);
    auto icon = Icon();
    for (int i = 0; i < 10; ++i) {
        const float x = 0.05f + 0.09f * i, y = 0.85f;
        image(tools, "icon", {x, y}, {x + 0.08f, y + 0.045f}, icon, engine::Color(1, 1, 1, 0.9f));
    }
    if (texts) {
        struct Label {
            const char* text;
            int size;
            engine::Vector2 min, max;
        };
        std::vector<Label> labels = {{"当前正在分享host的画面", 30, {0.1f, 0.55f}, {0.9f, 0.6f}},
                                     {"截图保存成功", 30, {0.3f, 0.45f}, {0.7f, 0.5f}},
                                     {"<color=yellow>屏幕已冻结</color>", 28, {0.05f, 0.9f}, {0.6f, 0.94f}},
                                     {"退出", 28, {0.8f, 0.94f}, {0.98f, 0.98f}}};
        const char* names[] = {"张三 (主持人)", "李四", "王五", "guest#2002", "赵六", "Alice", "孙七", "周八"};
        const char* titles[] = {"标注", "AR", "画质", "模式", "邀请", "成员(2)", "文件", "截图"};
        for (int i = 0; i < 8; ++i) {
            const float y = 0.75f - 0.025f * i, x = 0.25f * (i % 4), ty = i < 4 ? 0.16f : 0.05f;
            labels.push_back({names[i], 26, {0.05f, y}, {0.5f, y + 0.022f}});
            labels.push_back({titles[i], 28, {x, ty}, {x + 0.25f, ty + 0.06f}});
        }
        for (const Label& l : labels) {
            engine::RectTransform* rt = engine::RectTransform::Create("text", tools);
            rt->SetAnchors(l.min, l.max);
            rt->SetSizeDelta(engine::Vector2::zero);
            auto* text = rt->gameObject()->AddComponent<engine::Text>();
            text->SetText(l.text);
            text->SetFontSize(l.size);
            text->SetAlignment(engine::TextAnchor::MiddleCenter);
        }
    }
    s.camera->Render();  // warm up (texts: layout and glyphs)
    return s;
}

void Teardown() { engine::Engine::Get().Reset(); }

template <typename F>
double MsPerIteration(benchmark::State& state, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return iterations > 0 ? ms / static_cast<double>(iterations) : 0.0;
}

void BM_BackgroundCopy(benchmark::State& state) {
    Scene s = Build(kWidth, kHeight);
    uint32_t* dst = s.camera->targetTexture()->colorBuffer();
    const uint32_t* src = s.background->texels();
    g_copyMs = MsPerIteration(state, [&] {
        std::memcpy(dst, src, static_cast<size_t>(kWidth) * kHeight * 4);
        benchmark::ClobberMemory();
    });
    state.counters["ms_per_frame"] = g_copyMs;
    Teardown();
}

double RunFrame(benchmark::State& state, int pictureWidth, int pictureHeight, bool texts = false) {
    Scene s = Build(pictureWidth, pictureHeight, texts);
    const double ms = MsPerIteration(state, [&] {
        s.camera->Render();
        benchmark::ClobberMemory();
    });
    state.counters["ms_per_frame"] = ms;
    if (g_copyMs > 0) state.counters["ratio_to_copy"] = ms / g_copyMs;
    Teardown();
    return ms;
}

void BM_CameraFrame(benchmark::State& state) { g_frameMs = RunFrame(state, kWidth, kHeight); }
void BM_CameraFrameWithText(benchmark::State& state) {
    const double ms = RunFrame(state, kWidth, kHeight, true);
    if (g_frameMs > 0) state.counters["ratio_to_frame"] = ms / g_frameMs;
}
void BM_CameraFrameScaledPicture(benchmark::State& state) { RunFrame(state, 960, 540); }

}  // namespace

BENCHMARK(BM_BackgroundCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameScaledPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CameraFrameWithText)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
