#pragma once
// MapperStats: the counters the mapping tool shows — jobs in its queue,
// images in the service's workspace, and the outcomes of the localization
// tests since the last map load or unload. A plain value.

#include <cstdint>

namespace veyla {

struct MapperStats {
    std::int32_t queueLen = 0;
    std::int32_t imageCount = 0;
    std::int32_t locFail = 0;
    std::int32_t locSucc = 0;
};

}  // namespace veyla
