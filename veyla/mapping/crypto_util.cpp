/*
 * Forwards both digests to the platform's file helpers, fixing the letter case so that results can
 * be compared as plain strings.
 */
#include "veyla/mapping/crypto_util.h"

#include "platform/files/digest.h"

namespace veyla {

using platform::files::HexCase;

std::string CryptoUtil::SHA256(std::span<const std::uint8_t> bytes) {
    return platform::files::Sha256Hex(bytes, HexCase::Lower);
}

std::string CryptoUtil::MD5(std::span<const std::uint8_t> bytes) {
    return platform::files::Md5Hex(bytes, HexCase::Lower);
}

}  // namespace veyla
