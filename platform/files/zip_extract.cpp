/*
 * Unpacks a zip archive into a target folder in two passes. The first pass reads every entry's
 * metadata, cleans its path and adds up the declared sizes, so a refused name or size stops the
 * work before anything is written. The second pass creates folders and files relative to open
 * folder descriptors, without following links below the target, and counts the bytes that really
 * come out against the same limit. A failure or stop in the second pass leaves what was already
 * written in place.
 */
#include "platform/files/zip_extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::files {

namespace {

std::string EntryError(std::string_view name, std::string_view reason) {
    return "zip entry \"" + std::string(name) + "\": " + std::string(reason);
}

// Closes a descriptor it owns.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    // The source is left at -1, so the descriptor has one owner and is closed once.
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int get() const { return m_fd; }
    // Gives up ownership without closing; the caller must then close the descriptor.
    int Release() { return std::exchange(m_fd, -1); }
    void Reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Empty parts are dropped, so "a//b/" gives "a" and "b", and empty text gives none. The parts are
// views into the argument, whose text must outlive them.
std::vector<std::string_view> Split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// One entry that passed the first pass. The index is its number in the reader, which can differ
// from its place in the plan because some entries are skipped.
struct PlannedEntry {
    std::uint64_t index;
    std::string name;  // as stored, for messages
    std::string path;  // safe relative path
    bool isDirectory;
};

// Walks from the target folder down `components`, creating folders as
// needed and refusing anything that is not a real folder.
Result<Fd> OpenFolder(int rootFd, const std::vector<std::string_view>& components, std::size_t count,
                      std::string_view entryName) {
    // Works on a duplicate, so replacing current below does not close the caller's root
    // descriptor. With a count of 0 the duplicate itself is returned, for files directly in the
    // target.
    Fd current(::dup(rootFd));
    if (current.get() < 0) return Fail(EntryError(entryName, std::string("dup: ") + std::strerror(errno)));
    std::string walked;
    for (std::size_t i = 0; i < count; ++i) {
        std::string component(components[i]);
        if (!walked.empty()) walked += '/';
        walked += component;
        // An existing name is accepted for now; the open below decides whether it is a real
        // folder.
        if (::mkdirat(current.get(), component.c_str(), 0755) != 0 && errno != EEXIST) {
            return Fail(EntryError(entryName, "cannot create folder \"" + walked + "\": " + std::strerror(errno)));
        }
        // Each step opens one component relative to the folder already held, so a link put in
        // place after mkdirat is refused as well.
        int next = ::openat(current.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved because fstatat may overwrite errno.
            int err = errno;
            struct stat st;
            // Tested before ENOTDIR because opening a link with these flags can report that same
            // error.
            if (::fstatat(current.get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
                return Fail(EntryError(entryName, "\"" + walked + "\" is a symbolic link; the entry would resolve "
                                                                  "outside the target"));
            }
            if (err == ENOTDIR) return Fail(EntryError(entryName, "\"" + walked + "\" exists and is not a folder"));
            return Fail(EntryError(entryName, "cannot open folder \"" + walked + "\": " + std::strerror(err)));
        }
        // The assignment closes the parent, so only one folder of the walk stays open.
        current = Fd(next);
    }
    return current;
}

Status WriteAll(int fd, ByteView bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(std::strerror(errno));
        }
        // write may take fewer bytes than asked for, so the rest goes into the next round.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return Ok();
}

}  // namespace

// Backslashes are converted first, so "..\x" and "\x" meet the same checks as their "/" forms.
// "a\.\b//c" comes out as "a/b/c". A name such as "./" succeeds with an empty path, which the
// caller has to handle.
Result<std::string> SafeEntryPath(std::string_view entryName) {
    std::string name(entryName);
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    if (!name.empty() && name.front() == '/') return Fail("absolute path not allowed");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return Fail("absolute path (drive letter) not allowed");
    }
    std::string out;
    for (std::string_view part : Split(name)) {
        if (part == ".") continue;
        if (part == "..") return Fail("parent folder reference \"..\" not allowed");
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// With maxTotalBytes 1000, maxRatio 10 and ratioFloorBytes 200, a zip of 50 bytes may expand to
// 500, one of 5 bytes to 200 (the floor beats 50), and one of 500 bytes to 1000 (the total caps
// 5000). A ratio of 0 or less leaves only the total.
std::uint64_t ExpansionLimit(std::uint64_t zipBytes, const ExtractOptions& options) {
    std::uint64_t limit = options.maxTotalBytes;
    if (options.maxRatio > 0) {
        const long double byRatio = static_cast<long double>(zipBytes) * options.maxRatio;
        // Compared before the cast, because converting a floating value too large for the integer
        // type is undefined.
        const std::uint64_t ratioLimit =
            byRatio >= static_cast<long double>(limit) ? limit : static_cast<std::uint64_t>(byRatio);
        limit = std::min(limit, std::max(ratioLimit, options.ratioFloorBytes));
    }
    return limit;
}

Result<ExtractSummary> ExtractZip(const ZipReader& reader, const std::filesystem::path& target,
                                  const ExtractOptions& options) {
    std::error_code sizeEc;
    const std::uint64_t zipBytes = std::filesystem::file_size(reader.path(), sizeEc);
    if (sizeEc) return Fail("cannot read the size of " + reader.path().string() + ": " + sizeEc.message());
    const std::uint64_t limit = ExpansionLimit(zipBytes, options);
    const std::string beyond = "archive expands beyond the limit of " + std::to_string(limit) + " bytes (" +
                               std::to_string(zipBytes) + " bytes zipped)";
    // Check everything before writing anything.
    std::vector<PlannedEntry> plan;
    std::uint64_t declared = 0;
    const std::uint64_t count = reader.EntryCount();
    plan.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        Result<ZipEntry> entry = reader.Entry(i);
        if (!entry) return Fail(entry.error());
        if (entry->name.empty()) continue;
        if (entry->isSymlink) return Fail(EntryError(entry->name, "symbolic links are not extracted"));
        Result<std::string> path = SafeEntryPath(entry->name);
        if (!path) return Fail(EntryError(entry->name, path.error()));
        // The entry names the target folder itself, which is created below anyway.
        if (path->empty()) continue;
        if (!entry->isDirectory) {
            declared += entry->size;
            // The entry's own size is tested too because the sum can wrap: 10 plus 2^64 - 5 gives
            // 5, which alone would pass.
            if (declared > limit || entry->size > limit) return Fail(EntryError(entry->name, beyond));
        }
        plan.push_back(PlannedEntry{i, entry->name, std::move(*path), entry->isDirectory});
    }

    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (ec) return Fail("cannot create " + target.string() + ": " + ec.message());
    Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return Fail("cannot open " + target.string() + ": " + std::strerror(errno));

    ExtractSummary summary;
    // Consecutive entries usually share a folder; keep the last one open.
    std::string cachedFolder;
    Fd cachedFd;
    for (const PlannedEntry& entry : plan) {
        // Checked here between entries and again for each chunk, so a large file does not delay a
        // stop until its end.
        if (options.stop != nullptr && options.stop->load()) return Fail("extraction stopped");
        std::vector<std::string_view> parts = Split(entry.path);
        if (entry.isDirectory) {
            Result<Fd> folder = OpenFolder(root.get(), parts, parts.size(), entry.name);
            if (!folder) return Fail(folder.error());
            ++summary.directories;
            continue;
        }
        // Keeps the trailing slash: "a/b/c.txt" gives "a/b/", and a file directly in the target
        // gives an empty string. cachedFolder also starts empty, so the descriptor test is what
        // forces the first open.
        std::string folderPath = entry.path.substr(0, entry.path.size() - parts.back().size());
        if (cachedFd.get() < 0 || folderPath != cachedFolder) {
            Result<Fd> folder = OpenFolder(root.get(), parts, parts.size() - 1, entry.name);
            if (!folder) return Fail(folder.error());
            cachedFd = std::move(*folder);
            cachedFolder = folderPath;
        }
        std::string leaf(parts.back());
        // An existing regular file is emptied and rewritten, so when two entries share a path the
        // later one wins. O_NOFOLLOW covers the last component, which OpenFolder does not open.
        Fd file(::openat(cachedFd.get(), leaf.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (file.get() < 0) {
            int err = errno;
            if (err == ELOOP) return Fail(EntryError(entry.name, "the file is a symbolic link; the entry would "
                                                                 "resolve outside the target"));
            if (err == EISDIR) return Fail(EntryError(entry.name, "a folder of that name exists"));
            return Fail(EntryError(entry.name, std::string("cannot create file: ") + std::strerror(err)));
        }
        Status status = reader.ReadEntry(entry.index, [&](ByteView chunk) -> Status {
            if (options.stop != nullptr && options.stop->load()) return Fail("extraction stopped");
            // Counts real output across all files, so an entry that unpacks to more than its
            // declared size still meets the limit, before the chunk is written.
            summary.bytes += chunk.size();
            if (summary.bytes > limit) return Fail(beyond);
            Status written = WriteAll(file.get(), chunk);
            if (!written) return Fail("write failed: " + written.error());
            return Ok();
        });
        if (!status) return Fail(EntryError(entry.name, status.error()));
        // Closed by hand because some write errors show up only at close, which the destructor
        // would ignore. Release comes first so the destructor does not close the number again.
        if (::close(file.Release()) != 0) {
            return Fail(EntryError(entry.name, std::string("close failed: ") + std::strerror(errno)));
        }
        ++summary.files;
        // Called once per finished file, with the bytes written so far and the declared total from
        // the first pass.
        if (options.onProgress) options.onProgress(summary.bytes, declared);
    }
    return summary;
}

Result<ExtractSummary> ExtractZip(const std::filesystem::path& zipPath, const std::filesystem::path& target,
                                  const ExtractOptions& options) {
    Result<ZipReader> reader = ZipReader::Open(zipPath);
    if (!reader) return Fail(reader.error());
    return ExtractZip(*reader, target, options);
}

}  // namespace platform::files
