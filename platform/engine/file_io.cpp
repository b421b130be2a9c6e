/*
 * Reads a whole file in binary mode; failure to open or read gives nothing, an empty file an empty
 * string.
 */
#include "platform/engine/file_io.h"

#include <fstream>
#include <sstream>

namespace engine::io {
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

}  // namespace engine::io
