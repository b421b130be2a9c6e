#pragma once
// Base64 (the standard alphabet with "=" padding) from the system's
// cryptography library.
//
// Decoding is strict: text from outside (a map sent by a service, a value in a
// message) either decodes exactly or fails with the offset and the reason.
// ASCII white space (line breaks of wrapped encoders) is ignored; anything else
// outside the alphabet, a length that is not a multiple of four after white
// space is removed, or padding anywhere but at the end is an error.
//
// Thread rule: safe from any thread.

#include <string>
#include <string_view>

#include "platform/files/bytes.h"
#include "platform/files/result.h"

namespace platform::files {

std::string Base64Encode(ByteView bytes);
inline std::string Base64Encode(std::string_view text) { return Base64Encode(AsBytes(text)); }

Result<Bytes> Base64Decode(std::string_view text);

}  // namespace platform::files
