#pragma once
// Button: raises onClick when clicked.
//
// A click is a pointer that goes down and up over the button (pointer
// events), or Press() — what scripts and tests use to press a button by
// path. Neither does anything while the button is not interactable.
//
// Thread rule: main thread only.

#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class Button : public Selectable {
public:
    UIEvent<>& onClick() { return m_onClick; }

    // Clicks the button; false (and nothing raised) when not interactable.
    bool Press();

    void OnPointerClick(const PointerEventData& e) override;

private:
    UIEvent<> m_onClick;
};

}  // namespace engine
