#pragma once
// CryptoUtil: hex digests of byte strings, two lower-case hex digits per
// byte (a byte of 5 is "05"): 64 characters for SHA-256, 32 for MD5.
// Stateless; safe from any thread.

#include <cstdint>
#include <span>
#include <string>

namespace veyla {

class CryptoUtil {
  public:
    static std::string SHA256(std::span<const std::uint8_t> bytes);
    static std::string MD5(std::span<const std::uint8_t> bytes);
};

}  // namespace veyla
