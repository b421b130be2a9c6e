/*
 * Connects a component to its scene object, the Engine and the Scheduler. Name and transform come
 * from the scene object when there is one, and enabling is passed to the Engine. Routines and
 * delayed calls run in the Scheduler, while m_routines and m_invokes remember them here so that
 * they can be stopped with the component.
 */
#include "platform/engine/component.h"

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/transform.h"

namespace engine {

Component::Component() = default;

Component::~Component() {
    // The owner normally stops everything before deleting; this covers a
    // component deleted with its whole scene.
    for (auto& id : m_invokes) Scheduler::Get().Cancel(id);
    // Stop takes the routine out of m_routines, so the loop walks a copy.
    auto routines = m_routines;
    for (auto& r : routines) Scheduler::Get().Stop(r);
}

Transform* Component::transform() const { return m_gameObject ? m_gameObject->transform() : nullptr; }

const std::string& Component::name() const {
    return m_gameObject ? m_gameObject->name() : Object::name();
}

void Component::SetName(std::string name) {
    if (m_gameObject) {
        m_gameObject->SetName(std::move(name));
    } else {
        Object::SetName(std::move(name));
    }
}

void Component::SetEnabled(bool on) {
    ENGINE_ASSERT_MAIN_THREAD();
    if (m_enabled == on) return;
    m_enabled = on;
    // Without an active scene object only the flag changes and no hook runs.
    if (!m_gameObject || !m_gameObject->activeInHierarchy() || m_destroyed) return;
    if (on) {
        Engine::Get().Enable(this);
    } else {
        Engine::Get().Disable(this);
    }
}

bool Component::isActiveAndEnabled() const {
    return m_enabled && m_gameObject && m_gameObject->activeInHierarchy();
}

// The first call shows that the class has no override, so the component leaves this list; Update
// and LateUpdate do the same for theirs.
void Component::FixedUpdate() {
    m_noFixedUpdate = true;
    Engine::Get().DropFromFrameList(this, Engine::kFixedList);
}

void Component::Update() {
    m_noUpdate = true;
    Engine::Get().DropFromFrameList(this, Engine::kUpdateList);
}

void Component::LateUpdate() {
    m_noLateUpdate = true;
    Engine::Get().DropFromFrameList(this, Engine::kLateList);
}

Coroutine Component::StartCoroutine(Routine routine) {
    ENGINE_ASSERT_MAIN_THREAD();
    // m_enabled is not asked: a disabled component on an active object can still start routines.
    if (!m_gameObject || !m_gameObject->activeInHierarchy() || m_destroyed) {
        Debug::LogError("Routine not started: scene object '" + name() + "' is inactive");
        return {};
    }
    return Scheduler::Get().Start(this, std::move(routine));
}

void Component::StopCoroutine(const Coroutine& routine) {
    // An empty handle or another component's routine is ignored.
    if (routine.m_state && routine.m_state->owner == this) Scheduler::Get().Stop(routine.m_state);
}

void Component::StopAllCoroutines() {
    while (!m_routines.empty()) Scheduler::Get().Stop(m_routines.back());
}

uint64_t Component::Invoke(std::function<void()> fn, double delay) {
    // A rate of 0 means a single call.
    return InvokeRepeating(std::move(fn), delay, 0.0);
}

uint64_t Component::InvokeRepeating(std::function<void()> fn, double delay, double rate) {
    // Forgets calls that are no longer pending; otherwise the list would grow with every Invoke.
    std::erase_if(m_invokes, [](uint64_t id) { return !Scheduler::Get().IsPending(id); });
    uint64_t id = Scheduler::Get().Delay(std::move(fn), delay, rate, Ref<Object>(this));
    m_invokes.push_back(id);
    return id;
}

void Component::CancelInvoke(uint64_t id) {
    Scheduler::Get().Cancel(id);
    std::erase(m_invokes, id);
}

void Component::CancelInvoke() {
    for (auto id : m_invokes) Scheduler::Get().Cancel(id);
    m_invokes.clear();
}

bool Component::IsInvoking() const {
    // m_invokes may still hold calls that have finished, so a filled list alone proves nothing.
    for (auto id : m_invokes) {
        if (Scheduler::Get().IsPending(id)) return true;
    }
    return false;
}

}  // namespace engine
