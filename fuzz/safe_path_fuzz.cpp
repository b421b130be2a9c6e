// Names from outside turned into paths: zip entry names (SafeEntryPath) and
// plain file names sent by servers (ConfineName). Whatever they accept must
// stay inside the folder: relative, without "..", "." or empty components.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/file_names.h"
#include "platform/files/zip_extract.h"

namespace files = platform::files;

// The raw input bytes serve as the name for both functions in turn. A refusal is a valid outcome
// as long as it carries an error text; an accepted name that breaks a rule ends in abort, which
// the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name(reinterpret_cast<const char*>(data), size);

    if (auto path = files::SafeEntryPath(name)) {
        const std::string& p = *path;
        // An accepted but empty path is let through; front and back below need at least one
        // character.
        if (!p.empty()) {
            if (p.front() == '/' || p.back() == '/' || p.find('\\') != std::string::npos) std::abort();
            // A NUL may be carried over from the name, but must not appear when the name had none.
            if (p.find('\0') != std::string::npos && name.find('\0') == std::string_view::npos) std::abort();
            std::size_t start = 0;
            // The bound is <= so that the empty part after a trailing slash would be looked at
            // too. For "a/b" start goes 0, 2, 4 and the loop ends.
            while (start <= p.size()) {
                std::size_t end = p.find('/', start);
                if (end == std::string::npos) end = p.size();
                const std::string_view part(p.data() + start, end - start);
                if (part.empty() || part == "." || part == "..") std::abort();
                start = end + 1;
            }
            if (std::filesystem::path(p).is_absolute()) std::abort();
        }
    } else if (path.error().empty()) {
        std::abort();
    }

    const std::filesystem::path folder = "/fuzz/folder";
    if (auto confined = files::ConfineName(folder, name)) {
        // The folder must be the direct parent: /fuzz/folder/a/b has the parent /fuzz/folder/a and
        // aborts.
        if (confined->parent_path() != folder) std::abort();
        const std::string file = confined->filename().string();
        // ConfineName may refuse a name but not alter it.
        if (file != name || file == "." || file == "..") std::abort();
    } else if (confined.error().empty()) {
        std::abort();
    }
    return 0;
}
