/*
 * Checks which names ConfineName accepts or refuses, then lets FreeName number its way past files
 * created in a temporary folder. Each FreeName step depends on the files made by the steps before
 * it, so their order matters.
 */
#include "platform/files/file_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

TEST(FileNames, ConfineNameAcceptsOnlyPlainNames) {
    const fs::path folder = "/data/Resources";
    // Dots are refused only when they are the whole name, so "..hidden" and "a..b" pass, as do
    // non-ASCII bytes.
    for (const char* name : {"photo.jpg", "..hidden", "a..b", "名字.png", ".profile"}) {
        Result<fs::path> path = ConfineName(folder, name);
        ASSERT_TRUE(path) << name;
        EXPECT_EQ(*path, folder / name);
    }
    const std::pair<std::string, std::string> refused[] = {
        {"", "empty"},
        {".", "not a file name"},
        {"..", "not a file name"},
        {"../x", "separator"},
        {"a/b", "separator"},
        {"..\\x", "separator"},
        {"/etc/passwd", "separator"},
        {std::string("a\0b", 3), "NUL"},
    };
    // Matching part of the reason shows that the intended check refused the name, not merely some
    // other one.
    for (const auto& [name, reason] : refused) {
        Result<fs::path> path = ConfineName(folder, name);
        ASSERT_FALSE(path) << name;
        EXPECT_NE(path.error().find(reason), std::string::npos) << path.error();
    }
}

TEST(FileNames, FreeNameNumbersBeforeTheExtension) {
    char pattern[] = "/tmp/orvel-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;

    EXPECT_EQ(*FreeName(folder, "a.txt"), folder / "a.txt");
    std::ofstream(folder / "a.txt") << "1";
    // FreeName creates nothing itself, so the number advances only because the test writes each
    // file before asking again.
    EXPECT_EQ(*FreeName(folder, "a.txt"), folder / "a(1).txt");
    std::ofstream(folder / "a(1).txt") << "2";
    EXPECT_EQ(*FreeName(folder, "a.txt"), folder / "a(2).txt");

    // A dangling link still takes the name.
    fs::create_symlink(folder / "gone", folder / "notes");
    // The link's target does not exist, so a check that followed the link would report "notes" as
    // free.
    EXPECT_EQ(*FreeName(folder, "notes"), folder / "notes(1)");
    EXPECT_EQ(*FreeName(folder, "pack.tar.gz"), folder / "pack.tar.gz");
    std::ofstream(folder / "pack.tar.gz") << "3";
    EXPECT_EQ(*FreeName(folder, "pack.tar.gz"), folder / "pack.tar(1).gz");

    // The name is confined before any search, so a separator fails here too.
    EXPECT_FALSE(FreeName(folder, "../a.txt"));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace platform::files
