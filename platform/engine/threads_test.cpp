/*
 * Checks that actions posted to the main thread wait for a frame step and keep their poster's
 * order, and that worker tasks overlap in time. The test body acts as the main thread: it queues
 * work, then either calls Step() to drain the queue or blocks on the tasks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/engine/game_object.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/workers.h"
#include "testing/engine_fixture.h"

using engine::GameObject;
using engine::MainThread;
using engine::Ref;

namespace {

class ThreadsTest : public testing_support::EngineFixture {};

TEST_F(ThreadsTest, PostsFromManyThreadsRunOnTheMainThreadInOrder) {
    constexpr int kThreads = 8, kPosts = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads still run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                MainThread::Post([&, t, i] {
                    if (!MainThread::IsCurrent()) ++offMain;
                    seen[static_cast<size_t>(t)].push_back(i);
                });
            }
        });
    }
    // Joining first guarantees that all 8 * 500 = 4000 actions are queued before the single Step.
    for (auto& th : threads) th.join();
    EXPECT_TRUE(seen[0].empty());  // nothing runs before the frame drains the queue
    Step();
    EXPECT_EQ(offMain.load(), 0);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(kPosts));
        // Order is checked per posting thread only; how the threads interleave is left open.
        EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    }
}

TEST_F(ThreadsTest, ActionPostedDuringDrainRunsNextFrame) {
    int runs = 0;
    MainThread::Post([&] {
        ++runs;
        MainThread::Post([&] { ++runs; });
    });
    Step();
    EXPECT_EQ(runs, 1);
    Step();
    EXPECT_EQ(runs, 2);
}

TEST_F(ThreadsTest, PostedActionHoldingARefSkipsADestroyedTarget) {
    GameObject* go = GameObject::Create("target");
    Ref<GameObject> ref(go);
    bool touched = false;
    // The join puts the action in the queue before the target is destroyed below, so the
    // destruction falls between posting and running.
    std::thread([&, ref] {
        MainThread::Post([&, ref] {
            if (ref) touched = true;
        });
    }).join();
    engine::DestroyImmediate(go);
    EXPECT_FALSE(ref);
    Step();
    EXPECT_FALSE(touched);
}

TEST_F(ThreadsTest, WorkersRunConcurrentlyOffTheMainThread) {
    std::atomic<int> running{0}, peak{0};
    std::vector<engine::Task<int>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(engine::Workers::Run([&, i] {
            int now = ++running;
            int p = peak.load();
            // A failed exchange reloads p with the current peak, so the loop ends once this count
            // is stored or another task has recorded one at least as high.
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            // Keeps each task alive long enough for others to start; without it they could finish
            // one by one and peak would stay at 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            return i * i;
        }));
    }
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].Wait();
        EXPECT_EQ(tasks[i].Result(), static_cast<int>(i * i));
    }
    EXPECT_GE(peak.load(), 2);
}

}  // namespace
