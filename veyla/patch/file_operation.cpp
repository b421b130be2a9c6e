/*
 * Takes the two storage folders from the engine's application paths and checks digests by hashing
 * the whole buffer to upper-case hexadecimal, so a lower-case digest never matches.
 */
#include "veyla/patch/file_operation.h"

#include "platform/engine/application.h"
#include "platform/files/digest.h"

namespace veyla {

std::string FileOperation::FileTempStoragepath() { return engine::Application::temporaryCachePath(); }

std::string FileOperation::FileStoragepath() { return engine::Application::persistentDataPath(); }

bool FileOperation::IsCheckFileSHA256(std::string_view digest, platform::files::ByteView bytes) {
    return platform::files::Sha256Hex(bytes, platform::files::HexCase::Upper) == digest;
}

}  // namespace veyla
