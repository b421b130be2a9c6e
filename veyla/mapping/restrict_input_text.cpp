/*
 * Sets the content type of the input field on the same object once, in Start(), from characterSet;
 * later changes to characterSet have no effect, and without a field nothing happens.
 */
#include "veyla/mapping/restrict_input_text.h"

#include "platform/engine/ui/input_field.h"

namespace veyla {

void RestrictInputText::Start() {
    auto* field = GetComponent<engine::InputField>();
    if (field == nullptr) return;
    using Type = engine::InputField::ContentType;
    switch (characterSet) {
        case CharacterSet::integer:
            field->SetContentType(Type::IntegerNumber);
            break;
        case CharacterSet::number:
            field->SetContentType(Type::DecimalNumber);
            break;
        case CharacterSet::alphanumeric:
            field->SetContentType(Type::Alphanumeric);
            break;
    }
}

}  // namespace veyla
