#pragma once
// The one way outside JSON enters the system: a size and nesting bound is
// checked on the raw text before any tree is built.
//
// A parsed tree is copied, dumped and destroyed recursively, so a small
// message nested tens of thousands deep would exhaust a thread's stack long
// after parsing succeeded. The bound is checked by an iterative scan of the
// text, so an over-deep or over-long document is refused before nlohmann
// builds anything.
//
//     auto doc = platform::files::ParseJson(payload, {.maxBytes = 64 * 1024});
//     if (!doc) return Log("bad request: " + doc.error());
//
// Thread rule: pure functions; safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace platform::files {

struct JsonLimits {
    // Longest accepted text in bytes.
    std::size_t maxBytes = 1024 * 1024;
    // Deepest accepted nesting of arrays and objects (a flat object is 1).
    int maxDepth = 64;
};

// Checks the text against the limits without parsing it.
Status CheckJsonBounds(std::string_view text, const JsonLimits& limits);

// Parses text from outside into J (nlohmann::json or nlohmann::ordered_json).
// Fails with a one-line reason when the text breaks a limit or is not JSON.
template <class J = nlohmann::json>
Result<J> ParseJson(std::string_view text, const JsonLimits& limits = {}) {
    if (auto bounds = CheckJsonBounds(text, limits); !bounds) return Fail(bounds.error());
    try {
        return J::parse(text.begin(), text.end());
    } catch (const typename J::exception& e) {
        return Fail(e.what());
    }
}

}  // namespace platform::files
