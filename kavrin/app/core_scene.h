#pragma once
// The collaboration scene "CoreScene" and the templates it uses.
//
// RegisterCoreScene registers the scene builder: the start-up component
// (Root) with its top canvas, the meeting state (ChannelManager), the banner
// manager and the state tracer, plus the script runner when a script is given.
//
// Thread rule: main thread only.

#include <vector>

#include "platform/android/script_runner.h"

namespace kavrin {

inline constexpr const char* kCoreScene = "CoreScene";

void RegisterCoreScene(std::vector<platform::android::ScriptAction> script);

}  // namespace kavrin
