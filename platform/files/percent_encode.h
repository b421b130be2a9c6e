#pragma once
// Percent-encoding of URL parts.
//
// Thread rule: a pure function; safe from any thread.

#include <string>
#include <string_view>

namespace platform::files {

// "%XX" for every byte outside the unreserved characters (letters, digits,
// "-", ".", "_", "~"), so the text is one path segment or query value of a URL.
std::string PercentEncode(std::string_view text);

}  // namespace platform::files
