#pragma once
// Dropdown: a choice among a list of options.
//
// value is the index of the chosen option, kept within the options (0 when
// there are none); SetValue raises onValueChanged(index) when it changed,
// SetValueWithoutNotify does not. The optional captionText shows the chosen
// option's text (RefreshShownValue; done by every change of value or options).
//
// Show() (also a click on the dropdown while interactable) opens the list: a
// child object "Dropdown List" below the dropdown, drawn above its canvas,
// with one row "Item <i>: <text>" per option (a toggle that is on for the
// chosen one, with a label "Item Label") and, behind it, a "Blocker" that
// covers the canvas. Clicking a row chooses that option and closes the list;
// clicking the blocker closes it; so does Hide().
//
// Thread rule: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class GameObject;
class Sprite;
class Text;

class Dropdown : public Selectable {
public:
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };

    ~Dropdown() override;

    const std::vector<OptionData>& options() const { return m_options; }
    void SetOptions(std::vector<OptionData> options);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& options);
    void ClearOptions();

    int value() const { return m_value; }
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    UIEvent<int>& onValueChanged() { return m_onValueChanged; }

    Text* captionText() const { return m_captionText.get(); }
    void SetCaptionText(Text* text);
    void RefreshShownValue();

    bool isExpanded() const { return static_cast<bool>(m_list); }
    void Show();
    void Hide();

    void OnPointerClick(const PointerEventData& e) override;
    void OnDisable() override;

private:
    void Set(int index, bool sendCallback);
    int ClampIndex(int index) const;

    std::vector<OptionData> m_options;
    int m_value = 0;
    Ref<Text> m_captionText;
    Ref<GameObject> m_list;
    Ref<GameObject> m_blocker;
    UIEvent<int> m_onValueChanged;
};

}  // namespace engine
