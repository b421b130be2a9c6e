#pragma once
// InputField: an editable line (or lines) of text.
//
// Every text that reaches the field — SetText, typing (Type, what a keyboard
// would enter while the field has focus) — is checked character by character
// against contentType and cut to characterLimit (code points; 0 = no
// limit); single-line fields drop line breaks. So an integer field given
// "abc" holds "". onValueChanged(text) follows every change, SetTextWithoutNotify
// changes silently.
//
// Content types: Standard, Autocorrected, Name, Password (any character);
// IntegerNumber and Pin (digits, a minus sign in front for IntegerNumber);
// DecimalNumber (digits, one decimal point, a minus sign in front);
// Alphanumeric (ASCII letters and digits); EmailAddress (ASCII letters,
// digits and !#$%&'*+-/=?^_`{|}~.@).
//
// Focus: a click (pointer events) or ActivateInputField gives the field
// focus; DeactivateInputField, Submit (the Return key of a single-line
// field), or selecting something else takes it and raises onEndEdit(text).
// While focused, the Backspace key removes the last character.
// Typing into a field without focus does nothing. The optional textComponent
// shows the text (masked with '*' for Password and Pin) and the optional
// placeholder is shown exactly while the text is empty.
//
// Thread rule: main thread only.

#include <string>
#include <string_view>

#include "platform/engine/object.h"
#include "platform/engine/ui/selectable.h"
#include "platform/engine/ui/ui_event.h"

namespace engine {

class Graphic;
class Text;

class InputField : public Selectable {
public:
    enum class ContentType {
        Standard = 0,
        Autocorrected = 1,
        IntegerNumber = 2,
        DecimalNumber = 3,
        Alphanumeric = 4,
        Name = 5,
        EmailAddress = 6,
        Password = 7,
        Pin = 8,
    };
    enum class LineType { SingleLine = 0, MultiLine = 1 };

    const std::string& text() const { return m_text; }
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);
    UIEvent<const std::string&>& onValueChanged() { return m_onValueChanged; }
    UIEvent<const std::string&>& onEndEdit() { return m_onEndEdit; }

    int characterLimit() const { return m_characterLimit; }
    // Cuts the current text when it is longer. Negative limits are taken as 0.
    void SetCharacterLimit(int limit);
    ContentType contentType() const { return m_contentType; }
    // Re-checks the current text against the new type.
    void SetContentType(ContentType type);
    LineType lineType() const { return m_lineType; }
    void SetLineType(LineType type) { m_lineType = type; }

    Text* textComponent() const { return m_textComponent.get(); }
    void SetTextComponent(Text* text);
    Graphic* placeholder() const { return m_placeholder.get(); }
    void SetPlaceholder(Graphic* graphic);

    bool isFocused() const { return m_focused; }
    void ActivateInputField();
    void DeactivateInputField();
    // Enters `typed` at the end of the text as a keyboard would (focus needed).
    void Type(std::string_view typed);
    // Removes the last character (focus needed).
    void Backspace();
    // Ends the edit (onEndEdit) as the Return key does.
    void Submit();

    // What the text is after checking `text` against the settings.
    std::string Validate(std::string_view text) const;

    void OnPointerClick(const PointerEventData& e) override;
    void OnSelect() override;
    void OnDeselect() override;
    void OnDisable() override;
    // Backspace and Return keys while focused.
    void LateUpdate() override;

private:
    void Apply(std::string text, bool sendCallback);
    void Show();

    std::string m_text;
    int m_characterLimit = 0;
    ContentType m_contentType = ContentType::Standard;
    LineType m_lineType = LineType::SingleLine;
    bool m_focused = false;
    Ref<Text> m_textComponent;
    Ref<Graphic> m_placeholder;
    UIEvent<const std::string&> m_onValueChanged;
    UIEvent<const std::string&> m_onEndEdit;
};

}  // namespace engine
