#pragma once
// The queue between InputSimulator (any thread) and Input (main thread).
// Internal to the input library.

#include <vector>

#include "platform/engine/input/input.h"
#include "platform/engine/math/vector2.h"

namespace engine::detail {

struct InputEvent {
    enum class Kind {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        MouseMove,
        MouseDown,
        MouseUp,
        Scroll,
        KeyDown,
        KeyUp,
        KeyPress,  // down now, up in the next frame
    };
    Kind kind = Kind::TouchDown;
    int id = 0;  // finger id, mouse button or key code
    Vector2 position;
    bool hasPosition = false;
};

void QueueInputEvent(const InputEvent& event);
size_t PendingInputEvents();
void ClearInputEvents();

}  // namespace engine::detail
