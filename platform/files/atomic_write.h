#pragma once
// WriteFileAtomic: replaces a file so that a reader (or the next start after
// a crash) sees either the old content or the whole new content, never a
// mixture or a truncated file.
//
// The bytes go to a temporary file in the same folder, are flushed to disk,
// and the temporary file is renamed over the target; the folder is flushed
// too so that the rename itself survives a power cut. A failure leaves the
// old file untouched and removes the temporary file. A new file gets mode
// 0644; a replaced file keeps its mode.
//
// Thread rule: safe from any thread; concurrent writers of the same path each
// write a whole file, the last rename wins.

#include <filesystem>
#include <string_view>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace platform::files {

Status WriteFileAtomic(const std::filesystem::path& path, ByteView bytes);
inline Status WriteFileAtomic(const std::filesystem::path& path, std::string_view text) {
    return WriteFileAtomic(path, AsBytes(text));
}

}  // namespace platform::files
