// The simulated handset's files, as a run reads them: world descriptions,
// trajectories, handset set-ups and map capture paths. The first byte picks
// the kind; the rest is the file's text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/sim/handset_config.h"
#include "platform/sim/map_capture.h"
#include "platform/sim/trajectory.h"
#include "platform/sim/world.h"

namespace sim = platform::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
        case 0:
            (void)sim::World::Parse(text);
            break;
        case 1:
            if (auto trajectory = sim::Trajectory::Parse(text)) {
                const double start = trajectory->startTime();
                const double length = trajectory->duration();
                for (int i = -1; i <= 9; ++i) (void)trajectory->PoseAt(start + length * i / 8.0);
            }
            break;
        case 2:
            (void)sim::HandsetSetup::Parse(text, "/nonexistent/fuzz");
            break;
        case 3:
            (void)sim::CapturePath::Parse(text);
            break;
    }
    return 0;
}
