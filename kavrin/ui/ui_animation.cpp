#include "kavrin/ui/ui_animation.h"

namespace kavrin {

void UIAnimation::RaiseStart() {
    // A copy: the callback may set the next one, or take this object down.
    auto callback = m_onStart;
    if (callback) callback();
}

void UIAnimation::RaiseEnd() {
    auto callback = m_onEnd;
    if (callback) callback();
}

}  // namespace kavrin
