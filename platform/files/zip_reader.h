#pragma once
// ZipReader: reads the entries of a zip archive in the order of its central
// directory and streams their bytes.
//
// Names are returned as stored (converted to UTF-8 when the archive does not
// mark them as such); nothing here makes them safe to use as paths — that is
// ExtractZip's job (zip_extract.h). Data is checked against the stored CRC as
// it is read: a damaged entry fails its read.
//
// Thread rule: one thread at a time. Ownership: the reader owns the open
// archive; it is move-only and closes the archive when destroyed.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace platform::files {

struct ZipEntry {
    std::uint64_t index = 0;
    std::string name;                  // as stored, "\" not yet turned into "/"
    bool isDirectory = false;          // the name ends in "/" (or "\")
    bool isSymlink = false;            // made on a Unix system with a symbolic-link mode
    std::uint64_t size = 0;            // uncompressed, as declared
    std::uint64_t compressedSize = 0;
};

class ZipReader {
public:
    // Receives the bytes of an entry chunk by chunk; a failure stops the read
    // and becomes its result.
    using Sink = std::function<Status(ByteView chunk)>;

    static Result<ZipReader> Open(const std::filesystem::path& path);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) noexcept;
    ~ZipReader();

    const std::filesystem::path& path() const;
    std::uint64_t EntryCount() const;

    // Precondition: index < EntryCount().
    Result<ZipEntry> Entry(std::uint64_t index) const;

    // Streams entry `index` to `sink`. Precondition: index < EntryCount().
    Status ReadEntry(std::uint64_t index, const Sink& sink) const;

    // Reads a whole entry into memory (for small entries: manifests, lists).
    Result<Bytes> ReadEntry(std::uint64_t index) const;

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::files
