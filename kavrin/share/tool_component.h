#pragma once
// ToolComponent: a placed mark model that reacts to input.
//
// The controllers hand it a drag that starts on it (a physics ray from the
// main camera hits its collider) and a tap on it, instead of drawing. The drag
// operations do nothing here; a tap starts the model's animation by enabling
// the first AnimationPlayer among the object's children.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/input/gesture.h"

namespace kavrin {

class ToolComponent : public engine::Component {
public:
    virtual void On_SwipeStart(const engine::Gesture& gesture);
    virtual void On_Swipe(const engine::Gesture& gesture);
    virtual void On_SwipeEnd(const engine::Gesture& gesture);
    virtual void On_Tap();
};

}  // namespace kavrin
