#pragma once
// Names from outside (a file name sent by a server, a package name) turned
// into paths that stay inside a chosen folder.
//
// Thread rule: safe from any thread. FreeName only looks at the folder; two
// callers racing for the same name can get the same answer, so a caller that
// must not overwrite creates the file exclusively.

#include <filesystem>
#include <string_view>

#include "platform/files/result.h"

namespace platform::files {

// `folder` / `name` when `name` is one plain file name: not empty, not "." or
// "..", and without "/", "\" or NUL. Otherwise fails with the reason.
Result<std::filesystem::path> ConfineName(const std::filesystem::path& folder, std::string_view name);

// The first path in `folder` that does not exist yet among `name`, then
// stem + "(1)" + extension, stem + "(2)" + extension, ... ("a.txt",
// "a(1).txt", "a(2).txt"). `name` is confined as by ConfineName.
Result<std::filesystem::path> FreeName(const std::filesystem::path& folder, std::string_view name);

}  // namespace platform::files
