#include "platform/engine/ui/text.h"

namespace engine {

size_t Text::CodePointCount(std::string_view text) {
    size_t count = 0;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > text.size()) len = 1;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        i += len;
        ++count;
    }
    return count;
}

float Text::preferredWidth() const {
    return static_cast<float>(m_fontSize) * static_cast<float>(CodePointCount(m_text));
}

float Text::preferredHeight() const { return static_cast<float>(m_fontSize); }

void Text::CollectQuads(std::vector<Quad>&) const {}

}  // namespace engine
