/*
 * Converts between bytes and Base64 text by feeding slices to OpenSSL's EVP block functions.
 * Encoding sizes the output up front and appends slice after slice. Decoding first validates the
 * text into a copy without white space, counting the padding, and only then decodes, because the
 * final length depends on that count.
 */
#include "platform/files/base64.h"

#include <algorithm>
#include <cstdio>

#include <openssl/evp.h>

namespace platform::files {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The cast stops a negative char from being sign-extended: byte 0xC3 prints as 0xC3, not
// 0xFFFFFFC3.
std::string DescribeChar(char c) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned char>(c));
    return buffer;
}

// The crypto library takes int lengths; work in slices well below that, a
// multiple of 3 bytes in and of 4 characters out so slices join seamlessly.
constexpr std::size_t kEncodeSlice = 3 * (1 << 20);
constexpr std::size_t kDecodeSlice = 4 * (1 << 20);

}  // namespace

std::string Base64Encode(ByteView bytes) {
    std::string out;
    // Four characters for each started group of 3 bytes, plus one for the zero byte
    // EVP_EncodeBlock appends: 5 bytes need 2 * 4 + 1 = 9.
    out.resize((bytes.size() + 2) / 3 * 4 + 1);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kEncodeSlice) {
        std::size_t n = std::min(kEncodeSlice, bytes.size() - offset);
        // The returned length leaves out the terminating zero, so the next slice overwrites it and
        // the resize below drops the last one.
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                                            bytes.data() + offset, static_cast<int>(n)));
    }
    out.resize(written);
    return out;
}

Result<Bytes> Base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (IsSpace(c)) continue;
        // After the first "=", only white space and more "=" may follow: "Zg=a" fails at offset 3.
        // Offsets refer to the text as given, white space included.
        if (c == '=') {
            ++padding;
        } else if (!IsAlphabet(c)) {
            return Fail("invalid Base64: character " + DescribeChar(c) + " at offset " + std::to_string(i));
        } else if (padding > 0) {
            return Fail("invalid Base64: data after padding at offset " + std::to_string(i));
        }
        clean.push_back(c);
    }
    if (clean.size() % 4 != 0) {
        return Fail("invalid Base64: length " + std::to_string(clean.size()) + " is not a multiple of 4");
    }
    // The length check does not catch this: "Z===" has four characters.
    if (padding > 2) return Fail("invalid Base64: more than two padding characters");

    // Padding is included at first: "Zg==" takes 3 bytes here and ends with 3 - 2 = 1. Padding
    // implies at least one full group, so that subtraction cannot go below zero.
    Bytes out(clean.size() / 4 * 3);
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < clean.size(); offset += kDecodeSlice) {
        std::size_t n = std::min(kDecodeSlice, clean.size() - offset);
        int got = EVP_DecodeBlock(out.data() + written, reinterpret_cast<const unsigned char*>(clean.data() + offset),
                                  static_cast<int>(n));
        if (got < 0) return Fail("invalid Base64 text");
        written += static_cast<std::size_t>(got);
    }
    // The block decoder counts padding as zero bytes.
    out.resize(written - padding);
    return out;
}

}  // namespace platform::files
