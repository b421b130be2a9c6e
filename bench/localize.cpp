// icvLocalize on a 1280 × 720 luminance view against the sample map (the
// synthetic room corner mapped from 16 posed views at the same resolution),
// against OpenCV's ORB detection and description alone, with the same
// settings, on the same image in the same run.
//   BM_LocalizeVersusOrb/threads:N: ours_ms (icvLocalize), orb_ms (the floor)
//     and ratio = ours / orb (the goal is at most 3: matching and PnP cost at
//     most twice the feature extraction). N = 0 runs with OpenCV's default
//     worker pool, N = 1 on one thread (both sides alike).
//   BM_LocalizeAccuracy: 20 views from random places of the mapped area,
//     success rate and median / max position and rotation errors.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <opencv2/features2d.hpp>

#include "platform/poseplugin/pose_plugin.h"
#include "platform/poseplugin/synthetic_scene.h"

namespace {

using platform::poseplugin::Pose;
using platform::poseplugin::Quat;
using platform::poseplugin::RotationAngleDegrees;
using platform::poseplugin::SerializeMap;
using platform::poseplugin::testing::SceneCamera;
using platform::poseplugin::testing::SyntheticScene;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct View {
    Pose pose;
    std::vector<std::uint8_t> pixels;
};

// The sample map, loaded into the library, and the views to localize; made
// once per run.
class Sample {
  public:
    static Sample& Get() {
        static Sample sample;
        return sample;
    }

    const SceneCamera& camera() const { return m_camera; }
    const std::vector<View>& views() const { return m_views; }
    int handle() const { return m_handle; }
    float intrinsics[4];

  private:
    Sample()
        : m_scene(SyntheticScene::RoomCorner(1)), m_camera(SceneCamera::WithSize(1280, 720, 63.2)) {
        const auto map = m_scene.BuildMap(m_camera, SyntheticScene::MappingViews());
        if (!map)
            throw std::runtime_error("the sample map did not build");
        const std::vector<std::uint8_t> bytes = SerializeMap(*map);
        m_handle = icvLoadMap(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (m_handle < 0)
            throw std::runtime_error("the sample map did not load");
        std::uint32_t noise = 7000;
        for (const Pose& p : SyntheticScene::RandomViews(20, 77))
            m_views.push_back({p, m_scene.Render(p, m_camera, 1.5, noise++)});
        for (int i = 0; i < 4; ++i)
            intrinsics[i] = static_cast<float>(m_camera.intrinsics[i]);
    }

    SyntheticScene m_scene;
    SceneCamera m_camera;
    std::vector<View> m_views;
    int m_handle = -1;
};

int32_t Localize(const Sample& s, const View& v, float* pos, float* rot) {
    return icvLocalize(pos, rot, s.camera().width, s.camera().height, s.intrinsics, v.pixels.data(),
                       0, 12, 0, 2, 1);
}

void BM_LocalizeVersusOrb(benchmark::State& state) {
    Sample& s = Sample::Get();
    const int threadsBefore = cv::getNumThreads();
    if (state.range(0) > 0)
        cv::setNumThreads(static_cast<int>(state.range(0)));
    // The library's own ORB settings (see orb_features.cpp).
    const auto orb = cv::ORB::create(2000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    double ours = 0, floor = 0;
    std::size_t next = 0;
    int failures = 0;
    for (auto _ : state) {
        const View& v = s.views()[next++ % s.views().size()];
        float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
        const auto start = Clock::now();
        const int32_t h = Localize(s, v, pos, rot);
        const double elapsed = Seconds(Clock::now() - start);
        failures += h == s.handle() ? 0 : 1;

        const cv::Mat image(s.camera().height, s.camera().width, CV_8UC1,
                            const_cast<std::uint8_t*>(v.pixels.data()));
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat descriptors;
        const auto orbStart = Clock::now();
        orb->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        floor += Seconds(Clock::now() - orbStart);
        benchmark::DoNotOptimize(descriptors.data);

        ours += elapsed;
        state.SetIterationTime(elapsed);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["orb_ms"] = floor / n * 1e3;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["failures"] = failures;
    cv::setNumThreads(threadsBefore);
}

void BM_LocalizeAccuracy(benchmark::State& state) {
    Sample& s = Sample::Get();
    std::vector<double> positions, rotations;
    int localized = 0;
    for (auto _ : state) {
        positions.clear();
        rotations.clear();
        localized = 0;
        for (const View& v : s.views()) {
            float pos[3] = {0, 0, 0}, rot[4] = {0, 0, 0, 1};
            if (Localize(s, v, pos, rot) != s.handle())
                continue;
            ++localized;
            positions.push_back(cv::norm(cv::Vec3d(pos[0], pos[1], pos[2]) - v.pose.position));
            rotations.push_back(
                RotationAngleDegrees(Quat{rot[0], rot[1], rot[2], rot[3]}, v.pose.rotation));
        }
    }
    std::sort(positions.begin(), positions.end());
    std::sort(rotations.begin(), rotations.end());
    state.counters["success_rate"] =
        static_cast<double>(localized) / static_cast<double>(s.views().size());
    if (!positions.empty()) {
        state.counters["median_pos_mm"] = positions[positions.size() / 2] * 1e3;
        state.counters["max_pos_mm"] = positions.back() * 1e3;
        state.counters["median_rot_deg"] = rotations[rotations.size() / 2];
        state.counters["max_rot_deg"] = rotations.back();
    }
}

BENCHMARK(BM_LocalizeVersusOrb)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalizeAccuracy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
