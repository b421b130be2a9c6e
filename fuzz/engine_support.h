#pragma once
// A quiet engine on a manual clock for fuzz targets that build objects:
// no log sinks (ORVEL_FUZZ_LOG=1 keeps the stderr sink, to see what an input
// does), and everything destroyed between inputs.
#include <cstdlib>
#include <memory>

#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/time.h"

namespace fuzz_support {

inline void QuietEngine() {
    static bool ready = [] {
        engine::Engine::Get().SetClock(std::make_unique<engine::ManualClock>());
        if (std::getenv("ORVEL_FUZZ_LOG") == nullptr) engine::Debug::RemoveAllSinks();
        return true;
    }();
    (void)ready;
    engine::Engine::Get().Reset();
}

}  // namespace fuzz_support
