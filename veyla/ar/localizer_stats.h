#pragma once
// LocalizerStats: the attempt and success counters of a localizer.
// A plain value; main thread only, as the localizer that owns it.

#include <cstdint>

namespace veyla {

struct LocalizerStats {
    std::int32_t localizationAttemptCount = 0;
    std::int32_t localizationSuccessCount = 0;
};

}  // namespace veyla
