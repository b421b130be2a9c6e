#pragma once
// RestrictInputText: limits its input field to one kind of character, set
// on the first frame: integer numbers, decimal numbers, or letters and
// digits. Thread rule: main thread only.

#include "platform/engine/component.h"

namespace veyla {

class RestrictInputText : public engine::Component {
  public:
    enum class CharacterSet { alphanumeric = 0, number = 1, integer = 2 };
    CharacterSet characterSet = CharacterSet::alphanumeric;

    void Start() override;
};

}  // namespace veyla
