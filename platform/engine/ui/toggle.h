#pragma once
// Toggle: an on/off switch.
//
// SetIsOn changes the state and raises onValueChanged(isOn) when it changed;
// SetIsOnWithoutNotify changes it silently. A click (pointer events) or
// Press() flips it, while interactable. In a ToggleGroup (toggle_group.h)
// turning it on turns the others off, and the group may refuse to let the
// last one go off. The optional `graphic` (a check mark) is shown exactly
// while the toggle is on.
//
// Thread rule: main thread only.

#include "platform/engine/object.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class Graphic;
class ToggleGroup;

class Toggle : public Selectable {
public:
    ~Toggle() override;

    bool isOn() const { return m_isOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    UIEvent<bool>& onValueChanged() { return m_onValueChanged; }

    ToggleGroup* group() const { return m_group.get(); }
    void SetGroup(ToggleGroup* group);
    Graphic* graphic() const { return m_graphic.get(); }
    void SetGraphic(Graphic* graphic);

    // Flips the toggle as a click would; false when not interactable.
    bool Press();

    void OnPointerClick(const PointerEventData& e) override;
    void OnDestroy() override;

private:
    friend class ToggleGroup;
    void Set(bool on, bool sendCallback);
    void ShowGraphic();

    bool m_isOn = false;
    Ref<ToggleGroup> m_group;
    Ref<Graphic> m_graphic;
    UIEvent<bool> m_onValueChanged;
};

}  // namespace engine
