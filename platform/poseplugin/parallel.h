#pragma once
// ParallelFor: cv::parallel_for_ with its hand-off made visible to
// ThreadSanitizer.
//
// OpenCV hands the chunks of a parallel loop to a thread pool that is built
// without the sanitizer, so the ordering it gives (what the caller wrote
// before the loop is seen by the chunks; what the chunks wrote is seen by
// the caller once the loop returns) is invisible to it, and every result
// read after the loop looks like a race. In a ThreadSanitizer build the two
// edges are declared: the caller releases `start` once the loop body is
// made and before the loop, and each chunk acquires it before it touches
// anything; each chunk releases `done` as it ends and the caller acquires
// it after the loop. The chunks are not ordered among themselves, so a race
// between two chunks is still reported. Other builds call cv::parallel_for_
// as it is.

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

#ifdef ORVEL_POSEPLUGIN_TSAN
namespace detail {

// The loop body OpenCV calls, made whole before the hand-off: a chunk reads
// none of it before it has acquired `start`.
template <typename Body>
class AnnotatedBody final : public cv::ParallelLoopBody {
public:
    explicit AnnotatedBody(const Body& body) : m_body(body) {}
    void operator()(const cv::Range& range) const override {
        __tsan_acquire(&start);
        m_body(range);
        __tsan_release(&done);
    }
    mutable char start = 0;
    mutable char done = 0;

private:
    const Body& m_body;
};

}  // namespace detail
#endif

template <typename Body>
void ParallelFor(const cv::Range& range, const Body& body, double stripes = -1.0) {
#ifdef ORVEL_POSEPLUGIN_TSAN
    detail::AnnotatedBody<Body> annotated(body);
    __tsan_release(&annotated.start);
    cv::parallel_for_(range, annotated, stripes);
    __tsan_acquire(&annotated.done);
#else
    cv::parallel_for_(range, body, stripes);
#endif
}

}  // namespace platform::poseplugin
