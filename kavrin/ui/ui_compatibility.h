#pragma once
// UICompatibility: switches the touch-gesture recognizer's UI compatibility
// mode (whether gestures over UI elements are reported), for a toggle or a
// button to call.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"

namespace kavrin {

class UICompatibility : public engine::Component {
public:
    void SetCompatibility(bool on);
};

}  // namespace kavrin
