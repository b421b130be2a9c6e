/*
 * Fills 16 bytes from a per-thread Mersenne Twister, stamps the version and variant bits over
 * them, and prints them as hex digits with dashes.
 */
#include "kavrin/core/guid.h"

#include <array>
#include <cstdint>
#include <random>

namespace kavrin {

std::string NewGuid() {
    // The initialiser runs once per thread, at that thread's first call.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    std::array<std::uint8_t, 16> bytes;
    for (int i = 0; i < 16; i += 8) {
        std::uint64_t word = generator();
        for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    // Only the high four bits change: 0xA7 becomes 0x47.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace kavrin
