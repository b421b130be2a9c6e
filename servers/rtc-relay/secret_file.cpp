/*
 * Reads a whole file as bytes into a string, cuts line breaks off its end and reports an
 * unreadable or empty file as an error.
 */
#include "servers/rtc-relay/secret_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace servers::rtc_relay {

platform::files::Result<std::string> ReadSecretFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return platform::files::Fail("cannot read the secret file " + path + ": " + std::strerror(errno));
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return platform::files::Fail("cannot read the secret file " + path);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    // Tested after the trimming, so a file holding only "\r\n" is refused too.
    if (secret.empty()) return platform::files::Fail("the secret file " + path + " is empty");
    return secret;
}

}  // namespace servers::rtc_relay
