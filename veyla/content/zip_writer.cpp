/*
 * Builds a zip archive with libzip under a temporary name and renames it to the wanted path once
 * it is complete. Entries are only registered in the loop; libzip reads their data and writes the
 * archive in zip_close, so the caller's entries must stay unchanged until then. Failures after
 * opening discard the archive and return a message.
 */
#include "veyla/content/zip_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <system_error>

namespace veyla::content {

using platform::files::Fail;
using platform::files::Ok;

namespace {

// 2020-01-01 00:00:00 UTC.
constexpr time_t kFixedTime = 1577836800;

std::string ArchiveError(zip_t* archive) {
    const char* text = zip_strerror(archive);
    return text ? text : "unknown zip error";
}

}  // namespace

platform::files::Status WriteZip(const std::filesystem::path& path, const std::vector<ZipWriteEntry>& entries) {
    // An archive without entries is never written by the library.
    if (entries.empty()) return Fail(path.string() + ": an archive needs at least one entry");
    std::filesystem::path temp = path;
    // The process id keeps two processes apart, but threads of one process writing the same path
    // would share this name.
    temp += ".tmp-" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    int error = 0;
    zip_t* archive = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return Fail("cannot create " + temp.string());
    for (const ZipWriteEntry& e : entries) {
        zip_int64_t index = -1;
        if (e.directory) {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it.
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            if (source == nullptr) {
                std::string message = ArchiveError(archive);
                zip_discard(archive);
                return Fail(path.string() + ": " + message);
            }
            // With the overwrite flag a repeated file name replaces the earlier entry instead of
            // failing.
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // libzip owns the source only after a successful add; on failure it must be freed
            // here.
            if (index < 0) zip_source_free(source);
        }
        if (index < 0) {
            std::string message = ArchiveError(archive);
            zip_discard(archive);
            return Fail(path.string() + ": entry \"" + e.name + "\": " + message);
        }
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedTime, 0);
        if (!e.directory) {
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        }
        if (e.symlink) {
            // Unix keeps the file mode in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, giving
            // 0xA1FF0000.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        }
    }
    if (zip_close(archive) != 0) {
        std::string message = ArchiveError(archive);
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        std::filesystem::remove(temp, ec);
        return Fail(path.string() + ": " + message);
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return Fail("cannot write " + path.string() + ": " + ec.message());
    }
    return Ok();
}

}  // namespace veyla::content
