/*
 * Makes a channel token from secret, channel and uid, and checks a given token by making it afresh
 * and comparing.
 */
#include "platform/rtc/channel_token.h"

#include <openssl/crypto.h>

#include "platform/files/digest.h"

namespace platform::rtc {

std::string MakeChannelToken(std::string_view secret, std::string_view channel, uint32_t uid) {
    std::string text;
    // 11 is the colon plus the 10 digits of 4294967295, the largest uid.
    text.reserve(channel.size() + 11);
    text.append(channel).append(":").append(std::to_string(uid));
    return files::HmacSha256Hex(files::AsBytes(secret), files::AsBytes(text), files::HexCase::Lower);
}

bool ChannelTokenMatches(std::string_view secret, std::string_view channel, uint32_t uid, std::string_view token) {
    const std::string expected = MakeChannelToken(secret, channel, uid);
    // Must come first: CRYPTO_memcmp reads expected.size() bytes from both sides.
    if (token.size() != expected.size()) return false;
    return CRYPTO_memcmp(expected.data(), token.data(), expected.size()) == 0;
}

}  // namespace platform::rtc
