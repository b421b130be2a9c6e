// What marks cost the AR sharer's frame: one engine frame of "prefabs/ARModel"
// on the simulated phone in the sample shop — the AR camera background drawn
// into the screen-sized target, the marks and strokes rendered over it, the
// marks resized by distance — with 10 marks (numbered arrows with their
// badges and the 3D models, each with AutoMarkSize) and 5 strokes of 40
// points, against the same frame with the marks not drawn, in the same run.
//
//   BM_ArFrameMarks   every iteration times one frame in which the camera
//                     leaves out the marks' layer and one in which it draws
//                     them, alternately, so both see the same clock, caches
//                     and load
//
// Frames are stepped by a tenth of a millisecond, so the phone's camera
// picture (the simulator's synthetic rendering of the shop, which a real
// phone's camera does for free) is taken once and reused; what is timed is
// the app's own frame. Counters: without_ms, with_ms and ratio (with /
// without). The goal is a ratio ≤ 1.10 (marks add at most 10 %).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "kavrin/share/share_controller.h"
#include "kavrin/share/share_templates.h"
#include "platform/android/permissions.h"
#include "platform/ar/ar_session.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/render/camera.h"
#include "platform/engine/render/line_renderer.h"
#include "platform/engine/resources.h"
#include "platform/engine/screen.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "platform/sim/handset.h"

#ifndef ORVEL_SOURCE_DIR
#define ORVEL_SOURCE_DIR "."
#endif

namespace {

using Clock = std::chrono::steady_clock;

engine::ManualClock* g_clock = nullptr;

void Frame(double dt) {
    g_clock->SetFrameLength(dt);
    engine::Engine::Get().Frame();
}

// A sharer in AR with the floor found, looking down the aisle of the shop.
kavrin::ShareController* StartSharer() {
    auto clock = std::make_unique<engine::ManualClock>();
    g_clock = clock.get();
    engine::Engine::Get().SetClock(std::move(clock));
    engine::Engine::Get().Reset();
    engine::Debug::RemoveAllSinks();
    engine::Screen::SetResolution(720, 1280);
    platform::android::Permission::SetPolicy({{platform::android::kCamera}, true});
    auto handset = platform::sim::Handset::Load(std::string(ORVEL_SOURCE_DIR) + "/assets/worlds/handset.json");
    if (!handset) return nullptr;
    (*handset)->HoldAt(platform::sim::Pose::LookAt({3.0f, 1.45f, 3.0f}, {4.2f, 0.0f, 2.4f}));
    platform::sim::Handset::Install(*handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();
    kavrin::RegisterShareTemplates();
    engine::GameObject* model = engine::Instantiate(engine::Resources::Load("prefabs/ARModel"));
    auto* controller = model->GetComponentInChildren<kavrin::ShareController>();
    for (int i = 0; i < 150; ++i) Frame(1.0 / 30);  // tracking, the floor found and grown
    return controller;
}

void PlaceMarks(kavrin::ShareController& controller) {
    controller.enableControl = true;
    controller.maxShow = 20;
    const float w = static_cast<float>(engine::Screen::width());
    const float h = static_cast<float>(engine::Screen::height());
    const kavrin::MarkType kinds[] = {kavrin::MarkType::Arrow, kavrin::MarkType::Arrow, kavrin::MarkType::Arrow,
                                      kavrin::MarkType::Arrow, kavrin::MarkType::Arrow, kavrin::MarkType::Arrow,
                                      kavrin::MarkType::LuoSiDao, kavrin::MarkType::CeLiang, kavrin::MarkType::Cha,
                                      kavrin::MarkType::Arrow};
    for (int i = 0; i < 10; ++i) {
        // Spread over the floor in view, 1.2 … 3 m away.
        controller.DrawModel(kinds[i], {w * (0.15f + 0.075f * i), h * (0.22f + 0.09f * (i % 5))}, engine::Color::green);
    }
    for (int s = 0; s < 5; ++s) {
        const std::string id = "stroke" + std::to_string(s);
        controller.StartDrawLine(engine::Color::red, id);
        for (int p = 0; p < 40; ++p) {
            engine::Gesture g;
            g.position = {w * (0.15f + 0.017f * p), h * (0.45f + 0.07f * s) + 30.0f * std::sin(p * 0.3f)};
            controller.DrawingLine(g, id);
        }
        controller.StopDrawLine(nullptr, id);
    }
}

void BM_ArFrameMarks(benchmark::State& state) {
    kavrin::ShareController* controller = StartSharer();
    if (!controller) {
        state.SkipWithError("no handset");
        return;
    }
    PlaceMarks(*controller);
    engine::GameObject* marks = controller->markRoot->gameObject();
    if (controller->markLinkedList.size() != 15) {
        state.SkipWithError("the marks were not all placed");
        return;
    }
    // The marks go on a layer of their own; the frame without them is the
    // camera not drawing that layer (nothing is disabled, no cache is lost).
    constexpr int kMarksLayer = 8;
    std::function<void(engine::GameObject*)> onLayer = [&](engine::GameObject* go) {
        go->SetLayer(kMarksLayer);
        for (int i = 0; i < go->transform()->childCount(); ++i) onLayer(go->transform()->GetChild(i)->gameObject());
    };
    onLayer(marks);
    engine::Camera* camera = engine::Camera::main();
    const int32_t all = camera->cullingMask();
    const int32_t withoutMarks = all & ~(1 << kMarksLayer);
    double without = 0, with = 0;
    for (auto _ : state) {
        camera->SetCullingMask(withoutMarks);
        auto t0 = Clock::now();
        Frame(1e-4);
        auto t1 = Clock::now();
        camera->SetCullingMask(all);
        auto t2 = Clock::now();
        Frame(1e-4);
        auto t3 = Clock::now();
        without += std::chrono::duration<double, std::milli>(t1 - t0).count();
        with += std::chrono::duration<double, std::milli>(t3 - t2).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["without_ms"] = without / n;
    state.counters["with_ms"] = with / n;
    state.counters["ratio"] = without > 0 ? with / without : 0;
    // Leave nothing for the process's exit to tear down.
    engine::Engine::Get().Reset();
}
BENCHMARK(BM_ArFrameMarks)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
