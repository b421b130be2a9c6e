#pragma once
// Byte buffers shared by the platform libraries: an owning Bytes and a
// non-owning ByteView, with conversions from and to text (the bytes of a
// std::string are taken as they are; nothing is re-encoded).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

inline std::string_view AsText(ByteView bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline Bytes ToBytes(std::string_view text) {
    ByteView view = AsBytes(text);
    return Bytes(view.begin(), view.end());
}

}  // namespace platform::files
