// The mapping tool's hot paths, each against a baseline in the same run.
//
//   BM_CaptureEncodeBare    baseline: icvCaptureImage alone on a compact
//                           640 × 480 picture of the sample shop (encoding
//                           and the link check against earlier captures)
//   BM_CaptureToFile        one capture as the mapper makes it: the compact
//                           copy of the camera's luminance plane (rows with
//                           padding), the encoding into a buffer of
//                           w × h + 1024 bytes and the write of a new file
//   BM_RenderFrameEmpty     baseline: one camera render of a 640 × 480
//                           target with nothing in view
//   BM_RenderPointCloud     the same with a shown map of 65535 points
//
// Counters: ratio_to_bare (capture against the bare encode measured just
// before), ms_per_capture; ns_per_frame and extra_ns_per_frame (the
// cloud's share of a frame).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/render_system.h"
#include "platform/engine/render/render_texture.h"
#include "platform/engine/transform.h"
#include "platform/poseplugin/pose_plugin.h"
#include "platform/sim/handset.h"
#include "platform/sim/world.h"
#include "veyla/ar/ar_helper.h"
#include "veyla/mapping/mapper_base.h"
#include "veyla/mapping/point_cloud_renderer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 640, kHeight = 480, kPadding = 64;

// A padded luminance plane of the shop, as the AR camera hands it over.
struct Picture {
    std::vector<std::uint8_t> plane;
    int rowStride = kWidth + kPadding;
};

const Picture& ShopPicture() {
    static const Picture picture = [] {
        auto world = platform::sim::World::Load(fs::path(ORVEL_ASSETS_DIR) / "worlds" / "shop.json");
        if (!world) std::abort();
        const platform::sim::Handset handset(std::make_shared<const platform::sim::World>(std::move(*world)));
        platform::sim::Pose pose;
        pose.position = {1.6f, 1.5f, 3.4f};
        pose.rotation = engine::Quaternion::LookRotation(engine::Vector3(2.6f, -0.4f, 1.5f), engine::Vector3::up);
        const auto frame = handset.Capture(pose, platform::sim::CameraModel::FromHorizontalFov(kWidth, kHeight, 64), 1);
        const std::vector<std::uint8_t> compact = frame.CompactLuminance();
        Picture p;
        p.plane.assign(static_cast<std::size_t>(p.rowStride) * kHeight, 0);
        for (int row = 0; row < kHeight; ++row) {
            std::copy_n(compact.data() + static_cast<std::ptrdiff_t>(row) * kWidth, kWidth,
                        p.plane.data() + static_cast<std::ptrdiff_t>(row) * p.rowStride);
        }
        return p;
    }();
    return picture;
}

// The link check compares with up to 64 earlier captures: fill the history
// first so that both cases pay the same.
void FillHistory(const std::vector<std::uint8_t>& compact) {
    static bool filled = false;
    if (filled) return;
    std::vector<std::uint8_t> buffer(compact.size() + 1024);
    for (int i = 0; i < 64; ++i) {
        icvCaptureImage(buffer.data(), static_cast<std::int32_t>(buffer.size()), compact.data(), kWidth, kHeight, 1);
    }
    filled = true;
}

double g_bareNs = 0;

void BM_CaptureEncodeBare(benchmark::State& state) {
    const Picture& p = ShopPicture();
    const auto compact = veyla::ar::ARHelper::CompactLuminance(p.plane.data(), kWidth, kHeight, p.rowStride, false);
    FillHistory(*compact.owner);
    std::vector<std::uint8_t> buffer(compact.owner->size() + 1024);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const icvCaptureInfo info = icvCaptureImage(buffer.data(), static_cast<std::int32_t>(buffer.size()),
                                                    compact.pixels, kWidth, kHeight, 1);
        benchmark::DoNotOptimize(info);
    }
    g_bareNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
               static_cast<double>(state.iterations());
    state.counters["ms_per_capture"] = g_bareNs / 1e6;
}

void BM_CaptureToFile(benchmark::State& state) {
    const Picture& p = ShopPicture();
    const fs::path folder = fs::temp_directory_path() / ("orvel_bench_mapping_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const auto warm = veyla::ar::ARHelper::CompactLuminance(p.plane.data(), kWidth, kHeight, p.rowStride, false);
    FillHistory(*warm.owner);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto pixels = veyla::ar::ARHelper::CompactLuminance(p.plane.data(), kWidth, kHeight, p.rowStride, false);
        const veyla::CaptureFile file = veyla::MapperBase::EncodeCaptureToFile(*pixels.owner, kWidth, kHeight, 1, folder);
        benchmark::DoNotOptimize(file);
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
    state.counters["ms_per_capture"] = ns / 1e6;
    if (g_bareNs > 0) state.counters["ratio_to_bare"] = ns / g_bareNs;
    fs::remove_all(folder);
}

// A camera rendering into a 640 × 480 target; with `points`, a shown map of
// that many points spread in front of it.
engine::Camera* RenderScene(int points) {
    engine::MainThread::Adopt();
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    auto* camera = engine::GameObject::Create("Camera")->AddComponent<engine::Camera>();
    camera->SetTargetTexture(engine::RenderTexture::Create(kWidth, kHeight));
    if (points > 0) {
        auto* cloud = engine::GameObject::Create("Mapper")->AddComponent<veyla::PointCloudRenderer>();
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(-4, 4), deep(1, 12);
        std::vector<std::array<float, 3>> cloudPoints(static_cast<std::size_t>(points));
        for (auto& q : cloudPoints) q = {across(random), across(random) * 0.5f, deep(random)};
        cloud->CreateCloud(cloudPoints, points);
    }
    engine::Engine::Get().Frame();  // shows the cloud
    return camera;
}

double g_emptyFrameNs = 0;

void RenderFrames(benchmark::State& state, engine::Camera* camera, double* out) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) engine::RenderSystem::RenderCamera(*camera);
    *out = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           static_cast<double>(state.iterations());
    state.counters["ns_per_frame"] = *out;
}

void BM_RenderFrameEmpty(benchmark::State& state) {
    engine::Camera* camera = RenderScene(0);
    RenderFrames(state, camera, &g_emptyFrameNs);
}

void BM_RenderPointCloud(benchmark::State& state) {
    engine::Camera* camera = RenderScene(static_cast<int>(state.range(0)));
    double ns = 0;
    RenderFrames(state, camera, &ns);
    state.counters["extra_ns_per_frame"] = ns - g_emptyFrameNs;
    if (g_emptyFrameNs > 0) state.counters["ratio_to_empty"] = ns / g_emptyFrameNs;
}

}  // namespace

BENCHMARK(BM_CaptureEncodeBare)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CaptureToFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RenderFrameEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderPointCloud)->Arg(65535)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
