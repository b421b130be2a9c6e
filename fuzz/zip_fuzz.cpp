// Zip archives from outside (content packages downloaded from the shop):
// open them, list and read every entry, and extract them under a cap into a
// fresh folder. Nothing may land outside that folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/files/zip_extract.h"
#include "platform/files/zip_reader.h"

namespace files = platform::files;
namespace fs = std::filesystem;

namespace {

// Made once per process, on the first call. The process id in the name keeps fuzzers running side
// by side apart, and leftovers under the same id are removed first.
const fs::path& Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("orvel_fuzz_zip_" + std::to_string(::getpid()));
        fs::remove_all(d);
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path archive = Scratch() / "input.zip";
    const fs::path target = Scratch() / "out" / "target";
    std::error_code ec;
    // Clears what the previous input extracted, so that the walk at the end sees only files of
    // this input.
    fs::remove_all(Scratch() / "out", ec);
    {
        // The block closes the stream, so the archive is complete on disk before Open reads it.
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    auto reader = files::ZipReader::Open(archive);
    if (!reader) return 0;
    constexpr std::uint64_t kCap = 1 << 20;
    std::uint64_t read = 0;
    for (std::uint64_t i = 0; i < reader->EntryCount(); ++i) {
        auto entry = reader->Entry(i);
        if (!entry) continue;
        (void)files::SafeEntryPath(entry->name);
        // The declared size is only the archive's claim, so read counts the bytes really
        // delivered.
        if (entry->isDirectory || entry->size > kCap || read > kCap) continue;
        auto status = reader->ReadEntry(i, [&](files::ByteView chunk) -> files::Status {
            read += chunk.size();
            // Ends an entry that delivers far more than it declared: the total is at most 1 MiB
            // when an entry starts and may not pass 4 MiB.
            if (read > 4 * kCap) return files::Fail("over the cap");
            return files::Ok();
        });
        (void)status;
    }

    // The result is ignored because a refusal is as good as a success here; what counts is where
    // the files land.
    files::ExtractOptions options;
    options.maxTotalBytes = kCap;
    (void)files::ExtractZip(*reader, target, options);
    // Everything written is below the target.
    for (auto it = fs::recursive_directory_iterator(Scratch() / "out", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The walk starts at "out", one level above the target, so that an escape by one ".." is
        // found: out/x gives "../x" and aborts, while the target itself gives "." and passes.
        const fs::path rel = it->path().lexically_relative(target);
        if (rel.empty() || *rel.begin() == "..") std::abort();
        // A link lies inside the folder by its own path, yet a later write through it could land
        // elsewhere.
        if (it->is_symlink()) std::abort();
    }
    return 0;
}
