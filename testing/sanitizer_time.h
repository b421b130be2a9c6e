#pragma once
// SanitizerTime: deadlines of tests that wait for an event, stretched in a
// ThreadSanitizer build, where instrumented code runs several times slower.
// Only the time allowed for an event that must come is stretched; what is
// waited for and what is checked stay the same. Other builds wait as long
// as they are told.

#include <chrono>

namespace testing_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerTimeFactor = 4;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kSanitizerTimeFactor = 4;
#else
inline constexpr int kSanitizerTimeFactor = 1;
#endif
#else
inline constexpr int kSanitizerTimeFactor = 1;
#endif

// `timeout` as this build allows it.
inline std::chrono::milliseconds SanitizerTime(std::chrono::milliseconds timeout) {
    return timeout * kSanitizerTimeFactor;
}

}  // namespace testing_support
