/*
 * Tests routines end to end: they start coroutines on a component, advance frames by hand and
 * check when and where the code after each wait runs. The early tests cover resume points,
 * stopping, exceptions, tasks and timers; the later ones cover how long predicate captures live
 * and whether task results are moved or copied. Results travel through locals that the coroutines
 * reach by reference or pointer, so those locals and the lambda objects must exist whenever a
 * routine can still resume. Parameterized suites run one test body over a table of cases, and
 * static_asserts check at compile time which awaitables may be awaited inline.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/routine.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/time.h"
#include "platform/engine/workers.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/probe_component.h"

using engine::Component;
using engine::FramePhase;
using engine::GameObject;
using engine::Routine;
using testing::ElementsAre;

namespace {

// Snapshot of the clock taken when a routine resumes. A frame of -1 means it has not resumed yet,
// which the await loop uses as its stop condition; the default phase alone cannot tell, because
// Clock is also an expected value.
struct Resumed {
    int frame = -1;
    FramePhase phase = FramePhase::Clock;
    double time = -1;
    bool operator==(const Resumed&) const = default;
};

Resumed Now() {
    return {engine::Time::frameCount(), engine::Engine::Get().phase(), engine::Time::time()};
}

// Records when its frame is destroyed, to prove a stopped routine is gone.
struct FrameGuard {
    // Points at a flag declared in the test before the lambda, so the flag outlives the coroutine
    // frame that holds the guard.
    bool* destroyed;
    ~FrameGuard() { *destroyed = true; }
};

class RoutineTest : public testing_support::EngineFixture {
protected:
    Component* host = nullptr;
    // Hides the fixture's own SetUp, so that one has to be called explicitly. Each test gets its
    // own host, a bare Component on a new object.
    void SetUp() override {
        EngineFixture::SetUp();
        host = GameObject::Create("host")->AddComponent<Component>();
    }
};

// Every awaitable: where (frame and phase) and when it resumes. Frames are
// 0.25 s long so times are exact; the routine starts after frame 1.
struct AwaitCase {
    const char* name;
    std::function<Routine(Resumed*)> routine;
    Resumed expected;
};

class AwaitableResume : public RoutineTest, public testing::WithParamInterface<AwaitCase> {};

// The routine starts between frames 1 and 2, at time 0.25. The loop ends as soon as the snapshot
// is filled, or after eight frames, so an awaitable that never resumes fails on frame -1 instead
// of hanging.
TEST_P(AwaitableResume, ResumesWhereDocumented) {
    Resumed got;
    Step(0.25);  // frame 1
    host->StartCoroutine(GetParam().routine(&got));
    for (int i = 0; i < 8 && got.frame < 0; ++i) Step(0.25);
    EXPECT_EQ(got.frame, GetParam().expected.frame);
    EXPECT_EQ(got.phase, GetParam().expected.phase);
    EXPECT_DOUBLE_EQ(got.time, GetParam().expected.time);
}

Routine AwaitNextFrame(Resumed* r) {
    co_await engine::NextFrame{};
    *r = Now();
}
// Started at 0.25, so due at 0.25 + 0.5 = 0.75, which is the time of frame 3.
Routine AwaitSeconds(Resumed* r) {
    co_await engine::WaitForSeconds{0.5};
    *r = Now();
}
// A zero wait is already due, yet it must still suspend: the expected frame is 2, not the frame 1
// it was started in.
Routine AwaitZeroSeconds(Resumed* r) {
    co_await engine::WaitForSeconds{0};
    *r = Now();
}
// Started at 0.25, so due at 0.25 + 0.75 = 1.0, in frame 4. The time scale is untouched here, so
// real and scaled time advance together.
Routine AwaitRealtime(Resumed* r) {
    co_await engine::WaitForSecondsRealtime{0.75};
    *r = Now();
}
// The routine starts after frame 1 has ended, so the next EndFrame phase it can meet is that of
// frame 2.
Routine AwaitEndOfFrame(Resumed* r) {
    co_await engine::WaitForEndOfFrame{};
    *r = Now();
}
Routine AwaitUntilTime(Resumed* r) {
    co_await engine::WaitUntil([] { return engine::Time::time() >= 1.0; });
    *r = Now();
}
Routine AwaitWhileEarly(Resumed* r) {
    co_await engine::WaitWhile([] { return engine::Time::time() < 0.75; });
    *r = Now();
}
// The predicate holds in await_ready, so the coroutine never suspends and Now() runs inside
// StartCoroutine. That is why its row expects frame 1 and phase Clock, the state between two
// frames, rather than Routines.
Routine AwaitUntilAlreadyTrue(Resumed* r) {
    co_await engine::WaitUntil([] { return true; });
    *r = Now();
}
Routine Child() {
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
}
// The child waits for frames 2 and 3 and then ends. Its final suspension hands control straight to
// the parent, so the parent's snapshot also shows frame 3; a resume queued for the next frame
// would show 4.
Routine AwaitChild(Resumed* r) {
    co_await Child();
    *r = Now();
}

// In each row the expected time is the frame number times 0.25. These are exact binary fractions,
// so no rounding can push a deadline into a neighbouring frame. The names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Engine, AwaitableResume,
    testing::Values(
        AwaitCase{"NextFrame", AwaitNextFrame, {2, FramePhase::Routines, 0.5}},
        AwaitCase{"WaitForSeconds", AwaitSeconds, {3, FramePhase::Routines, 0.75}},
        AwaitCase{"WaitForZeroSeconds", AwaitZeroSeconds, {2, FramePhase::Routines, 0.5}},
        AwaitCase{"WaitForSecondsRealtime", AwaitRealtime, {4, FramePhase::Routines, 1.0}},
        AwaitCase{"WaitForEndOfFrame", AwaitEndOfFrame, {2, FramePhase::EndFrame, 0.5}},
        AwaitCase{"WaitUntil", AwaitUntilTime, {4, FramePhase::Routines, 1.0}},
        AwaitCase{"WaitWhile", AwaitWhileEarly, {3, FramePhase::Routines, 0.75}},
        AwaitCase{"WaitUntilAlreadyTrue", AwaitUntilAlreadyTrue, {1, FramePhase::Clock, 0.25}},
        AwaitCase{"ChildRoutine", AwaitChild, {3, FramePhase::Routines, 0.75}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutineTest, StartRunsSynchronouslyToFirstSuspension) {
    std::vector<int> steps;
    // The lambda is named because a coroutine lambda reads its captures through the closure
    // object, which is not copied into the coroutine frame. Calling a temporary lambda would leave
    // the captures dangling after the first suspension.
    auto r = [&]() -> Routine {
        steps.push_back(1);
        co_await engine::NextFrame{};
        steps.push_back(2);
    };
    engine::Coroutine c = host->StartCoroutine(r());
    EXPECT_THAT(steps, ElementsAre(1));
    EXPECT_TRUE(c.IsRunning());
    Step();
    EXPECT_THAT(steps, ElementsAre(1, 2));
    EXPECT_FALSE(c.IsRunning());
}

TEST_F(RoutineTest, ScaledWaitsFreezeWithTimeScaleZeroButRealtimeOnesDoNot) {
    bool scaled = false, real = false;
    auto s = [&]() -> Routine {
        co_await engine::WaitForSeconds{0.1};
        scaled = true;
    };
    auto r = [&]() -> Routine {
        co_await engine::WaitForSecondsRealtime{0.1};
        real = true;
    };
    host->StartCoroutine(s());
    host->StartCoroutine(r());
    // Set after both routines have started but before a frame runs, so both deadlines were taken
    // at the normal scale. Scaled time then stands still and its 0.1 s never passes, while real
    // time goes on.
    engine::Time::SetTimeScale(0);
    RunFor(1.0);
    EXPECT_FALSE(scaled);
    EXPECT_TRUE(real);
}

// A routine stopped mid-wait never resumes and its frame is destroyed, however
// it is stopped.
struct StopCase {
    const char* name;
    std::function<void(Component*, engine::Coroutine&)> stop;
};

class StoppedRoutine : public RoutineTest, public testing::WithParamInterface<StopCase> {};

// The same body runs for every way of stopping. The guard is checked straight after the stop,
// before another frame, which shows that the coroutine frame is destroyed at once. The later run
// of 1.0 s goes well past the 0.5 s deadline to show that no resume is left pending.
TEST_P(StoppedRoutine, NeverResumes) {
    bool resumed = false, destroyed = false;
    auto r = [&]() -> Routine {
        // A local declared before the wait lives in the coroutine frame across the suspension, so
        // its destructor runs only when that frame is destroyed or the body ends.
        FrameGuard guard{&destroyed};
        co_await engine::WaitForSeconds{0.5};
        resumed = true;
    };
    engine::Coroutine c = host->StartCoroutine(r());
    Step();
    // The DestroyOwner case destroys the host here, so nothing below may use it. The Coroutine
    // handle shares ownership of the routine's state and can still be asked.
    GetParam().stop(host, c);
    EXPECT_TRUE(destroyed);
    RunFor(1.0);
    EXPECT_FALSE(resumed);
    EXPECT_FALSE(c.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(
    Engine, StoppedRoutine,
    testing::Values(
        StopCase{"StopCoroutine", [](Component* h, engine::Coroutine& c) { h->StopCoroutine(c); }},
        StopCase{"StopAllCoroutines", [](Component* h, engine::Coroutine&) { h->StopAllCoroutines(); }},
        StopCase{"DeactivateObject",
                 [](Component* h, engine::Coroutine&) { h->gameObject()->SetActive(false); }},
        StopCase{"DestroyOwner",
                 [](Component* h, engine::Coroutine&) { engine::DestroyImmediate(h->gameObject()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Disabling a component differs from deactivating its object: only the latter stops routines.
// Three frames of 1/60 s give three ticks.
TEST_F(RoutineTest, DisablingTheComponentKeepsItsRoutinesRunning) {
    int ticks = 0;
    auto r = [&]() -> Routine {
        while (true) {
            co_await engine::NextFrame{};
            ++ticks;
        }
    };
    host->StartCoroutine(r());
    host->SetEnabled(false);
    RunFor(3.0 / 60.0);
    EXPECT_EQ(ticks, 3);
}

// The coroutine cannot be destroyed while its own code is running, so the stop takes effect at the
// next co_await. The first increment runs and the second does not, which leaves the count at 1.
TEST_F(RoutineTest, RoutineThatStopsItselfEndsAtItsNextSuspension) {
    int after = 0;
    bool destroyed = false;
    auto r = [&]() -> Routine {
        FrameGuard guard{&destroyed};
        co_await engine::NextFrame{};
        host->StopAllCoroutines();
        ++after;  // runs: a routine is only cut at a suspension
        co_await engine::NextFrame{};
        ++after;
    };
    host->StartCoroutine(r());
    RunFor(0.1);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(destroyed);
}

TEST_F(RoutineTest, StartingOnInactiveObjectFailsWithError) {
    host->gameObject()->SetActive(false);
    auto r = []() -> Routine { co_return; };
    EXPECT_FALSE(host->StartCoroutine(r()));
    EXPECT_THAT(logs(), testing_support::HasLogContaining("inactive"));
}

// The failing routine is started first, so its exception leaves the scheduler's pass before the
// other routine has had its turn. The good one must still get all of its three ticks.
TEST_F(RoutineTest, ExceptionIsLoggedAndEndsOnlyThatRoutine) {
    int other = 0;
    auto bad = []() -> Routine {
        co_await engine::NextFrame{};
        throw std::runtime_error("routine failed");
    };
    auto good = [&]() -> Routine {
        for (int i = 0; i < 3; ++i) {
            co_await engine::NextFrame{};
            ++other;
        }
    };
    engine::Coroutine b = host->StartCoroutine(bad());
    host->StartCoroutine(good());
    RunFor(0.1);
    EXPECT_FALSE(b.IsRunning());
    EXPECT_EQ(other, 3);
    EXPECT_THAT(logs(), testing_support::HasLogOfType(engine::LogType::Exception, "routine failed"));
}

TEST_F(RoutineTest, ChildExceptionIsRethrownInParent) {
    std::string caught;
    auto child = []() -> Routine {
        // Waiting a frame first makes the child throw while the parent is suspended on it. The
        // exception is stored in the child's promise and rethrown by the parent's await_resume,
        // inside the try block. Since the parent catches it, nothing may reach the log.
        co_await engine::NextFrame{};
        throw std::runtime_error("child failed");
    };
    auto parent = [&]() -> Routine {
        try {
            co_await child();
        } catch (const std::exception& e) {
            caught = e.what();
        }
    };
    host->StartCoroutine(parent());
    Step();
    EXPECT_EQ(caught, "child failed");
    EXPECT_THAT(logs(), testing::Not(testing_support::HasLogContaining("child failed")));
}

TEST_F(RoutineTest, TaskResumesOnMainThreadWithValueOrException) {
    std::thread::id workerId, resumeId;
    int value = 0;
    std::string error;
    auto r = [&]() -> Routine {
        value = co_await engine::Workers::Run([&] {
            workerId = std::this_thread::get_id();
            return 42;
        });
        resumeId = std::this_thread::get_id();
        try {
            co_await engine::Workers::Run([]() -> int { throw std::runtime_error("work failed"); });
        } catch (const std::exception& e) {
            error = e.what();
        }
    };
    host->StartCoroutine(r());
    // The error text is the last thing the routine writes, so once it is set, the value and both
    // thread ids are set too. ASSERT ends the test here if the wait gives up, before half-filled
    // results are compared.
    ASSERT_TRUE(RunUntilReal([&] { return !error.empty(); }));
    EXPECT_EQ(value, 42);
    EXPECT_NE(workerId, std::this_thread::get_id());
    EXPECT_EQ(resumeId, std::this_thread::get_id());
    EXPECT_EQ(error, "work failed");
}

TEST_F(RoutineTest, RoutineStoppedWhileAwaitingTaskNeverResumes) {
    engine::TaskSource<int> source;
    bool resumed = false;
    auto r = [&]() -> Routine {
        co_await source.GetTask();
        resumed = true;
    };
    engine::Coroutine c = host->StartCoroutine(r());
    host->StopCoroutine(c);
    // The task completes on another thread after the waiting frame is gone, so its completion
    // callback must not resume that frame. The join makes sure the result is set before the frames
    // that would deliver it.
    std::thread([&] { source.SetResult(1); }).join();
    RunFor(0.1);
    EXPECT_FALSE(resumed);
}

TEST_F(RoutineTest, InvokeRunsAfterDelayUnlessOwnerIsGone) {
    int calls = 0;
    host->Invoke([&] { ++calls; }, 0.5);
    Component* other = GameObject::Create("other")->AddComponent<Component>();
    // Adds 100 rather than 1, so a call that outlived its owner would show up as 101 instead of
    // being mistaken for the host's call.
    other->Invoke([&] { calls += 100; }, 0.5);
    engine::DestroyImmediate(other->gameObject());
    // Stops at 0.25 s, before the 0.5 s delay is over. The next run reaches 0.75 s, past it.
    RunFor(0.25, 0.25);
    EXPECT_EQ(calls, 0);
    RunFor(0.5, 0.25);
    EXPECT_EQ(calls, 1);
}

TEST_F(RoutineTest, InvokeRepeatingAndCancel) {
    int calls = 0;
    uint64_t id = host->InvokeRepeating([&] { ++calls; }, 0.25, 0.25);
    // First call after 0.25 s, then every 0.25 s: at 0.25, 0.5, 0.75 and 1.0, which makes four.
    RunFor(1.0, 0.25);
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(host->IsInvoking());
    host->CancelInvoke(id);
    RunFor(1.0, 0.25);
    EXPECT_EQ(calls, 4);
    EXPECT_FALSE(host->IsInvoking());
}

TEST_F(RoutineTest, DelayedCallTimerRunsOnNextTickAndCanBeCancelled) {
    int calls = 0;
    // Even with a delay of zero the call is not made inside DelayCall; the count is still 0 until
    // a frame runs. The cancelled one would add 10.
    engine::Timers::DelayCall(0, [&] { ++calls; });
    uint64_t cancelled = engine::Timers::DelayCall(0, [&] { calls += 10; });
    engine::Timers::Cancel(cancelled);
    EXPECT_EQ(calls, 0);
    Step();
    EXPECT_EQ(calls, 1);
}

// ---- temporaries in a co_await expression ---------------------------------

// Counts the lives of a predicate's capture. A capture destroyed twice (what
// g++ 12 does to an owning temporary inside a co_await expression) drives
// `live` below zero, and under ASan its heap text is freed twice.
struct CaptureTally {
    int live = 0;
};

// Every constructor adds one life and the destructor removes one. A move counts as well, because
// the moved-from object is still destroyed later: creating one gives 1, moving it into a closure
// gives 2, and destroying the source gives 1 again.
class CountedCapture {
public:
    // 64 characters are more than the small-string buffer of the common standard libraries holds,
    // so the text sits on the heap, where a double free can be detected.
    explicit CountedCapture(CaptureTally* tally) : m_tally(tally), m_text(64, 'x') { ++m_tally->live; }
    CountedCapture(const CountedCapture& o) : m_tally(o.m_tally), m_text(o.m_text) { ++m_tally->live; }
    CountedCapture(CountedCapture&& o) noexcept : m_tally(o.m_tally), m_text(std::move(o.m_text)) {
        ++m_tally->live;
    }
    CountedCapture& operator=(const CountedCapture&) = delete;
    ~CountedCapture() { --m_tally->live; }
    // Read by the predicates, so a capture that lost its text keeps the wait from ending and the
    // test fails on `done`.
    bool Intact() const { return m_text.size() == 64; }

private:
    CaptureTally* m_tally;
    std::string m_text;
};

// The forms that compile. A predicate that owns data is awaited inline only
// through a name; an awaitable built from an owning temporary is named.
Routine UntilNamedPredicate(CaptureTally* tally, const bool* go, bool* done) {
    // Passing the named lambda deduces an lvalue reference, so the awaitable is the kind that may
    // be awaited inline. It holds its own copy of the capture in a std::function; the original
    // stays in the coroutine frame.
    auto ready = [c = CountedCapture(tally), go] { return *go && c.Intact(); };
    co_await engine::WaitUntil(ready);
    *done = true;
}
Routine WhileNamedAwaitable(CaptureTally* tally, const bool* go, bool* done) {
    // Built from a temporary that owns data, so the awaitable must have a name. The condition is
    // negated because WaitWhile waits as long as it is true.
    auto wait = engine::WaitWhile([c = CountedCapture(tally), go] { return !(*go && c.Intact()); });
    co_await wait;
    *done = true;
}
Routine NestedInBlocks(CaptureTally* tally, const bool* go, bool* done) {
    for (int i = 0; i < 1; ++i) {
        if (*done == false) {
            auto wait = engine::WaitUntil([c = CountedCapture(tally), go] { return *go && c.Intact(); });
            co_await wait;
            auto ready = [c = CountedCapture(tally), go] { return *go && c.Intact(); };
            // This lambda captures only a reference, so it may be written inline. The owning
            // `ready` must outlive the wait, which it does as a local of the same block.
            co_await engine::WaitWhile([&ready] { return !ready(); });
        }
    }
    *done = true;
}
// The temporary Routine returned by the call lives in the parent's frame and owns the child's
// frame. Destroying the parent therefore destroys the child with its captures, which the
// ChildStopped case relies on.
Routine InChildRoutine(CaptureTally* tally, const bool* go, bool* done) {
    co_await NestedInBlocks(tally, go, done);
}

struct CaptureCase {
    const char* name;
    Routine (*routine)(CaptureTally*, const bool*, bool*);
    bool stop;  // stopped while waiting, else resumed
};

class CapturingPredicate : public RoutineTest, public testing::WithParamInterface<CaptureCase> {};

// Checks both ways out of a wait, resuming and stopping. The balance must be back at zero in each:
// above zero means a leaked capture, below zero one destroyed twice.
TEST_P(CapturingPredicate, EveryCaptureIsDestroyedExactlyOnce) {
    CaptureTally tally;
    bool go = false, done = false;
    engine::Coroutine c = host->StartCoroutine(GetParam().routine(&tally, &go, &done));
    Step();
    Step();
    // Only tests for more than zero, since the number of live copies depends on how often
    // std::function and the scheduler copy the predicate.
    EXPECT_GT(tally.live, 0);
    if (GetParam().stop) {
        host->StopCoroutine(c);
    } else {
        go = true;
        for (int i = 0; i < 3 && !done; ++i) Step();
    }
    EXPECT_EQ(done, !GetParam().stop);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(tally.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, CapturingPredicate,
    testing::Values(CaptureCase{"NamedPredicateResumed", UntilNamedPredicate, false},
                    CaptureCase{"NamedPredicateStopped", UntilNamedPredicate, true},
                    CaptureCase{"NamedAwaitableResumed", WhileNamedAwaitable, false},
                    CaptureCase{"NamedAwaitableStopped", WhileNamedAwaitable, true},
                    CaptureCase{"NestedResumed", NestedInBlocks, false},
                    CaptureCase{"NestedStopped", NestedInBlocks, true},
                    CaptureCase{"ChildResumed", InChildRoutine, false},
                    CaptureCase{"ChildStopped", InChildRoutine, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The dangerous form does not compile: an awaitable built from an owning
// temporary refuses to be awaited as a temporary; one built from a named or
// trivially destructible predicate awaits inline.
template <typename W>
concept AwaitsOnlyNamed = requires(W& w) { w.operator co_await(); } &&
                          !requires(W w) { std::move(w).operator co_await(); };
// Used below only inside decltype, where nothing is evaluated, so std::move does not empty it. It
// merely makes the argument deduce as an owning temporary.
auto g_owningPredicate = [s = std::string("owned")] { return s.empty(); };
using FromOwningTemporary = decltype(engine::WaitUntil(std::move(g_owningPredicate)));
using FromNamed = decltype(engine::WaitUntil(g_owningPredicate));
using FromTrivial = decltype(engine::WaitWhile([p = &g_owningPredicate] { return p == nullptr; }));
static_assert(AwaitsOnlyNamed<FromOwningTemporary>);
static_assert(AwaitsOnlyNamed<decltype(engine::WaitWhile(std::function<bool()>()))>);
// These two have no member operator co_await at all, since its constraint is not met, so the
// concept fails on its first half. They are awaited directly through await_ready and its
// companions.
static_assert(!AwaitsOnlyNamed<FromNamed> && !AwaitsOnlyNamed<FromTrivial>);
// The awaitables themselves must not be aggregates, or they would fall under the same rule about
// temporaries as their predicates.
static_assert(!std::is_aggregate_v<FromNamed> && !std::is_aggregate_v<FromOwningTemporary>);

// ---- task results ---------------------------------------------------------

// A result that counts its copies.
struct Body {
    int* copies;
    std::string bytes;
    Body(int* c, std::string b) : copies(c), bytes(std::move(b)) {}
    // The only way to copy a Body, since copy assignment is deleted, so no copy can escape the
    // count. Moves are defaulted and stay uncounted.
    Body(const Body& o) : copies(o.copies), bytes(o.bytes) { ++*copies; }
    Body(Body&&) noexcept = default;
    Body& operator=(const Body&) = delete;
    Body& operator=(Body&&) noexcept = default;
};

TEST_F(RoutineTest, AwaitingARvalueTaskMovesItsValueOut) {
    int copies = 0;
    std::vector<std::string> got;
    bool finished = false;
    auto r = [&]() -> Routine {
        // Nothing else holds this task's handle when the value is taken, so it is moved out. The
        // lambda captures only a reference and may stand inline.
        Body worked = co_await engine::Workers::Run([&copies] { return Body(&copies, "worked"); });
        got.push_back(worked.bytes);
        engine::Task<Body> named = engine::Task<Body>::FromResult(Body(&copies, "moved"));
        Body moved = co_await std::move(named);
        got.push_back(moved.bytes);
        finished = true;
    };
    host->StartCoroutine(r());
    ASSERT_TRUE(RunUntilReal([&] { return finished; }));
    EXPECT_THAT(got, ElementsAre("worked", "moved"));
    EXPECT_EQ(copies, 0);
}

TEST_F(RoutineTest, AwaitingANamedOrSharedTaskCopiesAndLeavesItReadable) {
    int copies = 0;
    engine::Task<Body> named = engine::Task<Body>::FromResult(Body(&copies, "named"));
    engine::Task<Body> shared = engine::Task<Body>::FromResult(Body(&copies, "shared"));
    // A second handle to the same result. It keeps the awaiter from moving the value out even
    // though `shared` is awaited as an rvalue.
    engine::Task<Body> otherHandle = shared;
    std::vector<std::string> got;
    auto r = [&]() -> Routine {
        Body copied = co_await named;
        got.push_back(copied.bytes);
        Body fromShared = co_await std::move(shared);
        got.push_back(fromShared.bytes);
    };
    // Both tasks are already complete, so the routine never suspends and has finished when this
    // returns; no frame is needed. One copy comes from the named task and one from the shared one,
    // two in all.
    host->StartCoroutine(r());
    EXPECT_THAT(got, ElementsAre("named", "shared"));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(named.Result().bytes, "named");
    EXPECT_EQ(otherHandle.Result().bytes, "shared");
}

TEST_F(RoutineTest, MoveOnlyResultsAreAwaitedAsRvalues) {
    // A task with a move-only result cannot be copied either, so no second handle can be left
    // looking at a value that was taken.
    static_assert(!std::is_copy_constructible_v<engine::Task<std::unique_ptr<int>>>);
    std::vector<int> got;
    auto r = [&]() -> Routine {
        std::unique_ptr<int> worked = co_await engine::Workers::Run([] { return std::make_unique<int>(7); });
        got.push_back(*worked);
        auto named = engine::Task<std::unique_ptr<int>>::FromResult(std::make_unique<int>(8));
        std::unique_ptr<int> moved = co_await std::move(named);
        got.push_back(*moved);
    };
    host->StartCoroutine(r());
    ASSERT_TRUE(RunUntilReal([&] { return got.size() == 2; }));
    EXPECT_THAT(got, ElementsAre(7, 8));
}

TEST_F(RoutineTest, ReadingATaskWhoseValueWasMovedOutIsAnError) {
    engine::TaskSource<std::string> source;
    engine::Task<std::string> task = source.GetTask();
    source.SetResult(std::string(100, 'b'));
    // Moves the value out, while the source can still hand out handles to the emptied result.
    EXPECT_EQ(task.TakeResult().size(), 100u);
    engine::Task<std::string> late = source.GetTask();
#ifndef NDEBUG
    // The threadsafe style runs the test binary again for the death test instead of only forking,
    // which matters in a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)late.Result(), "moved out");
#else
    // With NDEBUG defined the same misuse is reported as an exception, so the two kinds of build
    // need different checks.
    EXPECT_THROW((void)late.Result(), std::logic_error);
#endif
}

}  // namespace
