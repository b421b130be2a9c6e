#pragma once
// FileOperation: the file helpers of the patch chain.
//
//   FileTempStoragepath()  the app's temporary cache folder (downloads)
//   FileStoragepath()      the app's persistent data folder (installed packages)
//   IsCheckFileSHA256      whether the upper-case hexadecimal SHA-256 of the
//                          bytes equals the digest exactly (case-sensitive)
//
// Thread rule: safe from any thread.

#include <string>
#include <string_view>

#include "platform/files/bytes.h"

namespace veyla {

class FileOperation {
public:
    static std::string FileTempStoragepath();
    static std::string FileStoragepath();
    static bool IsCheckFileSHA256(std::string_view digest, platform::files::ByteView bytes);
};

}  // namespace veyla
