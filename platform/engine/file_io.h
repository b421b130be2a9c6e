#pragma once
// Small file helpers the engine needs itself.
//
// Thread rule: safe from any thread (each call works on its own file).

#include <optional>
#include <string>
#include <string_view>

namespace engine::io {

// The whole file, or nothing when it cannot be read. (Writes that matter go
// through platform::files::WriteFileAtomic.)
std::optional<std::string> ReadFile(const std::string& path);

}  // namespace engine::io
