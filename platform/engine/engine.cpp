/*
 * Drives the frame loop and carries components through awake, enable, start, update, disable and
 * destroy. Frame runs the phases in a fixed order; Enable queues an unstarted component in
 * m_starts, and RunStarts moves it into the lists that RunList calls. Component callbacks are
 * recorded in m_callbacks while they run, so that DestroyNow can put off freeing an object whose
 * code is still on the stack. Because a component may be freed once its callback returns, Enable
 * and RunStarts hold its liveness token and check it before touching the component again.
 */
#include "platform/engine/engine.h"

#include <algorithm>

#include "platform/engine/application.h"
#include "platform/engine/component.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scene.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/statics.h"
#include "platform/engine/transform.h"

namespace engine {

namespace {

// Catches whatever f throws, even values that are not a std::exception, so one failing callback or
// hook does not stop the rest of the frame.
template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
        Debug::LogException(std::current_exception());
    }
}

}  // namespace

Engine& Engine::Get() {
    static Engine engine;
    return engine;
}

// A null component is allowed: neither end of the scope touches the stack then, so pushes and pops
// stay paired.
Engine::CallbackScope::CallbackScope(Component* c) : m_component(c) {
    if (c) Engine::Get().m_callbacks.push_back(c);
}

Engine::CallbackScope::~CallbackScope() {
    if (!m_component) return;
    Engine& engine = Engine::Get();
    // The pop comes first, since RunDeferredDestroys asks InOwnCallback, which would otherwise
    // still count this callback as running.
    engine.m_callbacks.pop_back();
    if (!engine.m_deferredNow.empty()) engine.RunDeferredDestroys();
}

// The frame lists' path: CallbackScope without looking the engine up. Guarded
// lets nothing escape, so the pop always runs.
template <typename F>
void Engine::Callback(Component* c, F&& f) {
    m_callbacks.push_back(c);
    Guarded(std::forward<F>(f));
    m_callbacks.pop_back();
    // This may free c, so a caller that uses c after Callback must check its liveness, unless a
    // destruction in progress is holding the deferred work back.
    if (!m_deferredNow.empty()) RunDeferredDestroys();
}

Engine::Engine() : m_clock(std::make_unique<RealClock>()) {
    MainThread::Adopt();
    Time::UseClock(m_clock.get());
}

// Time gets only a raw pointer while the engine owns the clock, so each change has to be passed
// on. The clock must not be null, as Frame calls it unchecked.
void Engine::SetClock(std::unique_ptr<Clock> clock) {
    m_clock = std::move(clock);
    Time::UseClock(m_clock.get());
}

// Ids count up from 1 and Reset does not restart them, so an id kept from before a Reset cannot
// remove a newer hook.
uint64_t Engine::AddPhaseHook(FramePhase phase, std::function<void()> hook) {
    uint64_t id = m_nextHookId++;
    m_hooks.push_back(Hook{id, phase, std::move(hook)});
    return id;
}

void Engine::RemovePhaseHook(uint64_t id) {
    std::erase_if(m_hooks, [id](const Hook& h) { return h.id == id; });
}

void Engine::RunHooks(FramePhase phase) {
    m_phase = phase;
    // The size is read again on each turn, so a hook that a running hook adds to this same phase
    // still runs in this pass.
    for (size_t i = 0; i < m_hooks.size(); ++i) {
        if (m_hooks[i].phase != phase) continue;
        // Runs a copy, because the hook may add or remove hooks and so move or destroy the stored
        // function while it executes.
        auto fn = m_hooks[i].fn;
        Guarded(fn);
    }
}

void Engine::Frame() {
    ENGINE_ASSERT_MAIN_THREAD();
    m_inFrame = true;

    m_phase = FramePhase::Clock;
    double dt = m_clock->NextFrame(Application::targetFrameRate());
    Time::BeginFrame(dt, m_clock->RealNow());

    RunHooks(FramePhase::Input);

    m_phase = FramePhase::Fixed;
    m_fixedAccumulator += dt * Time::timeScale();
    double step = Time::fixedDeltaTime();
    // A long stall does not turn into an avalanche of steps.
    int maxSteps = 10;
    // Each step uses up one interval and the remainder carries over: from an empty accumulator,
    // 0.05 s at a step of 0.02 runs two steps and keeps 0.01. The tolerance lets a step run when
    // rounding leaves the sum just short.
    while (m_fixedAccumulator + 1e-9 >= step && maxSteps-- > 0) {
        m_fixedAccumulator -= step;
        Time::BeginFixedStep();
        RunList(kFixedList);
    }
    // maxSteps drops below zero only if an eleventh step was due, and then the backlog is
    // discarded: 0.5 s at 0.02 runs 10 steps and loses the other 0.3. When ten steps were enough
    // it stops at 0 and the remainder is kept.
    if (maxSteps < 0) m_fixedAccumulator = 0;
    Time::EndFixedSteps();

    m_phase = FramePhase::Start;
    // Must come before the Update pass: RunStarts appends to the frame lists, which gives a
    // component its first Update in the frame of its Start.
    RunStarts();

    m_phase = FramePhase::Update;
    RunList(kUpdateList);
    MainThread::Drain();

    m_phase = FramePhase::Routines;
    Scheduler::Get().RunRoutinesPhase();

    m_phase = FramePhase::Late;
    RunList(kLateList);

    RunHooks(FramePhase::Tween);
    RunHooks(FramePhase::Render);

    m_phase = FramePhase::EndFrame;
    Scheduler::Get().RunEndOfFramePhase();
    RunHooks(FramePhase::EndFrame);

    m_phase = FramePhase::Destroy;
    RunDestroys();

    m_phase = FramePhase::Scene;
    SceneManager::ProcessPendingLoad();

    m_phase = FramePhase::Clock;
    m_inFrame = false;
}

// The quit flag is tested only between frames, so a frame during which it is set still runs to its
// end.
int Engine::Run() {
    while (!Application::IsQuitting()) Frame();
    return Application::ExitCode();
}

void Engine::RunList(int list) {
    auto& v = m_lists[list];
    // While this is set, DropFromFrameList leaves a null instead of compacting, which would shift
    // components under the loop and make it miss some.
    m_iterating[list] = true;
    // Fixed up front, so a component appended during the pass waits for the next one. Entries are
    // read by index because an append can move the vector's storage.
    size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = v[i];
        if (!c) continue;
        Callback(c, [c, list] {
            switch (list) {
                case kFixedList: c->FixedUpdate(); break;
                case kUpdateList: c->Update(); break;
                default: c->LateUpdate(); break;
            }
        });
    }
    m_iterating[list] = false;
    if (m_holes[list] > 0) Compact(list);
}

// Slides the live entries down over the nulls in order and rewrites their slots: [A, null, B]
// becomes [A, B] and B's slot goes from 2 to 1.
void Engine::Compact(int list) {
    auto& v = m_lists[list];
    size_t keep = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!v[i]) continue;
        v[i]->m_listSlot[list] = static_cast<int32_t>(keep);
        v[keep++] = v[i];
    }
    v.resize(keep);
    m_holes[list] = 0;
}

void Engine::RunStarts() {
    // Components that a Start enables for the first time land beyond n and get their own Start in
    // the next frame.
    size_t n = m_starts.size();
    for (size_t i = 0; i < n; ++i) {
        Component* c = m_starts[i];
        if (!c) continue;
        // The entry is cleared and m_started set before the call, so a Start that disables and
        // re-enables its own component goes into the frame lists and is not queued twice.
        m_starts[i] = nullptr;
        ++m_startHoles;
        c->m_startSlot = -1;
        c->m_started = true;
        auto life = c->liveness();
        Callback(c, [c] { c->Start(); });
        // Start may have destroyed or disabled the component. Liveness is tested first, because c
        // may already be freed.
        if (!life->alive || !c->m_enabledCalled) continue;
        for (int list = 0; list < 3; ++list) {
            bool skip = (list == kFixedList && c->m_noFixedUpdate) ||
                        (list == kUpdateList && c->m_noUpdate) ||
                        (list == kLateList && c->m_noLateUpdate);
            // A slot of 0 or more means Enable already listed it during Start; a second entry
            // would call it twice a frame.
            if (skip || c->m_listSlot[list] >= 0) continue;
            c->m_listSlot[list] = static_cast<int32_t>(m_lists[list].size());
            m_lists[list].push_back(c);
        }
    }
    if (m_startHoles > 0) {
        size_t keep = 0;
        for (size_t i = 0; i < m_starts.size(); ++i) {
            if (!m_starts[i]) continue;
            m_starts[i]->m_startSlot = static_cast<int32_t>(keep);
            m_starts[keep++] = m_starts[i];
        }
        m_starts.resize(keep);
        m_startHoles = 0;
    }
}

// The flag is set before the call, so Awake runs at most once, even if it throws or leads back
// here.
void Engine::Awake(Component* c) {
    if (c->m_awoken) return;
    c->m_awoken = true;
    Callback(c, [c] { c->Awake(); });
}

void Engine::Enable(Component* c) {
    if (c->m_enabledCalled || c->m_destroyed) return;
    c->m_enabledCalled = true;
    auto life = c->liveness();
    Callback(c, [c] { c->OnEnable(); });
    // OnEnable may have destroyed or disabled the component; listing it now would leave a pointer
    // that Disable no longer clears.
    if (!life->alive || !c->m_enabledCalled) return;
    if (!c->m_started) {
        if (c->m_startSlot < 0) {
            c->m_startSlot = static_cast<int32_t>(m_starts.size());
            m_starts.push_back(c);
        }
        return;
    }
    for (int list = 0; list < 3; ++list) {
        bool skip = (list == kFixedList && c->m_noFixedUpdate) ||
                    (list == kUpdateList && c->m_noUpdate) || (list == kLateList && c->m_noLateUpdate);
        if (skip || c->m_listSlot[list] >= 0) continue;
        c->m_listSlot[list] = static_cast<int32_t>(m_lists[list].size());
        m_lists[list].push_back(c);
    }
}

// Takes c out of one list while it stays enabled and keeps its place in the others.
void Engine::DropFromFrameList(Component* c, int list) {
    int32_t slot = c->m_listSlot[list];
    if (slot < 0) return;
    m_lists[list][static_cast<size_t>(slot)] = nullptr;
    c->m_listSlot[list] = -1;
    ++m_holes[list];
    if (!m_iterating[list]) Compact(list);
}

// Nulls the slots instead of erasing them, since other components store their own positions; the
// next RunList or RunStarts closes the holes. All slots are given up before OnDisable runs, so a
// re-enable from there gets fresh ones.
void Engine::Disable(Component* c) {
    if (!c->m_enabledCalled) return;
    c->m_enabledCalled = false;
    for (int list = 0; list < 3; ++list) {
        int32_t slot = c->m_listSlot[list];
        if (slot < 0) continue;
        m_lists[list][static_cast<size_t>(slot)] = nullptr;
        c->m_listSlot[list] = -1;
        ++m_holes[list];
    }
    if (c->m_startSlot >= 0) {
        m_starts[static_cast<size_t>(c->m_startSlot)] = nullptr;
        c->m_startSlot = -1;
        ++m_startHoles;
    }
    Callback(c, [c] { c->OnDisable(); });
}

// A delayed destroy holds a Ref and does nothing if the object has died by then. Without a delay
// the object is marked pending and lives on until the Destroy phase.
void Engine::ScheduleDestroy(Object* object, double delay) {
    if (delay > 0) {
        Ref<Object> ref(object);
        Scheduler::Get().Delay([ref] { if (ref) Engine::Get().DestroyNow(ref.get()); }, delay, 0,
                               ref);
        return;
    }
    object->MarkDestroyPending();
    m_destroys.push_back(PendingDestroy{object->liveness(), object});
}

void Engine::RunDestroys() {
    while (!m_destroys.empty()) {
        std::vector<PendingDestroy> batch;
        // Callbacks may queue more objects, so each batch is swapped out before it is walked and
        // the loop repeats until the queue is empty. The token is checked first, so the pointer of
        // an object already gone is not used.
        batch.swap(m_destroys);
        for (auto& d : batch) {
            if (d.life->alive) DestroyNow(d.object);
        }
    }
}

void Engine::DestroyNow(Object* object) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (!object || !object->liveness()->alive) return;
    if (InOwnCallback(object)) {
        // Deleting it now would free the object whose callback is running
        // (a component destroying itself or its scene object): it goes when
        // that callback returns.
        bool queued = std::any_of(m_deferredNow.begin(), m_deferredNow.end(),
                                  [object](const PendingDestroy& d) { return d.object == object; });
        if (!queued) m_deferredNow.push_back(PendingDestroy{object->liveness(), object});
        object->MarkDestroyPending();
        return;
    }
    if (auto* go = dynamic_cast<GameObject*>(object)) {
        DestroyGameObject(go);
    } else if (auto* c = dynamic_cast<Component*>(object)) {
        DestroyComponent(c);
    }
}

// A component matches only itself; a scene object matches if it owns a running component or is an
// ancestor of the owner. With Gun under Player, a callback on Gun holds back destroying Player,
// but a callback on Player does not hold back destroying Gun.
bool Engine::InOwnCallback(Object* object) const {
    if (m_callbacks.empty()) return false;
    auto* target = dynamic_cast<GameObject*>(object);
    for (Component* c : m_callbacks) {
        if (c == object) return true;
        if (!target) continue;
        for (const GameObject* o = c->gameObject(); o; o = o->parent()) {
            if (o == target) return true;
        }
    }
    return false;
}

void Engine::RunDeferredDestroys() {
    // Destroys run callbacks of their own; the outermost pass does the work.
    if (m_destroyDepth > 0 || m_runningDeferred) return;
    m_runningDeferred = true;
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t i = 0; i < m_deferredNow.size(); ++i) {
            // Copied, because the erase and the destroy below both change m_deferredNow.
            PendingDestroy d = m_deferredNow[i];
            if (d.life->alive && InOwnCallback(d.object)) continue;
            m_deferredNow.erase(m_deferredNow.begin() + static_cast<std::ptrdiff_t>(i));
            if (d.life->alive) DestroyNow(d.object);
            progress = true;
            // The destroy may have altered the list, so the scan restarts from the front. It ends
            // once the entries left are live objects still inside a callback.
            break;
        }
    }
    m_runningDeferred = false;
}

void Engine::DestroyComponent(Component* c) {
    GameObject* go = c->gameObject();
    // A component of an object being destroyed goes with it.
    if (!go || c->m_destroyed || go->m_destroying) return;
    if (dynamic_cast<Transform*>(c) && go->transform() == c) {
        Debug::LogError("The transform of '" + go->name() + "' cannot be destroyed on its own");
        return;
    }
    // While the depth is above 0, RunDeferredDestroys returns at once, so a destroy requested by
    // c's own callbacks cannot free c halfway through.
    ++m_destroyDepth;
    Disable(c);
    c->StopAllCoroutines();
    c->CancelInvoke();
    if (c->m_awoken) {
        // Set before OnDestroy, so that Enable refuses c and a repeated destroy returns early.
        c->m_destroyed = true;
        Callback(c, [c] { c->OnDestroy(); });
    }
    c->m_destroyed = true;
    c->MarkDead();
    std::unique_ptr<Component> owned = go->DetachComponent(c);
    owned.reset();
    --m_destroyDepth;
    RunDeferredDestroys();
}

namespace {

void CollectSubtree(GameObject* go, std::vector<GameObject*>& out) {
    out.push_back(go);
    for (const auto& child : go->children()) CollectSubtree(child.get(), out);
}

}  // namespace

void Engine::DestroyGameObject(GameObject* go) {
    if (!go || !go->liveness()->alive) return;
    if (go->m_destroying) return;
    ++m_destroyDepth;
    std::vector<GameObject*> subtree;
    CollectSubtree(go, subtree);
    // The whole tree is marked before any callback runs, so a callback that destroys part of it is
    // ignored and that part goes with the rest.
    for (GameObject* o : subtree) o->m_destroying = true;

    // Disable everything that is enabled, then tell every awoken component.
    for (GameObject* o : subtree) {
        // Indexed with a fresh size each turn, since OnDisable may add components to this object.
        for (size_t i = 0; i < o->m_components.size(); ++i) {
            Component* c = o->m_components[i].get();
            Disable(c);
            c->StopAllCoroutines();
            c->CancelInvoke();
        }
    }
    for (GameObject* o : subtree) {
        for (size_t i = 0; i < o->m_components.size(); ++i) {
            Component* c = o->m_components[i].get();
            if (c->m_awoken && !c->m_destroyed) {
                c->m_destroyed = true;
                Callback(c, [c] { c->OnDestroy(); });
            }
            c->m_destroyed = true;
        }
    }
    // Objects that hooks added meanwhile go too.
    subtree.clear();
    CollectSubtree(go, subtree);
    for (GameObject* o : subtree) {
        for (auto& c : o->m_components) {
            Disable(c.get());
            c->StopAllCoroutines();
            c->MarkDead();
        }
        // The transform is held outside m_components, so the loop above does not reach it.
        o->m_transform->MarkDead();
        o->MarkDead();
    }
    // Parents own their children, so freeing this one object frees the whole subtree.
    std::unique_ptr<GameObject> owned = go->DetachFromOwner();
    owned.reset();
    --m_destroyDepth;
    RunDeferredDestroys();
}

void Engine::ForEachComponent(const std::function<void(Component*)>& fn) {
    for (Scene* scene : SceneManager::LoadedScenes()) {
        std::vector<GameObject*> all;
        for (const auto& root : scene->rootObjects()) CollectSubtree(root.get(), all);
        for (GameObject* go : all) {
            // Refs are collected first because fn may add or destroy components; those that died
            // meanwhile are skipped.
            std::vector<Ref<Component>> comps;
            for (const auto& c : go->components()) comps.emplace_back(c.get());
            for (auto& c : comps) {
                if (!c) continue;
                // Unlike Callback, this scope catches nothing: an exception from fn ends the walk
                // and reaches the caller.
                CallbackScope scope(c.get());
                fn(c.get());
            }
        }
    }
}

void Engine::Reset() {
    ENGINE_ASSERT_MAIN_THREAD();
    // Scenes go first, so that whatever their teardown queues is cleared below.
    SceneManager::DestroyAllScenes();
    m_destroys.clear();
    m_deferredNow.clear();
    for (auto& l : m_lists) l.clear();
    for (auto& h : m_holes) h = 0;
    m_starts.clear();
    m_startHoles = 0;
    m_fixedAccumulator = 0;
    // Hooks must be cleared before Statics::ResetAll, where systems add theirs again; the other
    // order would lose them.
    m_hooks.clear();
    MainThread::Clear();
    Statics::ResetAll();
    Time::Reset();
    Time::UseClock(m_clock.get());
}

}  // namespace engine
