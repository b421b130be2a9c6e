#pragma once
// SanitizerTime: deadlines of tests that wait for an event, stretched in a
// sanitizer build, where instrumented code runs several times slower (the
// clang address-sanitizer build also carries the fuzzers' coverage
// instrumentation).
// Only the time allowed for an event that must come is stretched; what is
// waited for and what is checked stay the same. Other builds wait as long
// as they are told.

#include <chrono>

namespace testing_support {

#if defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerTimeFactor = 4;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerTimeFactor = 3;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr int kSanitizerTimeFactor = 4;
#elif __has_feature(address_sanitizer)
inline constexpr int kSanitizerTimeFactor = 3;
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
