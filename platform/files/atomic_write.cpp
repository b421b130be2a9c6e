/*
 * Writes the content under a temporary name beside the target and renames it into place. The order
 * carries the guarantee: mode and content are complete and flushed before the rename makes them
 * visible, and the folder is flushed last.
 */
#include "platform/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::files {

namespace {

// Reads errno, so callers build this Status before the close or unlink that cleans up, either of
// which could overwrite it.
Status Errno(const std::string& what, const std::filesystem::path& path) {
    return Fail(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

Status WriteFileAtomic(const std::filesystem::path& path, ByteView bytes) {
    // A path such as "dir/" ends in an empty file name.
    if (path.filename().empty()) return Fail("cannot write " + path.string() + ": not a file name");
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // Built by appending: g++ 12 misreports `"." + string` under -O3 (-Wrestrict).
    std::string leaf;
    leaf.append(".").append(path.filename().string()).append(".tmp-XXXXXX");
    std::string pattern = (folder / leaf).string();
    // mkstemp replaces the six X's in place, so `pattern` holds the real name afterwards.
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return Errno("cannot create a temporary file for", path);
    const std::filesystem::path temp = pattern;

    auto failWith = [&](Status status) {
        ::close(fd);
        ::unlink(temp.c_str());
        return status;
    };

    mode_t mode = 0644;
    struct stat existing;
    // mkstemp creates the file with mode 0600, so the mode is always set explicitly. The mask
    // keeps the permission and special bits and drops the file type.
    if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) return failWith(Errno("cannot set the mode of", temp));

    ByteView rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith(Errno("cannot write", temp));
        }
        // write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at
        // byte 4.
        rest = rest.subspan(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) return failWith(Errno("cannot flush", temp));
    if (::close(fd) != 0) {
        // Not failWith, which would close the descriptor a second time.
        Status status = Errno("cannot close", temp);
        ::unlink(temp.c_str());
        return status;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        Status status = Errno("cannot replace", path);
        ::unlink(temp.c_str());
        return status;
    }
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        // The data is in place; a folder that cannot be flushed (some file
        // systems refuse) does not undo that.
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return Ok();
}

}  // namespace platform::files
