#include "platform/engine/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine::io {
namespace {

std::atomic<unsigned> g_counter{0};

bool Fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
    namespace fs = std::filesystem;
    fs::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "_" +
                      std::to_string(g_counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(error, "cannot create " + tmp);
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            bool r = Fail(error, "cannot write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return r;
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        bool r = Fail(error, "cannot flush " + tmp);
        ::close(fd);
        ::unlink(tmp.c_str());
        return r;
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        bool r = Fail(error, "cannot rename " + tmp + " to " + path);
        ::unlink(tmp.c_str());
        return r;
    }
    // Make the rename itself durable.
    std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

}  // namespace engine::io
