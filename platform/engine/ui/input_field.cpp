/*
 * Keeps an edited UTF-8 string that is filtered on entry, shown through an optional text and
 * placeholder, and reported to listeners. Text set or typed runs through Validate and then Apply,
 * which stores it, refreshes the display and raises the change event. Focus and the event system's
 * selection are kept in step: each side can start or end the other, and m_focused stops the calls
 * from going round in circles.
 */
#include "platform/engine/ui/input_field.h"

#include <cstring>

#include "platform/engine/game_object.h"
#include "platform/engine/input/input.h"
#include "platform/engine/ui/event_system.h"
#include "platform/engine/ui/graphic.h"
#include "platform/engine/ui/text.h"

namespace engine {
namespace {

// Byte length of the UTF-8 sequence starting at text[i] (1 for a malformed byte).
size_t CodePointLength(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A sequence that is
    // cut short or has a wrong continuation byte counts as one byte, so a caller stepping by the
    // result always moves on.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) return 1;
    for (size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Builds the accepted text from left to right; a refused character is skipped and the rest is
// still read. Rules about position look at the output so far, not the input: for an integer "a-5"
// becomes "-5", while "5-3" becomes "53".
std::string InputField::Validate(std::string_view text) const {
    std::string out;
    size_t count = 0;
    bool hasPoint = false;
    for (size_t i = 0; i < text.size();) {
        const size_t len = CodePointLength(text, i);
        const std::string_view cp = text.substr(i, len);
        i += len;
        // Only accepted characters count towards the limit: an integer field limited to 3 turns
        // "12a3" into "123".
        if (m_characterLimit > 0 && count >= static_cast<size_t>(m_characterLimit)) break;
        const char c = cp.size() == 1 ? cp[0] : '\0';
        // True for any single byte, including a malformed one above 0x7F. The restricted types
        // refuse such a byte through their range checks; the unrestricted ones keep it.
        const bool ascii = cp.size() == 1;
        if (m_lineType == LineType::SingleLine && ascii && (c == '\n' || c == '\r')) continue;
        bool ok = true;
        switch (m_contentType) {
            case ContentType::IntegerNumber:
                ok = ascii && (IsDigit(c) || (c == '-' && out.empty()));
                break;
            case ContentType::Pin:
                ok = ascii && IsDigit(c);
                break;
            case ContentType::DecimalNumber:
                ok = ascii && (IsDigit(c) || (c == '-' && out.empty()) || (c == '.' && !hasPoint));
                // Remembers the first point so later ones are dropped: "1.2.3" becomes "1.23".
                if (ok && c == '.') hasPoint = true;
                break;
            case ContentType::Alphanumeric:
                ok = ascii && (IsDigit(c) || IsAsciiLetter(c));
                break;
            case ContentType::EmailAddress:
                // strchr also finds the terminating zero of its string, so without the '\0' test a
                // zero byte would be accepted.
                ok = ascii && (IsDigit(c) || IsAsciiLetter(c) ||
                               (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~.@", c) != nullptr));
                break;
            default:
                break;
        }
        if (!ok) continue;
        out.append(cp);
        ++count;
    }
    return out;
}

void InputField::Apply(std::string text, bool sendCallback) {
    const bool changed = text != m_text;
    m_text = std::move(text);
    // Runs even when the text is unchanged, because the masking may have changed with the content
    // type. It comes before the event so listeners find the display already up to date.
    Show();
    if (changed && sendCallback) m_onValueChanged.Invoke(m_text);
}

void InputField::SetText(std::string_view text) { Apply(Validate(text), true); }
void InputField::SetTextWithoutNotify(std::string_view text) { Apply(Validate(text), false); }

void InputField::SetCharacterLimit(int limit) {
    m_characterLimit = limit < 0 ? 0 : limit;
    Apply(Validate(m_text), true);
}

void InputField::SetContentType(ContentType type) {
    m_contentType = type;
    Apply(Validate(m_text), true);
}

void InputField::SetTextComponent(Text* text) {
    m_textComponent = Ref<Text>(text);
    Show();
}

void InputField::SetPlaceholder(Graphic* graphic) {
    m_placeholder = Ref<Graphic>(graphic);
    Show();
}

void InputField::Show() {
    if (Text* t = m_textComponent.get()) {
        const bool masked = m_contentType == ContentType::Password || m_contentType == ContentType::Pin;
        // One star per code point, not per byte, so "é" shows a single star.
        t->SetText(masked ? std::string(Text::CodePointCount(m_text), '*') : m_text);
    }
    if (Graphic* p = m_placeholder.get()) p->SetEnabled(m_text.empty());
}

void InputField::ActivateInputField() {
    if (!IsInteractable() || m_focused) return;
    // Set before selecting: the selection can call OnSelect, which comes back here and must find
    // the field already focused.
    m_focused = true;
    EventSystem::SetSelectedGameObject(gameObject());
}

void InputField::DeactivateInputField() {
    if (!m_focused) return;
    // Cleared first, so that an OnDeselect caused by the lines below, or a listener calling this
    // again, returns early and onEndEdit is raised once per edit.
    m_focused = false;
    m_onEndEdit.Invoke(m_text);
    // Another object may hold the selection by now; it must keep it.
    if (EventSystem::currentSelectedGameObject() == gameObject()) {
        EventSystem::SetSelectedGameObject(nullptr);
    }
}

void InputField::Type(std::string_view typed) {
    if (!m_focused) return;
    std::string next = m_text;
    next.append(typed);
    // The whole text is checked, not just the new part, because the limit, the minus sign and the
    // decimal point depend on what is already there.
    Apply(Validate(next), true);
}

void InputField::Backspace() {
    if (!m_focused || m_text.empty()) return;
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a multi-byte character
    // goes as a whole.
    size_t i = m_text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(m_text[i]) & 0xC0) == 0x80) --i;
    Apply(m_text.substr(0, i), true);
}

void InputField::Submit() { DeactivateInputField(); }

void InputField::OnPointerClick(const PointerEventData&) { ActivateInputField(); }
void InputField::OnSelect() { ActivateInputField(); }
void InputField::OnDeselect() { DeactivateInputField(); }

void InputField::OnDisable() {
    Selectable::OnDisable();
    DeactivateInputField();
}

void InputField::LateUpdate() {
    Selectable::LateUpdate();
    if (!m_focused) return;
    if (Input::GetKeyDown(KeyCode::Backspace)) Backspace();
    // A listener called by Backspace may have ended the edit; Submit then does nothing.
    if (m_lineType == LineType::SingleLine && Input::GetKeyDown(KeyCode::Return)) Submit();
}

}  // namespace engine
