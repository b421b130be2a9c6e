// The shared library exports exactly the icv* C functions, and a process
// finds each of them by loading the library by its name.

#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The names are compared as a set, so their order here doesn't matter. Both tests read this list,
// so adding or removing an export means changing it too.
const std::set<std::string> kExports = {
    "icvLoadMap",        "icvFreeMap",      "icvPointsGet",    "icvCaptureImage",
    "icvLocalize",       "icvMapToEcefGet", "icvPosMapToEcef", "icvPosEcefToWgs84",
    "icvPosWgs84ToEcef", "icvPosEcefToMap", "icvRotMapToEcef", "icvRotEcefToMap",
    "icvSetInteger",     "icvGetInteger",
};

// Names of the defined global and weak symbols of an ELF64 shared object.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that can't be opened reads as empty and ends here with an empty set, which the
    // comparison with kExports then reports.
    if (file.size() < sizeof(Elf64_Ehdr))
        return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof(eh));
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh;
        // The header is copied out because an offset taken from the file needn't meet the
        // alignment of the struct.
        std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(sh));
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM)
            continue;
        // For a symbol table, sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strings = section(sh.sh_link);
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof(sym));
            const int binding = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are the library's imports, and local ones can't be found by other
            // modules, so neither counts as an export.
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK))
                continue;
            names.insert(std::string(file.data() + strings.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(Exports, LibraryExportsExactlyTheCInterface) {
    EXPECT_EQ(DefinedDynamicSymbols(POSE_PLUGIN_PATH), kExports);
}

TEST(Exports, EveryExportResolvesThroughTheLoader) {
    // RTLD_NOW resolves all undefined symbols at load, so an unmet dependency fails here and not
    // at a later call.
    void* lib = dlopen(POSE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kExports)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    using GetInteger = int (*)(const char*);
    const auto get = reinterpret_cast<GetInteger>(dlsym(lib, "icvGetInteger"));
    ASSERT_NE(get, nullptr);
    EXPECT_GT(get("LocalizationMaxPixels"), 0);
    dlclose(lib);
}

}  // namespace
