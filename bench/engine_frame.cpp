// One engine frame over many components and routines, against a plain loop of
// virtual calls over the same number of objects, in the same run.
//
//   BM_PlainVirtualLoop      baseline: one virtual call per object
//   BM_FrameUpdates          one engine frame, N components with an Update
//   BM_FrameRoutineResumes   one engine frame, N routines each awaiting a frame
//
// Counters: ns_per_item, and on the engine cases ratio_to_plain (the
// baseline's ns per item measured just before in the same process).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/routine.h"
#include "platform/engine/time.h"

namespace {

constexpr int kCount = 10000;

class Ticker : public engine::Component {
public:
    int ticks = 0;
    void Update() override { ++ticks; }
};

engine::Routine EveryFrame(int* ticks) {
    while (true) {
        co_await engine::NextFrame{};
        ++*ticks;
    }
}

// Builds kCount objects with a Ticker each; the engine has run one frame so
// every Ticker has started.
std::vector<engine::Component*> MakeTickers() {
    engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    std::vector<engine::Component*> tickers;
    for (int i = 0; i < kCount; ++i) {
        tickers.push_back(engine::GameObject::Create("t")->AddComponent<Ticker>());
    }
    engine::Engine::Get().Frame();
    return tickers;
}

double g_plainNsPerItem = 0;

template <typename F>
double TimePerItem(benchmark::State& state, F&& body) {
    auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        ++iterations;
    }
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                    .count();
    return ns / static_cast<double>(iterations * kCount);
}

// Baseline: a plain loop of virtual Update calls over the same components.
void BM_PlainVirtualLoop(benchmark::State& state) {
    auto tickers = MakeTickers();
    g_plainNsPerItem = TimePerItem(state, [&] {
        for (engine::Component* c : tickers) c->Update();
        benchmark::ClobberMemory();
    });
    state.counters["ns_per_item"] = g_plainNsPerItem;
    engine::Engine::Get().Reset();
}

void Report(benchmark::State& state, double perItem) {
    state.counters["ns_per_item"] = perItem;
    if (g_plainNsPerItem > 0) state.counters["ratio_to_plain"] = perItem / g_plainNsPerItem;
}

void BM_FrameUpdates(benchmark::State& state) {
    MakeTickers();
    Report(state, TimePerItem(state, [] { engine::Engine::Get().Frame(); }));
    engine::Engine::Get().Reset();
}

void BM_FrameRoutineResumes(benchmark::State& state) {
    auto tickers = MakeTickers();
    std::vector<int> ticks(kCount);
    // One routine per object, on a component without an Update, so the frame's
    // cost is the resumes.
    for (int i = 0; i < kCount; ++i) {
        engine::DestroyImmediate(tickers[static_cast<size_t>(i)]);
    }
    engine::Engine::Get().Frame();
    auto* host = engine::GameObject::Create("host")->AddComponent<engine::Component>();
    for (int i = 0; i < kCount; ++i) host->StartCoroutine(EveryFrame(&ticks[static_cast<size_t>(i)]));
    engine::Engine::Get().Frame();
    Report(state, TimePerItem(state, [] { engine::Engine::Get().Frame(); }));
    engine::Engine::Get().Reset();
}

}  // namespace

BENCHMARK(BM_PlainVirtualLoop);
BENCHMARK(BM_FrameUpdates);
BENCHMARK(BM_FrameRoutineResumes);

BENCHMARK_MAIN();
