/*
 * Runs WriteFileAtomic against real folders under /tmp, once for creating and replacing a file and
 * once for failing. Each test owns a Folder that is deleted with its contents at the end, and
 * counts the entries in it to catch a leftover temporary file.
 */
#include "platform/files/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdlib.h>

namespace platform::files {
namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() {
        // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal.
        char pattern[] = "/tmp/orvel-atomic-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() { fs::remove_all(path); }
    // Counts direct entries, including names that start with a dot, as the temporary files do.
    std::size_t Count() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
    fs::path path;
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicWrite, CreatesAndReplacesKeepingTheMode) {
    Folder folder;
    const fs::path file = folder.path / "settings.json";
    ASSERT_TRUE(WriteFileAtomic(file, std::string_view("{\"a\": 1}")));
    EXPECT_EQ(ReadFile(file), "{\"a\": 1}");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // Holds under any umask, because fchmod does not apply it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // Differs from the default for new files, so the check below can tell a kept mode from a fresh
    // one.
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_TRUE(WriteFileAtomic(file, std::string_view("{}")));
    EXPECT_EQ(ReadFile(file), "{}");
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Bytes binary = {0, 1, 2, 255, 0};
    ASSERT_TRUE(WriteFileAtomic(file, binary));
    // The explicit length is needed: without it the string would end at the leading zero byte.
    EXPECT_EQ(ReadFile(file), std::string("\0\1\2\xff\0", 5));
    EXPECT_EQ(folder.Count(), 1u) << "no temporary file is left behind";
}

TEST(AtomicWrite, FailureLeavesTheTargetAndNoTemporaryFile) {
    Folder folder;
    // A folder in the way: the rename fails after the temporary file is written.
    fs::create_directory(folder.path / "busy");
    std::ofstream(folder.path / "busy" / "keep.txt") << "kept";
    Status status = WriteFileAtomic(folder.path / "busy", std::string_view("data"));
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("busy"), std::string::npos) << status.error();
    EXPECT_EQ(ReadFile(folder.path / "busy" / "keep.txt"), "kept");
    // The one entry is `busy` itself.
    EXPECT_EQ(folder.Count(), 1u);

    // Fails earlier than the case above: with no parent folder, the temporary file cannot be
    // created. The error still names the requested path.
    Status missing = WriteFileAtomic(folder.path / "no" / "such" / "file", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("no/such/file"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace platform::files
