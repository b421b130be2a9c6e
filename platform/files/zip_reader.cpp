/*
 * Wraps a libzip archive opened read-only. Open hands the raw handle to an Impl that closes it on
 * destruction, and the other methods work through that handle by entry index. Entry turns libzip's
 * stat record and file attributes into a ZipEntry, while the streaming ReadEntry pushes the
 * decompressed bytes through one reusable buffer into the caller's sink. The in-memory ReadEntry
 * is that same stream with a sink that appends. libzip failures come back as results carrying its
 * error text.
 */
#include "platform/files/zip_reader.h"

#include <sys/stat.h>

#include <cassert>

#include <zip.h>

namespace platform::files {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

std::string ArchiveError(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text != nullptr ? text : "unknown zip error";
}

}  // namespace

struct ZipReader::Impl {
    std::filesystem::path path;
    zip_t* archive = nullptr;
    // Scratch space for the streaming ReadEntry, kept between calls so that many entries share one
    // allocation. The view given to a sink points in here and holds only until the sink returns. A
    // sink must not read from the same reader, which would overwrite its chunk.
    mutable Bytes buffer;

    ~Impl() {
        // zip_discard closes without writing anything back, which suits an archive opened
        // read-only.
        if (archive != nullptr) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// The moves and the destructor are defaulted here rather than in the header because unique_ptr
// needs the complete Impl to delete it. A moved-from reader has no Impl and may only be assigned
// to or destroyed.
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader> ZipReader::Open(const std::filesystem::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        // A failed zip_open leaves no archive to ask for a message, only a code, so a temporary
        // error object turns it into text. The text is copied before zip_error_fini releases the
        // object.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return Fail("cannot open zip " + path.string() + ": " + text);
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->archive = archive;
    return ZipReader(std::move(impl));
}

const std::filesystem::path& ZipReader::path() const { return m_impl->path; }

std::uint64_t ZipReader::EntryCount() const {
    zip_int64_t count = zip_get_num_entries(m_impl->archive, 0);
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

Result<ZipEntry> ZipReader::Entry(std::uint64_t index) const {
    assert(index < EntryCount());
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_impl->archive, index, 0, &stat) != 0) {
        return Fail("zip entry #" + std::to_string(index) + ": " + ArchiveError(m_impl->archive));
    }
    ZipEntry entry;
    entry.index = index;
    entry.name = (stat.valid & ZIP_STAT_NAME) && stat.name != nullptr ? stat.name : "";
    entry.isDirectory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    // A size the archive does not give is reported as 0, so 0 does not prove that an entry is
    // empty.
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    entry.compressedSize = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(m_impl->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
        // Unix keeps the file mode in the upper 16 bits: attributes 0xA1FF0000 shift down to
        // 0xA1FF, and the type bits 0xA000 mean a symbolic link. Other systems use these bits
        // differently, hence the check of the system first.
        entry.isSymlink = ((attributes >> 16) & S_IFMT) == S_IFLNK;
    }
    return entry;
}

// Loops until libzip reports the end (0) or an error (below 0). An empty entry never calls the
// sink. An error can follow chunks already delivered, so a sink must treat its output as
// provisional until this returns success.
Status ZipReader::ReadEntry(std::uint64_t index, const Sink& sink) const {
    assert(index < EntryCount());
    zip_file_t* file = zip_fopen_index(m_impl->archive, index, 0);
    if (file == nullptr) {
        return Fail("zip entry #" + std::to_string(index) + ": " + ArchiveError(m_impl->archive));
    }
    if (m_impl->buffer.size() < kChunk) m_impl->buffer.resize(kChunk);
    Status status;
    for (;;) {
        zip_int64_t n = zip_fread(file, m_impl->buffer.data(), m_impl->buffer.size());
        if (n < 0) {
            const char* text = zip_file_strerror(file);
            status = Fail("zip entry #" + std::to_string(index) + ": " + (text != nullptr ? text : "read error"));
            break;
        }
        if (n == 0) break;
        status = sink(ByteView(m_impl->buffer.data(), static_cast<std::size_t>(n)));
        if (!status) break;
    }
    zip_fclose(file);
    return status;
}

// On failure the bytes gathered so far are dropped and only the error is returned.
Result<Bytes> ZipReader::ReadEntry(std::uint64_t index) const {
    Bytes out;
    Status status = ReadEntry(index, [&](ByteView chunk) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        return Ok();
    });
    if (!status) return Fail(status.error());
    return out;
}

}  // namespace platform::files
