/*
 * Compares PercentEncode with a table covering unreserved characters, URL delimiters, multi-byte
 * UTF-8, the bytes 0x00 and 0xFF, and empty text.
 */
#include "platform/files/percent_encode.h"

#include <gtest/gtest.h>

namespace platform::files {
namespace {

TEST(PercentEncodeTest, KeepsOnlyUnreservedCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"Az09-._~", "Az09-._~"},
        {"a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f"},
        {"../x", "..%2Fx"},
        {"门店", "%E9%97%A8%E5%BA%97"},
        {std::string("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(PercentEncode(text), encoded) << text;
}

}  // namespace
}  // namespace platform::files
