/*
 * Forwards one flag to the gesture recognizer's static setting, keeping no copy.
 */
#include "kavrin/ui/ui_compatibility.h"

#include "platform/engine/input/gesture_recognizer.h"

namespace kavrin {

void UICompatibility::SetCompatibility(bool on) { engine::GestureRecognizer::SetUICompatibility(on); }

}  // namespace kavrin
