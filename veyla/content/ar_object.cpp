/*
 * Shows registered objects one by one and hides them all together. ARObject adds itself to a
 * process-wide registry in Start and connects its callback lists to its ARObjectUtilities; the
 * manager's routines then run those callbacks. The registry also holds the current routine and its
 * host, because a new show or hide must first stop the old one on the component that started it.
 */
#include "veyla/content/ar_object.h"

#include <algorithm>

#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "veyla/content/ar_object_utilities.h"

namespace veyla::content {
namespace {

struct Registry {
    std::vector<engine::Ref<ARObject>> objects;
    engine::Coroutine running;
    engine::Ref<engine::Component> runningHost;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// The reset replaces the whole Registry, so the object list, routine handle and host are dropped
// together.
const bool kRegistered = engine::Statics::Register("veyla.content.ARObjectsManager", [] { TheRegistry() = Registry{}; });

void StopRunning() {
    // The handle is cleared even when the host is gone, in which case there is nothing left to
    // stop it on.
    Registry& r = TheRegistry();
    if (r.running && r.runningHost) r.runningHost->StopCoroutine(r.running);
    r.running = engine::Coroutine();
    r.runningHost.reset();
}

engine::Routine ShowRoutine(float delay) {
    // Each object on its own beat from the start, so that waits that end a
    // frame late do not add up. By index: objects may come and go meanwhile.
    const double start = engine::Time::time();
    // The size is read again on each pass, so an object registered during the show still gets its
    // turn.
    for (std::size_t i = 0; i < TheRegistry().objects.size(); ++i) {
        if (ARObject* object = TheRegistry().objects[i].get()) object->ShowObject();
        // With a delay of 0.1, object 1 shown at start + 0.11 is followed by a wait of 0.09, which
        // puts object 2 at start + 0.2 again.
        const double next = start + static_cast<double>(delay) * static_cast<double>(i + 1);
        co_await engine::WaitForSeconds{std::max(0.0, next - engine::Time::time())};
    }
}

engine::Routine HideRoutine(float delay) {
    // Works on a copy, so callbacks that register or remove objects cannot upset the loop.
    const auto objects = TheRegistry().objects;
    for (const auto& object : objects) {
        if (object) object->HideObject();
    }
    co_await engine::WaitForSeconds{delay};
}

}  // namespace

void ARObject::ShowObject() {
    // The copy lets a callback change onShowObject while it is being run; the change counts from
    // the next call.
    const auto callbacks = onShowObject;
    for (const auto& cb : callbacks) {
        if (cb) cb();
    }
}

void ARObject::HideObject() {
    const auto callbacks = onHideObject;
    for (const auto& cb : callbacks) {
        if (cb) cb();
    }
}

void ARObject::Awake() {
    if (GetComponent<ARObjectUtilities>() == nullptr) gameObject()->AddComponent<ARObjectUtilities>();
}

void ARObject::Start() {
    (void)kRegistered;
    ARObjectsManager::AddObject(this);
    engine::Debug::Log("arObject:" + gameObject()->name());
    if (auto* utilities = GetComponent<ARObjectUtilities>()) {
        // The callbacks hold a Ref and test it on each call, since they may be run after the
        // component is gone.
        engine::Ref<ARObjectUtilities> u(utilities);
        onShowObject.emplace_back([u] {
            if (u) u->EnableObject();
        });
        onHideObject.emplace_back([u] {
            if (u) u->DisableObject();
        });
    }
    gameObject()->SetActive(startAsActive);
}

void ARObject::OnDestroy() { ARObjectsManager::RemoveObject(this); }

std::vector<engine::Ref<ARObject>>& ARObjectsManager::arObjects() { return TheRegistry().objects; }
engine::Coroutine& ARObjectsManager::runningRoutine() { return TheRegistry().running; }

void ARObjectsManager::AddObject(ARObject* object) {
    if (object == nullptr) return;
    auto& list = TheRegistry().objects;
    if (std::none_of(list.begin(), list.end(), [object](const auto& r) { return r.get() == object; })) {
        list.emplace_back(object);
    }
}

void ARObjectsManager::RemoveObject(ARObject* object) {
    auto& list = TheRegistry().objects;
    list.erase(std::remove_if(list.begin(), list.end(), [object](const auto& r) { return !r || r.get() == object; }),
               list.end());
}

void ARObjectsManager::ClearObjects() { TheRegistry().objects.clear(); }

// A negative delay is raised to 0. StopRunning comes before the new host is stored, as it needs
// the old one.
void ARObjectsManager::ShowObjects(engine::Component& host, float delay) {
    StopRunning();
    Registry& r = TheRegistry();
    r.runningHost = engine::Ref<engine::Component>(&host);
    r.running = host.StartCoroutine(ShowRoutine(std::max(0.0f, delay)));
}

void ARObjectsManager::HideObjects(engine::Component& host, float delay) {
    StopRunning();
    Registry& r = TheRegistry();
    r.runningHost = engine::Ref<engine::Component>(&host);
    r.running = host.StartCoroutine(HideRoutine(std::max(0.0f, delay)));
}

}  // namespace veyla::content
