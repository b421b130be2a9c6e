#pragma once
// Engine: the frame loop and the bookkeeping of component lifecycles.
//
// One engine per process (Engine::Get()). Executables call Run(), which loops
// frames on a real clock until Application::Quit; tests install a ManualClock
// and call Frame() themselves (see testing/engine_fixture.h). The order of a
// frame is documented in frame.h.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/frame.h"
#include "platform/engine/object.h"
#include "platform/engine/time.h"

namespace engine {

class Component;
class GameObject;
class Object;

class Engine {
public:
    static Engine& Get();

    // Runs one frame (frame.h).
    void Frame();
    // Runs frames until Application::Quit; returns its exit code.
    int Run();

    void SetClock(std::unique_ptr<Clock> clock);
    Clock& clock() { return *m_clock; }

    FramePhase phase() const { return m_phase; }
    bool inFrame() const { return m_inFrame; }

    // Hooks of the systems outside the core (input, tween, render), run in
    // their phase in the order added. Returns an id for RemovePhaseHook.
    uint64_t AddPhaseHook(FramePhase phase, std::function<void()> hook);
    void RemovePhaseHook(uint64_t id);

    // Destroys every scene and object, drops queued work and phase hooks, and
    // resets every registered static (Statics) and Time; systems that hook a
    // phase add their hook again from their Statics reset. The clock stays.
    void Reset();

    // Calls `fn` on every live component of every loaded scene, as a callback
    // of that component (see DestroyImmediate in object.h).
    void ForEachComponent(const std::function<void(Component*)>& fn);

private:
    // Lifecycle bookkeeping, internal to the engine (its scene objects,
    // components, scenes, scheduler and the Destroy functions).
    friend class Component;
    friend class GameObject;
    friend class Scene;
    friend class Scheduler;
    friend void Destroy(Object* object, double delay);
    friend void DestroyImmediate(Object* object);

    // Marks `c` as running one of its callbacks for as long as it lives: a
    // DestroyImmediate of `c` or of an object above it waits for the
    // outermost such scope of `c` to end.
    class CallbackScope {
    public:
        explicit CallbackScope(Component* c);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        Component* m_component;
    };

    void Awake(Component* c);
    void Enable(Component* c);
    void Disable(Component* c);
    void DropFromFrameList(Component* c, int list);
    void ScheduleDestroy(Object* object, double delay);
    void DestroyNow(Object* object);
    void DestroyComponent(Component* c);
    void DestroyGameObject(GameObject* go);

    static constexpr int kFixedList = 0, kUpdateList = 1, kLateList = 2;

    Engine();
    // Runs `f` (a callback of `c`) inside a CallbackScope, logging what it throws.
    template <typename F>
    void Callback(Component* c, F&& f);
    // True while `object`, or a component on or below it, runs a callback.
    bool InOwnCallback(Object* object) const;
    void RunDeferredDestroys();
    void RunList(int list);
    void RunStarts();
    void RunDestroys();
    void RunHooks(FramePhase phase);
    void Compact(int list);

    std::unique_ptr<Clock> m_clock;
    FramePhase m_phase = FramePhase::Clock;
    bool m_inFrame = false;
    double m_fixedAccumulator = 0.0;

    std::vector<Component*> m_lists[3];
    size_t m_holes[3] = {0, 0, 0};
    bool m_iterating[3] = {false, false, false};
    std::vector<Component*> m_starts;
    size_t m_startHoles = 0;

    struct PendingDestroy {
        std::shared_ptr<detail::Liveness> life;
        Object* object;
    };
    std::vector<PendingDestroy> m_destroys;
    // Components running a callback, innermost last.
    std::vector<Component*> m_callbacks;
    // DestroyImmediate calls waiting for a callback of their object to return.
    std::vector<PendingDestroy> m_deferredNow;
    int m_destroyDepth = 0;  // destructions in progress
    bool m_runningDeferred = false;

    struct Hook {
        uint64_t id;
        FramePhase phase;
        std::function<void()> fn;
    };
    std::vector<Hook> m_hooks;
    uint64_t m_nextHookId = 1;
};

}  // namespace engine
