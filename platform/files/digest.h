#pragma once
// Message digests (SHA-256, MD5) and HMAC-SHA-256 from the system's
// cryptography library, with hexadecimal text in either case.
//
// Downloaded packages and maps are checked by comparing a SHA-256 digest
// written as hexadecimal; whoever compares decides the case, so every hex
// function takes it explicitly.
//
// Thread rule: the free functions are safe from any thread. A Digest object
// belongs to one thread at a time.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace platform::files {

enum class HexCase { Upper, Lower };
enum class DigestAlgorithm { Sha256, Md5 };

// Size of the digest in bytes (32 for SHA-256, 16 for MD5).
std::size_t DigestSize(DigestAlgorithm algorithm);

std::string ToHex(ByteView bytes, HexCase hexCase);

// A digest computed over data that arrives in pieces (a file read in chunks,
// a download as it streams). Move-only.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Update(ByteView bytes);
    void Update(std::string_view text) { Update(AsBytes(text)); }

    // Returns the digest of everything given since construction or the last
    // Finish, and starts over.
    Bytes Finish();
    std::string FinishHex(HexCase hexCase) { return ToHex(Finish(), hexCase); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

Bytes Sha256(ByteView bytes);
std::string Sha256Hex(ByteView bytes, HexCase hexCase);
inline std::string Sha256Hex(std::string_view text, HexCase hexCase) { return Sha256Hex(AsBytes(text), hexCase); }

Bytes Md5(ByteView bytes);
std::string Md5Hex(ByteView bytes, HexCase hexCase);
inline std::string Md5Hex(std::string_view text, HexCase hexCase) { return Md5Hex(AsBytes(text), hexCase); }

// Digest of a whole file, read in chunks; fails with the path and the reason
// when the file cannot be read.
Result<std::string> FileDigestHex(const std::filesystem::path& path, DigestAlgorithm algorithm, HexCase hexCase);

// HMAC-SHA-256 of `data` under `key` (any length; long keys are hashed as the
// algorithm prescribes). Returns the 32-byte tag.
Bytes HmacSha256(ByteView key, ByteView data);
std::string HmacSha256Hex(ByteView key, ByteView data, HexCase hexCase);

}  // namespace platform::files
