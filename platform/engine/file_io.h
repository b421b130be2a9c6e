#pragma once
// Small file helpers the engine needs itself.
//
// Thread rule: safe from any thread (each call works on its own file).

#include <optional>
#include <string>
#include <string_view>

namespace engine::io {

// Writes `bytes` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so readers see the old or the new content, never a
// part. Creates missing parent folders. On failure returns false and, when
// `error` is given, says why; the old file is left as it was.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);

}  // namespace engine::io
