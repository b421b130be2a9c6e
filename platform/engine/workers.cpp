/*
 * Runs queued jobs on a fixed set of threads. Enqueue puts a job on the queue under the mutex and
 * wakes one thread; the threads take the oldest job first and run it outside the lock, so jobs can
 * overlap and can enqueue more. The pool is a function-local static whose destructor lets the
 * threads empty the queue before joining them.
 */
#include "platform/engine/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/debug.h"

namespace engine {
namespace {

class Pool {
public:
    Pool() {
        unsigned cores = std::thread::hardware_concurrency();
        // hardware_concurrency may return 0 when the count is unknown; the signed cast makes that
        // -1, which is raised to 2. Eight cores give 7.
        int count = std::max(2, static_cast<int>(cores) - 1);
        for (int i = 0; i < count; ++i) m_threads.emplace_back([this] { Loop(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex so that a thread between testing the condition and falling
            // asleep cannot miss the wake-up.
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads) t.join();
    }
    void Push(std::function<void()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_cv.notify_one();
    }
    int Count() const { return static_cast<int>(m_threads.size()); }

private:
    void Loop() {
        while (true) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty()) return;  // stopping, and nothing left to do
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            // An exception leaving a thread's function would terminate the process.
            try {
                job();
            } catch (...) {
                Debug::LogException(std::current_exception());
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;  // guarded by m_mutex
    bool m_stop = false;                       // guarded by m_mutex
    std::vector<std::thread> m_threads;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

void Workers::Enqueue(std::function<void()> job) { ThePool().Push(std::move(job)); }

int Workers::ThreadCount() { return ThePool().Count(); }

}  // namespace engine
