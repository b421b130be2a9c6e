// The per-frame cost of the localizer loop with 10 registered AR spaces
// (smoothing every space, the burst and interval checks, no attempt in
// flight), against a frame whose only component has an empty Update, in
// the same run.
//
//   BM_FrameEmptyUpdate   baseline: one engine frame, one empty Update
//   BM_FrameLocalizer     one engine frame, the localizer and 10 spaces
//   BM_LocalizerUpdate    the localizer's Update alone, called directly
//
// Counters: ns_per_frame (ns_per_call for the direct call), and on the
// localizer cases ratio_to_empty (to the baseline's frame measured just
// before in the same process) and extra_ns (the localizer's share).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/time.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/localizer_base.h"

namespace {

constexpr int kSpaces = 10;

class Empty : public engine::Component {
  public:
    void Update() override { benchmark::ClobberMemory(); }
};

void ResetEngine() {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
}

// A localizer that is running (as after its first frame) but not tracking,
// so every frame smooths and schedules without starting an attempt; each
// space's filter holds two results a little apart, so smoothing steps.
veyla::LocalizerBase* MakeLocalizerScene() {
    ResetEngine();
    auto* localizer = engine::GameObject::Create("Localizer")->AddComponent<veyla::LocalizerBase>();
    for (int i = 0; i < kSpaces; ++i) {
        engine::Transform* tr = engine::GameObject::Create("Space")->transform();
        veyla::ARSpace::RegisterSpace(tr, i, nullptr);
        auto& filter = veyla::ARSpace::mapHandleToOffset().at(i).space->filter;
        const float x = static_cast<float>(i);
        filter.RefinePose(engine::Matrix4x4::TRS({x, 0, 1}, engine::Quaternion::Euler(0, 10.0f * x, 0), engine::Vector3::one));
        filter.RefinePose(engine::Matrix4x4::TRS({x + 0.1f, 0, 1}, engine::Quaternion::Euler(0, 10.0f * x + 5, 0), engine::Vector3::one));
    }
    engine::Engine::Get().Frame();
    return localizer;
}

double g_emptyFrameNs = 0;

template <typename F>
double TimePerIteration(benchmark::State& state, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    std::int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return ns / static_cast<double>(iterations);
}

void BM_FrameEmptyUpdate(benchmark::State& state) {
    ResetEngine();
    engine::GameObject::Create("Empty")->AddComponent<Empty>();
    engine::Engine::Get().Frame();
    g_emptyFrameNs = TimePerIteration(state, [] { engine::Engine::Get().Frame(); });
    state.counters["ns_per_frame"] = g_emptyFrameNs;
    engine::Engine::Get().Reset();
}

void BM_FrameLocalizer(benchmark::State& state) {
    MakeLocalizerScene();
    const double ns = TimePerIteration(state, [] { engine::Engine::Get().Frame(); });
    state.counters["ns_per_frame"] = ns;
    if (g_emptyFrameNs > 0) {
        state.counters["ratio_to_empty"] = ns / g_emptyFrameNs;
        state.counters["extra_ns"] = ns - g_emptyFrameNs;
    }
    engine::Engine::Get().Reset();
}

void BM_LocalizerUpdate(benchmark::State& state) {
    veyla::LocalizerBase* localizer = MakeLocalizerScene();
    const double ns = TimePerIteration(state, [localizer] {
        localizer->Update();
        benchmark::ClobberMemory();
    });
    state.counters["ns_per_call"] = ns;
    engine::Engine::Get().Reset();
}

}  // namespace

BENCHMARK(BM_FrameEmptyUpdate);
BENCHMARK(BM_FrameLocalizer);
BENCHMARK(BM_LocalizerUpdate);

BENCHMARK_MAIN();
