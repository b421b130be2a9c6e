/*
 * Checks the codec in both directions against known pairs, on data longer than one slice, on
 * wrapped text and on malformed text. Failures are matched by a part of the message, so the
 * wording around it may change.
 */
#include "platform/files/base64.h"

#include <gtest/gtest.h>

#include <random>

namespace platform::files {
namespace {

// The lengths from 0 to 6 cover no, one and two padding characters.
TEST(Base64, StandardVectorsBothWays) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        Result<Bytes> decoded = Base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded << ": " << decoded.error();
        EXPECT_EQ(AsText(*decoded), plain);
    }
}

// Both directions need three slices; the encoder takes 3 MiB, 3 MiB, then 1 MiB + 2 bytes. The
// total is a multiple of 3, so this text carries no padding.
TEST(Base64, RoundTripsLargeBinaryAcrossSlices) {
    // Larger than the slices the encoder and decoder work in.
    Bytes data(7 * 1024 * 1024 + 2);
    // A fixed seed yields the same bytes on each run.
    std::mt19937 rng(3);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    std::string text = Base64Encode(data);
    EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
    Result<Bytes> back = Base64Decode(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_TRUE(*back == data);
}

// Of the 11 characters, 8 remain once white space is dropped, so the length check passes.
TEST(Base64, IgnoresLineBreaks) {
    Result<Bytes> decoded = Base64Decode("Zm9v\r\nYmFy\n");
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(AsText(*decoded), "foobar");
}

TEST(Base64, InvalidTextFailsWithReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v!A==", "character 0x21 at offset 4"},
        {"Zm9", "not a multiple of 4"},
        {"Zg=a", "data after padding"},
        {"Zg==Zg==", "data after padding"},
        {"Z===", "more than two padding"},
        {"Zm9v\xC3\xA9", "character 0xC3"},
        {"Zm9-", "character 0x2D"},  // the URL alphabet is not accepted
    };
    // Characters are checked before the length, which is why the six-byte text with 0xC3 reports
    // the character.
    for (const auto& [text, reason] : cases) {
        Result<Bytes> decoded = Base64Decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_NE(decoded.error().find(reason), std::string::npos) << text << ": " << decoded.error();
    }
}

}  // namespace
}  // namespace platform::files
