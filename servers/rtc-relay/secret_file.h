#pragma once
// ReadSecretFile: the relay's token secret, from a file of its own.
//
// The whole file is the secret, less trailing line breaks (editors add one).
// An empty secret is refused: every token would be guessable. Errors name
// the file, never its content.
//
// Thread rule: a free function; safe from any thread.

#include <string>

#include "platform/files/result.h"

namespace servers::rtc_relay {

platform::files::Result<std::string> ReadSecretFile(const std::string& path);

}  // namespace servers::rtc_relay
