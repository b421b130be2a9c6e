#pragma once
// Process-wide state that must start clean in every test registers a reset
// here. Engine::Reset calls ResetAll after the scenes are gone.
//
// Thread rule: Register is safe during static initialisation and from the main
// thread; ResetAll runs on the main thread.

#include <functional>
#include <string>

namespace engine {

class Statics {
public:
    // Returns true so it can initialise a namespace-scope constant.
    static bool Register(std::string name, std::function<void()> reset);
    // Runs every reset, in registration order.
    static void ResetAll();
};

}  // namespace engine
