/*
 * Pins down which callbacks a component receives, in what order and in which frame, while objects
 * are created, enabled, deactivated, destroyed and instantiated. Probe components write entries
 * such as "a.Update" into a journal shared by the whole test; a test drives frames with Step and
 * compares the journal with an exact sequence. Taking the journal also empties it, so those calls
 * cut a test into phases, and one whose result is ignored throws away set-up entries. A
 * parameterised fixture repeats one scenario, a component destroying itself inside its own
 * callback, for several kinds of callback. Compile-time checks and debug-only death tests cover
 * access to internals and misuse of Ref.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "platform/engine/application.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/engine/routine.h"
#include "platform/engine/time.h"
#include "platform/engine/transform.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/probe_component.h"

using engine::GameObject;
using engine::Ref;
using testing::ElementsAre;
using testing::IsEmpty;
using testing_support::Journal;
using testing_support::ProbeComponent;

namespace {

class LifecycleTest : public testing_support::EngineFixture {
protected:
    // Handed to each probe. Take clears the Journal in place instead of making a new one, so
    // probes created earlier go on writing where the test reads.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();

    // Fixed steps are switched off unless a test is about them, so journals
    // show the per-frame calls only.
    void SetUp() override {
        // The base set-up comes first so that it cannot replace the fixed step chosen below. The
        // few short frames of a test never add up to 1e6, so no FixedUpdate falls due; tests that
        // want one set 0.02 themselves.
        EngineFixture::SetUp();
        engine::Time::SetFixedDeltaTime(1e6);
    }

    // On an active object, Awake and OnEnable are already in the journal when this returns. The
    // pointer does not own the probe and dangles once the probe is destroyed, so tests that check
    // for destruction hold a Ref as well.
    ProbeComponent* Probe(const std::string& name, engine::Transform* parent = nullptr) {
        return GameObject::Create(name, parent)->AddComponent<ProbeComponent>(journal);
    }
    Journal Take() {
        Journal j = *journal;
        journal->clear();
        return j;
    }
};

TEST_F(LifecycleTest, AwakeAndEnableAtOnceStartBeforeFirstUpdate) {
    engine::Time::SetFixedDeltaTime(0.02);
    Probe("a");
    EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable"));
    Step(0.01);  // shorter than a fixed step: no FixedUpdate yet
    EXPECT_THAT(Take(), ElementsAre("a.Start", "a.Update", "a.LateUpdate"));
    // 0.01 + 0.01 reaches the 0.02 step exactly, so one FixedUpdate is due, and it runs ahead of
    // Update.
    Step(0.01);
    EXPECT_THAT(Take(), ElementsAre("a.FixedUpdate", "a.Update", "a.LateUpdate"));
}

TEST_F(LifecycleTest, FixedStepsFollowAccumulatedTime) {
    engine::Time::SetFixedDeltaTime(0.02);
    Probe("a");
    Step(0.05);  // two 0.02 steps, 0.01 left over
    Take();
    Step(0.05);  // 0.06 accumulated: three steps
    Journal j = Take();
    // Three steps are due only if the 0.01 left over was carried into this frame; 0.05 by itself
    // would give two.
    EXPECT_EQ(std::count(j.begin(), j.end(), "a.FixedUpdate"), 3);
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    auto* a = Probe("a");
    GameObject* b = GameObject::Create("b");
    Step();
    Take();
    // The hook runs in the middle of a frame: b gets Awake and OnEnable inside a's callback, but
    // has no Start, Update or LateUpdate until the next frame.
    a->On("Update", [&] { b->AddComponent<ProbeComponent>(journal); });
    Step();
    // Replaces the hook with an empty one; otherwise the next frame would add a second probe to b.
    a->On("Update", [] {});
    EXPECT_THAT(Take(), ElementsAre("a.Update", "b.Awake", "b.OnEnable", "a.LateUpdate"));
    Step();
    // b's overdue Start comes before every Update of the frame, even that of a, which is older.
    EXPECT_THAT(Take(), ElementsAre("b.Start", "a.Update", "b.Update", "a.LateUpdate",
                                    "b.LateUpdate"));
}

TEST_F(LifecycleTest, DisableKeepsStartedStateAndSkipsUpdates) {
    auto* a = Probe("a");
    Step();
    Take();
    a->SetEnabled(false);
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.OnDisable"));
    a->SetEnabled(true);
    Step();
    // OnEnable is repeated but Start is not: having started survives being disabled.
    EXPECT_THAT(Take(), ElementsAre("a.OnEnable", "a.Update", "a.LateUpdate"));
}

TEST_F(LifecycleTest, DisabledBeforeStartStartsWhenEnabledAgain) {
    auto* a = Probe("a");
    a->SetEnabled(false);
    Step();
    // The Step adds nothing here. Start is still owed, and is paid in the first frame after the
    // component is enabled again.
    EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable", "a.OnDisable"));
    a->SetEnabled(true);
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"));
}

TEST_F(LifecycleTest, DeactivatingParentDisablesChildrenAndReactivationDoesNotAwakeAgain) {
    auto* parent = Probe("p");
    auto* child = Probe("c", parent->transform());
    Step();
    Take();
    parent->gameObject()->SetActive(false);
    // Read before any Step, so the calls were made inside SetActive itself, parent first, although
    // only the parent's object was switched off.
    EXPECT_THAT(Take(), ElementsAre("p.OnDisable", "c.OnDisable"));
    EXPECT_FALSE(child->isActiveAndEnabled());
    Step();
    EXPECT_THAT(Take(), IsEmpty());
    parent->gameObject()->SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("p.OnEnable", "c.OnEnable"));
}

TEST_F(LifecycleTest, ComponentOnInactiveObjectAwakesOnActivation) {
    GameObject* go = GameObject::Create("a");
    go->SetActive(false);
    go->AddComponent<ProbeComponent>(journal);
    Step();
    // Even Awake is held back while the object is inactive, unlike in Probe, where it runs as the
    // component is added.
    EXPECT_THAT(Take(), IsEmpty());
    go->SetActive(true);
    EXPECT_THAT(Take(), ElementsAre("a.Awake", "a.OnEnable"));
}

TEST_F(LifecycleTest, DestroyTakesEffectAtEndOfFrame) {
    auto* a = Probe("a");
    auto* child = Probe("c", a->transform());
    Step();
    Take();
    // Refs turn false once their target is destroyed, which makes them usable after the frame,
    // when the raw pointers no longer are.
    Ref<GameObject> ref(a->gameObject());
    Ref<ProbeComponent> childRef(child);
    // The request comes during the first Update of the frame, so c.Update and both LateUpdates in
    // the journal prove the delay. Afterwards the whole hierarchy is disabled before any part of
    // it gets OnDestroy.
    a->On("Update", [&] { engine::Destroy(a->gameObject()); });
    Step();
    // Still alive through the rest of the frame, gone with its child after it.
    EXPECT_THAT(Take(), ElementsAre("a.Update", "c.Update", "a.LateUpdate", "c.LateUpdate",
                                    "a.OnDisable", "c.OnDisable", "a.OnDestroy", "c.OnDestroy"));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(childRef);
    EXPECT_EQ(ref, nullptr);
}

TEST_F(LifecycleTest, DestroyImmediateIsAtOnceAndDestroyingAComponentKeepsItsObject) {
    auto* a = Probe("a");
    // Both probes sit on one object and so both write under the name "a"; the entries expected
    // after the first DestroyImmediate are those of b.
    auto* b = a->gameObject()->AddComponent<ProbeComponent>(journal);
    Take();
    Ref<ProbeComponent> bRef(b);
    engine::DestroyImmediate(b);
    EXPECT_THAT(Take(), ElementsAre("a.OnDisable", "a.OnDestroy"));
    EXPECT_FALSE(bRef);
    EXPECT_EQ(a->gameObject()->GetComponents<ProbeComponent>().size(), 1u);
    Ref<ProbeComponent> aRef(a);
    engine::DestroyImmediate(a->gameObject());
    EXPECT_FALSE(aRef);
}

TEST_F(LifecycleTest, DestroyAfterDelay) {
    auto* a = Probe("a");
    Ref<ProbeComponent> ref(a);
    engine::Destroy(a->gameObject(), 0.5);
    RunFor(0.25, 0.25);
    // The two checks lie on either side of the 0.5 delay, not on the boundary itself.
    EXPECT_TRUE(ref);
    RunFor(0.5, 0.25);
    EXPECT_FALSE(ref);
}

TEST_F(LifecycleTest, ExceptionInUpdateIsLoggedAndOthersStillRun) {
    auto* a = Probe("a");
    Probe("b");
    Step();
    Take();
    a->On("Update", [] { throw std::runtime_error("boom"); });
    Step();
    // "a.Update" is present although the hook threw, and a still gets its LateUpdate in the same
    // frame: an exception ends one callback, not the component's part in the frame.
    EXPECT_THAT(Take(), ElementsAre("a.Update", "b.Update", "a.LateUpdate", "b.LateUpdate"));
    EXPECT_THAT(logs(), testing_support::HasLogOfType(engine::LogType::Exception, "boom"));
}

TEST_F(LifecycleTest, TemplateComponentsAwakeOnlyOnceTheHierarchyIsBuilt) {
    engine::Resources::Register("prefabs/Pair", [this](GameObject& root) {
        root.AddComponent<ProbeComponent>(journal);
        GameObject* child = GameObject::Create("child", root.transform());
        child->AddComponent<ProbeComponent>(journal);
        // Marks the end of the builder. If AddComponent woke components at once here, their
        // entries would stand before "built".
        journal->push_back("built");
    });
    GameObject* go = engine::Instantiate(engine::Resources::Load("prefabs/Pair"));
    ASSERT_NE(go, nullptr);
    // The name is the last part of the path plus "(Clone)". It is set before Awake runs, as the
    // journal entries below already carry it.
    EXPECT_EQ(go->name(), "Pair(Clone)");
    EXPECT_THAT(Take(), ElementsAre("built", "Pair(Clone).Awake", "Pair(Clone).OnEnable",
                                    "child.Awake", "child.OnEnable"));
    EXPECT_NE(go->transform()->Find("child"), nullptr);
    // A path that was never registered gives a null result from Instantiate, not an exception.
    EXPECT_EQ(engine::Instantiate(engine::Resources::Load("prefabs/Missing")), nullptr);
}

TEST_F(LifecycleTest, ApplicationEventsReachActiveComponents) {
    Probe("a");
    GameObject* off = GameObject::Create("off");
    off->AddComponent<ProbeComponent>(journal);
    off->SetActive(false);
    Take();
    engine::Application::SetPaused(true);
    engine::Application::SetPaused(true);  // no change, no call
    engine::Application::SetPaused(false);
    engine::Application::SetFocused(false);
    engine::Application::Quit(3);
    EXPECT_THAT(Take(), ElementsAre("a.OnApplicationPause(true)", "a.OnApplicationPause(false)",
                                    "a.OnApplicationFocus(false)", "a.OnApplicationQuit"));
    EXPECT_TRUE(engine::Application::IsQuitting());
    // Quit has already been requested, so Run returns its exit code, 3, instead of going on with
    // frames.
    EXPECT_EQ(engine::Engine::Get().Run(), 3);
}

// Destroying oneself inside one's own callback: the callback finishes with its
// object whole (ASan sees any use after free), then the object goes.
enum class SelfDestroyFrom { Hook, Routine, Invoke };

struct SelfDestroyCase {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // characters that GoogleTest accepts there.
    const char* name;
    SelfDestroyFrom from;
    const char* hook;  // for Hook
    bool wholeObject;  // DestroyImmediate(gameObject()) rather than the component
};

class DestroyInOwnCallback : public LifecycleTest, public testing::WithParamInterface<SelfDestroyCase> {
protected:
    engine::Routine DestroyingRoutine(ProbeComponent* a) {
        // Puts the destruction after a suspension, so that it happens while the engine is resuming
        // the routine and not inside StartCoroutine.
        co_await engine::NextFrame{};
        DestroySelfAndRecord(a);
    }
    // Destroys the component or its object, then goes on using it, which is the point of the test.
    // A correct run records "a.whole.pending": the Ref still holds and the target is marked for
    // destruction but not yet gone.
    void DestroySelfAndRecord(ProbeComponent* a) {
        Ref<ProbeComponent> ref(a);
        if (GetParam().wholeObject) {
            engine::DestroyImmediate(a->gameObject());
        } else {
            engine::DestroyImmediate(a);
        }
        // Still whole: members readable, Refs holding, the destruction pending.
        bool pending = GetParam().wholeObject ? a->gameObject()->IsDestroyPending() : a->IsDestroyPending();
        journal->push_back(a->name() + (ref ? ".whole" : ".gone") + (pending ? ".pending" : ""));
    }
};

TEST_P(DestroyInOwnCallback, WaitsForTheCallbackToReturn) {
    ProbeComponent* a = Probe("a");
    Ref<ProbeComponent> ref(a);
    Ref<GameObject> object(a->gameObject());
    switch (GetParam().from) {
        case SelfDestroyFrom::Hook:
            a->On(GetParam().hook, [this, a] { DestroySelfAndRecord(a); });
            // Probe ran the first OnEnable before the hook was installed, so switching off and on
            // gives the OnDisable and OnEnable cases a callback to run in. The OnDisable case may
            // already have destroyed the component, hence the check of ref before it is touched
            // again. Start, Update and LateUpdate wait for the Steps below.
            a->SetEnabled(false);
            if (ref) a->SetEnabled(true);
            break;
        case SelfDestroyFrom::Routine:
            a->StartCoroutine(DestroyingRoutine(a));
            break;
        case SelfDestroyFrom::Invoke:
            a->Invoke([this, a] { DestroySelfAndRecord(a); }, 0);
            break;
    }
    // Allows up to three frames, since the cases fire at different points, and stops as soon as
    // the component is gone.
    for (int i = 0; i < 3 && ref; ++i) Step();
    EXPECT_FALSE(ref);
    // The object must survive exactly when only the component was destroyed.
    EXPECT_EQ(static_cast<bool>(object), !GetParam().wholeObject);
    Journal j = Take();
    auto whole = std::find(j.begin(), j.end(), "a.whole.pending");
    // Must be fatal: the counts below use this position to split the journal into before and
    // after.
    ASSERT_NE(whole, j.end()) << testing::PrintToString(j);
    // Nothing of the destruction ran before the callback returned, and
    // OnDestroy ran once, after it.
    EXPECT_EQ(std::count(j.begin(), whole, "a.OnDestroy"), 0);
    EXPECT_EQ(std::count(whole, j.end(), "a.OnDestroy"), 1);
}

// The last argument names each instance after its case, giving names that end in "/Update" or
// "/RoutineWholeObject" instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Engine, DestroyInOwnCallback,
    testing::Values(SelfDestroyCase{"Update", SelfDestroyFrom::Hook, "Update", false},
                    SelfDestroyCase{"UpdateWholeObject", SelfDestroyFrom::Hook, "Update", true},
                    SelfDestroyCase{"Start", SelfDestroyFrom::Hook, "Start", false},
                    SelfDestroyCase{"LateUpdate", SelfDestroyFrom::Hook, "LateUpdate", true},
                    SelfDestroyCase{"OnEnable", SelfDestroyFrom::Hook, "OnEnable", false},
                    SelfDestroyCase{"OnDisable", SelfDestroyFrom::Hook, "OnDisable", true},
                    SelfDestroyCase{"Routine", SelfDestroyFrom::Routine, "", false},
                    SelfDestroyCase{"RoutineWholeObject", SelfDestroyFrom::Routine, "", true},
                    SelfDestroyCase{"Invoke", SelfDestroyFrom::Invoke, "", false},
                    SelfDestroyCase{"InvokeWholeObject", SelfDestroyFrom::Invoke, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, DestroyImmediateOfAnotherObjectInACallbackIsAtOnce) {
    ProbeComponent* a = Probe("a");
    ProbeComponent* b = Probe("b");
    ProbeComponent* child = Probe("c", a->transform());
    Step();
    Take();
    // From a child's callback, its parent waits; an unrelated object does not.
    child->On("Update", [&] {
        engine::DestroyImmediate(b->gameObject());
        // The two markers show the difference: b's OnDisable and OnDestroy come before "after b",
        // while those of a and c come after "after a", once the callback has returned. They still
        // precede the LateUpdate phase, so no LateUpdate appears.
        journal->push_back("after b");
        engine::DestroyImmediate(a->gameObject());
        journal->push_back("after a");
    });
    Step();
    EXPECT_THAT(Take(), ElementsAre("a.Update", "b.Update", "c.Update", "b.OnDisable", "b.OnDestroy", "after b",
                                    "after a", "a.OnDisable", "c.OnDisable", "a.OnDestroy",
                                    "c.OnDestroy"));
}

// The scene graph's internals are the engine's own.
template <typename G>
concept ExposesSceneGraphInternals =
    requires(G* g) { g->Reparent(nullptr); } || requires(G* g) { g->DetachFromOwner(); } ||
    requires(G* g, std::unique_ptr<engine::Component> c) { g->AttachComponent(std::move(c)); } ||
    requires(G* g) { g->SetSceneRoot(nullptr); } || requires(G* g) { g->DetachComponent(nullptr); } ||
    requires(G* g) { g->SetSiblingIndex(0); };
// The concept holds if even one of the listed calls compiles from outside, so making any of them
// public breaks the build. A name that does not exist also counts as not exposed; rename a member
// here when it is renamed in the class.
static_assert(!ExposesSceneGraphInternals<GameObject>);
template <typename E>
concept ExposesLifecycleBookkeeping = requires(E& e, engine::Component* c) { e.Awake(c); } ||
                                      requires(E& e, engine::Object* o) { e.DestroyNow(o); };
static_assert(!ExposesLifecycleBookkeeping<engine::Engine>);

#ifndef NDEBUG
TEST_F(LifecycleTest, DeadEmptyOrOffThreadRefUseAssertsInDebugBuilds) {
    // Runs each death test in a freshly started process instead of a plain fork, which suits a
    // test that also starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ref<ProbeComponent> dead(Probe("dead"));
    engine::DestroyImmediate(dead.get()->gameObject());
    EXPECT_DEATH((void)dead->name(), "Ref dereferenced after its object was destroyed");
    Ref<ProbeComponent> empty;
    EXPECT_DEATH((void)*empty, "empty Ref dereferenced");
    Ref<ProbeComponent> live(Probe("live"));
    // Merely testing a Ref counts as use. The abort on the helper thread ends the whole child
    // process, so join never returns there.
    EXPECT_DEATH(std::thread([&] { (void)static_cast<bool>(live); }).join(), "off the main thread");
    // Carrying a Ref across threads is fine; reading it back on the main thread too.
    Ref<engine::Object> carried;
    // The join orders this write before the read below. The assignment also converts to a Ref of
    // the base type.
    std::thread([&] { carried = live; }).join();
    EXPECT_EQ(carried.get(), live.get());
}
#endif

}  // namespace
