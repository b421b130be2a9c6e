#pragma once
// WriteZip: writes a zip archive from entries held in memory.
//
// Entries are written in the order given, deflated unless `store` is set,
// with a fixed modification time, so the same entries always give the same
// bytes (and the same SHA-256). Names are written as given: this writer
// makes packages and test archives, including deliberately bad ones. The
// archive goes to a temporary file beside `path` and is renamed into place.
//
// Thread rule: safe from any thread for distinct paths.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace veyla::content {

struct ZipWriteEntry {
    std::string name;
    platform::files::Bytes data;
    bool directory = false;
    bool store = false;
    bool symlink = false;  // a Unix symbolic link whose target is `data`
};

platform::files::Status WriteZip(const std::filesystem::path& path, const std::vector<ZipWriteEntry>& entries);

}  // namespace veyla::content
