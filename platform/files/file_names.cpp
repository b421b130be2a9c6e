/*
 * Turns an outside name into a path directly under a folder. ConfineName judges the text alone
 * without touching the disk; FreeName calls it first, then probes the folder for a name not yet
 * taken.
 */
#include "platform/files/file_names.h"

#include <string>
#include <system_error>

namespace platform::files {

namespace {

// Bounds the search, so a crowded folder ends in an error after this many numbered tries.
constexpr int kMaxNumbered = 100000;

// A lookup that fails for another reason, such as denied access, yields a type other than
// not_found, so the name counts as taken.
bool Exists(const std::filesystem::path& path) {
    std::error_code ec;
    // A dangling symbolic link still occupies the name.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

Result<std::filesystem::path> ConfineName(const std::filesystem::path& folder, std::string_view name) {
    auto refuse = [&](const char* reason) {
        return Fail("file name \"" + std::string(name) + "\" refused: " + reason);
    };
    if (name.empty()) return refuse("empty");
    if (name == "." || name == "..") return refuse("not a file name");
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        return refuse("contains a path separator");
    }
    // System calls take C strings, so "a", NUL, "b" would otherwise name the file "a".
    if (name.find('\0') != std::string_view::npos) return refuse("contains a NUL character");
    return folder / std::string(name);
}

Result<std::filesystem::path> FreeName(const std::filesystem::path& folder, std::string_view name) {
    Result<std::filesystem::path> path = ConfineName(folder, name);
    if (!path) return path;
    if (!Exists(*path)) return path;
    std::filesystem::path plain(std::string{name});
    // Only the last extension is split off: "pack.tar.gz" becomes "pack.tar(1).gz". A leading dot
    // starts no extension, so ".profile" becomes ".profile(1)".
    std::string stem = plain.stem().string();
    std::string extension = plain.extension().string();
    for (int i = 1; i <= kMaxNumbered; ++i) {
        std::filesystem::path candidate = folder / (stem + "(" + std::to_string(i) + ")" + extension);
        if (!Exists(candidate)) return candidate;
    }
    return Fail("no free name for \"" + std::string(name) + "\" in " + folder.string());
}

}  // namespace platform::files
