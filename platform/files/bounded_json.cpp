/*
 * Makes one pass over the raw bytes with a depth counter and two string flags, so memory use stays
 * constant however deep the text nests.
 */
#include "platform/files/bounded_json.h"

namespace platform::files {

Status CheckJsonBounds(std::string_view text, const JsonLimits& limits) {
    if (text.size() > limits.maxBytes) {
        return Fail("JSON text of " + std::to_string(text.size()) + " bytes is over the limit of " +
                    std::to_string(limits.maxBytes));
    }
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // The byte after a backslash is skipped, so an escaped quote does not end the string
            // and a doubled backslash escapes nothing further.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth rises before the comparison: with maxDepth 64, the 64th open bracket passes
            // and the 65th fails.
            if (++depth > limits.maxDepth) {
                return Fail("JSON nested deeper than " + std::to_string(limits.maxDepth) +
                            " levels");
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return Ok();
}

}  // namespace platform::files
