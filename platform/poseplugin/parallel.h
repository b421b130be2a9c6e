#pragma once
// ParallelFor: cv::parallel_for_ with its hand-off made visible to
// ThreadSanitizer.
//
// OpenCV hands the chunks of a parallel loop to a thread pool that is built
// without the sanitizer, so the ordering it gives (what the caller wrote
// before the loop is seen by the chunks; what the chunks wrote is seen by
// the caller once the loop returns) is invisible to it, and every result
// read after the loop looks like a race. In a ThreadSanitizer build the two
// edges are declared: the caller releases `start` before the loop and each
// chunk acquires it; each chunk releases `done` as it ends and the caller
// acquires it after the loop. The chunks are not ordered among themselves,
// so a race between two chunks is still reported. Other builds call
// cv::parallel_for_ as it is.

#include <opencv2/core/utility.hpp>

#if defined(__SANITIZE_THREAD__)
#define ORVEL_POSEPLUGIN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_POSEPLUGIN_TSAN 1
#endif
#endif

#ifdef ORVEL_POSEPLUGIN_TSAN
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace platform::poseplugin {

template <typename Body>
void ParallelFor(const cv::Range& range, const Body& body, double stripes = -1.0) {
#ifdef ORVEL_POSEPLUGIN_TSAN
    char start = 0, done = 0;
    __tsan_release(&start);
    cv::parallel_for_(
        range,
        [&](const cv::Range& r) {
            __tsan_acquire(&start);
            body(r);
            __tsan_release(&done);
        },
        stripes);
    __tsan_acquire(&done);
#else
    cv::parallel_for_(range, body, stripes);
#endif
}

}  // namespace platform::poseplugin
