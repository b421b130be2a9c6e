// Map files from outside (downloaded from the localization service, decoded
// from Base64): loaded through the native library's entry point, their
// points read, and freed; and parsed and validated by the map reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/pose_plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    std::string error;
    const auto parsed = platform::poseplugin::ParseMap(std::span<const std::uint8_t>(data, size), &error);
    if (parsed) {
        if (!platform::poseplugin::ValidateMap(*parsed)) std::abort();
        // What parses serialises to bytes that parse again.
        const std::vector<std::uint8_t> again = platform::poseplugin::SerializeMap(*parsed);
        if (!platform::poseplugin::ParseMap(again)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }

    const std::int32_t handle = icvLoadMap(data, static_cast<std::int32_t>(size));
    // What the reader accepts loads, and nothing else does.
    if (size > 0 && (handle >= 0) != parsed.has_value()) std::abort();
    if (handle >= 0) {
        std::vector<float> points(3 * 64);
        (void)icvPointsGet(handle, points.data(), 64);
        double mapToEcef[13];
        (void)icvMapToEcefGet(mapToEcef, handle);
        if (icvFreeMap(handle) != 1) std::abort();
    }
    return 0;
}
