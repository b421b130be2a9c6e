/*
 * Computes digests and HMAC tags through OpenSSL. The one-shot functions hash a whole buffer in a
 * single call, while Digest keeps a context between updates, which is how FileDigestHex hashes a
 * file chunk by chunk. Both routes and the HMAC take their algorithm from one cached lookup, and
 * each result is written to a buffer of the largest digest size, then cut to the length the
 * library reports. Library failures are thrown as exceptions; file errors come back as a failed
 * Result.
 */
#include "platform/files/digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::files {

namespace {

// The static pointers are set on the first call, which C++ makes thread-safe, and are kept until
// the process ends. A failed fetch is kept too, so every later call for that algorithm throws
// again.
const EVP_MD* Algorithm(DigestAlgorithm algorithm) {
    // Fetched once: an explicit fetch avoids the per-init implicit lookup.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    const EVP_MD* md = algorithm == DigestAlgorithm::Sha256 ? sha256 : md5;
    if (md == nullptr) throw std::runtime_error("digest algorithm unavailable in the crypto library");
    return md;
}

}  // namespace

std::size_t DigestSize(DigestAlgorithm algorithm) {
    return algorithm == DigestAlgorithm::Sha256 ? 32 : 16;
}

std::string ToHex(ByteView bytes, HexCase hexCase) {
    const char* digits = hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high four bits come first: byte 0xBA gives digit 11, "B", then digit 10, "A".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    return out;
}

struct Digest::Impl {
    DigestAlgorithm algorithm;
    EVP_MD_CTX* ctx = nullptr;

    // Freeing a null context does nothing, so this also works when the Digest constructor throws
    // because no context could be allocated.
    ~Impl() { EVP_MD_CTX_free(ctx); }
    void Init() {
        if (EVP_DigestInit_ex2(ctx, Algorithm(algorithm), nullptr) != 1) throw std::runtime_error("digest init failed");
    }
};

Digest::Digest(DigestAlgorithm algorithm) : m_impl(std::make_unique<Impl>()) {
    m_impl->algorithm = algorithm;
    m_impl->ctx = EVP_MD_CTX_new();
    if (m_impl->ctx == nullptr) throw std::bad_alloc();
    m_impl->Init();
}

// These are defaulted here, where Impl is complete, because unique_ptr needs the full type to
// delete it. A moved-from Digest has no Impl and must be assigned to before it is used again.
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::Update(ByteView bytes) {
    // Empty input does not change the digest, and an empty view may carry a null pointer, so it is
    // not passed on.
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(m_impl->ctx, bytes.data(), bytes.size()) != 1) throw std::runtime_error("digest update failed");
}

Bytes Digest::Finish() {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_impl->ctx, out.data(), &size) != 1) throw std::runtime_error("digest final failed");
    out.resize(size);
    // A finished context accepts no more data until it is initialized again.
    m_impl->Init();
    return out;
}

namespace {

Bytes OneShot(DigestAlgorithm algorithm, ByteView bytes) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &size, Algorithm(algorithm), nullptr) != 1) {
        throw std::runtime_error("digest failed");
    }
    out.resize(size);
    return out;
}

}  // namespace

Bytes Sha256(ByteView bytes) { return OneShot(DigestAlgorithm::Sha256, bytes); }
std::string Sha256Hex(ByteView bytes, HexCase hexCase) { return ToHex(Sha256(bytes), hexCase); }
Bytes Md5(ByteView bytes) { return OneShot(DigestAlgorithm::Md5, bytes); }
std::string Md5Hex(ByteView bytes, HexCase hexCase) { return ToHex(Md5(bytes), hexCase); }

Result<std::string> FileDigestHex(const std::filesystem::path& path, DigestAlgorithm algorithm, HexCase hexCase) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open " + path.string() + ": " + std::strerror(errno));
    Digest digest(algorithm);
    Bytes buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            // A signal can interrupt read before it delivers anything; no data was lost, so the
            // read is repeated.
            if (errno == EINTR) continue;
            // Kept because close may overwrite errno before the message is built.
            int err = errno;
            ::close(fd);
            return Fail("cannot read " + path.string() + ": " + std::strerror(err));
        }
        if (n == 0) break;
        // Only the first n bytes are from this read; the rest of the buffer may hold an earlier
        // chunk.
        digest.Update(ByteView(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return digest.FinishHex(hexCase);
}

Bytes HmacSha256(ByteView key, ByteView data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    // A null key pointer with length 0 is taken as "no key" by some builds;
    // an empty key must still mean the empty key.
    static const std::uint8_t kEmpty = 0;
    const void* keyData = key.empty() ? &kEmpty : key.data();
    if (HMAC(Algorithm(DigestAlgorithm::Sha256), keyData, static_cast<int>(key.size()), data.data(), data.size(),
             out.data(), &size) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    out.resize(size);
    return out;
}

std::string HmacSha256Hex(ByteView key, ByteView data, HexCase hexCase) {
    return ToHex(HmacSha256(key, data), hexCase);
}

}  // namespace platform::files
