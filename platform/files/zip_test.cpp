/*
 * Exercises zip reading and extraction on real files. Tests that need an archive build it with
 * libzip in a temporary folder of their own, run the reader or the extractor on it, then compare
 * results, error texts and the files on disk. Random contents come from fixed seeds, so a failure
 * repeats on the next run. Several refusal tests also check that the target folder was never
 * created, which shows that the checks come before the first write.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdlib.h>

#include "platform/files/zip_extract.h"
#include "platform/files/zip_reader.h"

namespace platform::files {
namespace {

namespace fs = std::filesystem;

// Owns a fresh folder for one test and deletes it with all its contents. Tests declare it first,
// so it is destroyed last, after readers on files inside it have closed.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters with a unique suffix, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/orvel-zip-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() { fs::remove_all(m_path); }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// One entry for MakeZip to pack. `content` is ignored for a Dir and is the link's destination for
// a Symlink; `store` keeps the bytes uncompressed, so that a test can find them in the zip file.
struct TestEntry {
    enum Kind { File, Dir, Symlink };
    std::string name;
    std::string content;
    Kind kind = File;
    bool store = false;
};

// Writes the entries in the given order, replacing any archive already at `path`. It returns void
// because the ASSERT macros need that.
void MakeZip(const fs::path& path, const std::vector<TestEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const TestEntry& e : entries) {
        zip_int64_t index;
        if (e.kind == TestEntry::Dir) {
            // libzip appends the missing "/" to a folder name, so "a" is stored as "a/".
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The final 0 leaves the buffer with the caller: libzip neither copies nor frees it
            // and reads it only in zip_close, so `entries` must stay alive and unchanged until
            // then.
            zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
        if (e.kind == TestEntry::Symlink) {
            // Puts the Unix mode in the upper 16 bits, where ZipReader::Entry looks for it.
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
        }
        if (e.store) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
    }
    // The archive is written to disk here, so errors in reading sources or compressing surface at
    // this call and not when the entries are added.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Gives an empty string for a missing file as well as for an empty one, so comparisons need
// non-empty expected text to prove that a file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lower-case letters from a seeded generator. The sequence of mt19937 is fixed by the C++
// standard, and taking % 26 directly avoids library-specific distributions, so a seed gives the
// same text everywhere.
std::string RandomText(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>('a' + rng() % 26);
    return text;
}

TEST(ZipReader, ListsEntriesInArchiveOrderAndStreamsBytes) {
    TempDir dir;
    // 700 KiB is more than two of the reader's 256 KiB buffers, so streaming it takes at least
    // three chunks.
    const std::string big = RandomText(700 * 1024, 1);
    // "z.txt" comes first so that a reader that sorted names would fail the order check.
    MakeZip(dir.path() / "t.zip", {{"z.txt", "last letter first"}, {"a", "", TestEntry::Dir}, {"a/b.bin", big}});

    Result<ZipReader> reader = ZipReader::Open(dir.path() / "t.zip");
    ASSERT_TRUE(reader) << reader.error();
    ASSERT_EQ(reader->EntryCount(), 3u);

    const std::pair<std::string, bool> expected[] = {{"z.txt", false}, {"a/", true}, {"a/b.bin", false}};
    for (std::uint64_t i = 0; i < 3; ++i) {
        Result<ZipEntry> entry = reader->Entry(i);
        ASSERT_TRUE(entry) << entry.error();
        EXPECT_EQ(entry->name, expected[i].first);
        EXPECT_EQ(entry->isDirectory, expected[i].second);
        EXPECT_FALSE(entry->isSymlink);
    }
    EXPECT_EQ(reader->Entry(2)->size, big.size());

    std::string streamed;
    int chunks = 0;
    Status status = reader->ReadEntry(2, [&](ByteView chunk) {
        streamed.append(AsText(chunk));
        ++chunks;
        return Ok();
    });
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(streamed, big);
    EXPECT_GT(chunks, 1);

    // A failing sink stops the read and its error is the result.
    int calls = 0;
    Status stopped = reader->ReadEntry(2, [&](ByteView) {
        ++calls;
        return Status(Fail("disk full"));
    });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), "disk full");
    EXPECT_EQ(calls, 1);

    Result<Bytes> whole = reader->ReadEntry(0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(AsText(*whole), "last letter first");
}

TEST(ZipReader, OpenFailsForMissingOrNonZipFiles) {
    TempDir dir;
    Result<ZipReader> missing = ZipReader::Open(dir.path() / "none.zip");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none.zip"), std::string::npos);

    std::ofstream(dir.path() / "text.zip") << "this is not an archive, only some text";
    EXPECT_FALSE(ZipReader::Open(dir.path() / "text.zip"));
}

// Flips bits in one stored byte and expects the checksum to expose it. Storing the entry
// uncompressed matters: the marker can then be found in the raw file, and the change reaches the
// data itself rather than a compressed stream.
TEST(ZipReader, DamagedEntryFailsItsRead) {
    TempDir dir;
    const std::string payload = "PAYLOAD-" + RandomText(4000, 2);
    MakeZip(dir.path() / "t.zip", {{"ok.txt", "fine"}, {"bad.txt", payload, TestEntry::File, /*store=*/true}});
    std::string bytes = ReadFile(dir.path() / "t.zip");
    std::size_t at = bytes.find("PAYLOAD-");
    ASSERT_NE(at, std::string::npos);
    // Offset 100 lies well inside the 4008-byte payload, so the headers stay intact and the
    // archive still opens.
    bytes[at + 100] ^= 0x55;
    std::ofstream(dir.path() / "t.zip", std::ios::binary | std::ios::trunc) << bytes;

    Result<ExtractSummary> result = ExtractZip(dir.path() / "t.zip", dir.path() / "out");
    ASSERT_FALSE(result);
    // The reader's own errors give only an index such as "#1", so finding the name here shows that
    // extraction reports which entry failed.
    EXPECT_NE(result.error().find("zip entry \"bad.txt\""), std::string::npos) << result.error();
}

TEST(ZipExtract, SafeEntryPathNormalisesOrRefuses) {
    const std::pair<std::string, std::string> accepted[] = {
        {"a/b.txt", "a/b.txt"}, {"a\\b.txt", "a/b.txt"}, {"a//b", "a/b"}, {"./a/./b", "a/b"},
        {"a/", "a"},            {"./", ""},               {"a..b/c..", "a..b/c.."},
    };
    for (const auto& [name, path] : accepted) {
        Result<std::string> result = SafeEntryPath(name);
        ASSERT_TRUE(result) << name << ": " << result.error();
        EXPECT_EQ(*result, path) << name;
    }
    // "a/.." is refused although it would stay inside the target, because a ".." component is
    // refused wherever it stands. "a..b/c.." above passes since its dots are only parts of longer
    // names. "c:x" has a drive letter but no separator and is refused too.
    for (const char* name : {"../x", "a/../../x", "..\\x", "a/..", "/etc/x", "\\x", "C:\\x", "c:x"}) {
        EXPECT_FALSE(SafeEntryPath(name)) << name;
    }
}

// The refused entry follows a good one, so an extractor that checked each entry just before
// writing it would leave good.txt behind.
TEST(ZipExtract, RefusesEscapingEntriesAndWritesNothing) {
    TempDir dir;
    const fs::path absolute = dir.path() / "abs" / "x";
    const std::pair<std::string, std::string> cases[] = {
        {"../x", "\"..\""},
        {"a/../../x", "\"..\""},
        {"..\\x", "\"..\""},
        {absolute.string(), "absolute"},
        {"C:\\x", "absolute"},
    };
    for (const auto& [name, reason] : cases) {
        const fs::path zip = dir.path() / "t.zip";
        // The target sits two levels down so that an escape still lands inside the temporary
        // folder: "../x" from sub/out would become sub/x, which is looked for below.
        const fs::path out = dir.path() / "sub" / "out";
        MakeZip(zip, {{"good.txt", "written first in archive order"}, {name, "evil"}});
        Result<ExtractSummary> result = ExtractZip(zip, out);
        ASSERT_FALSE(result) << name;
        EXPECT_NE(result.error().find("zip entry \"" + name + "\""), std::string::npos) << result.error();
        EXPECT_NE(result.error().find(reason), std::string::npos) << result.error();
        // The checks run before anything is written: not even the good entry.
        EXPECT_FALSE(fs::exists(out)) << name;
        EXPECT_FALSE(fs::exists(dir.path() / "x")) << name;
        EXPECT_FALSE(fs::exists(dir.path() / "sub" / "x")) << name;
        EXPECT_FALSE(fs::exists(absolute)) << name;
    }
}

// The second entry would be written through the link made by the first. Extraction has to fail at
// "link" itself, as the expected message shows.
TEST(ZipExtract, RefusesSymbolicLinkEntries) {
    TempDir dir;
    MakeZip(dir.path() / "t.zip", {{"link", "/etc", TestEntry::Symlink}, {"link/passwd", "x"}});
    Result<ExtractSummary> result = ExtractZip(dir.path() / "t.zip", dir.path() / "out");
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("zip entry \"link\": symbolic link"), std::string::npos) << result.error();
}

// Covers a link already on disk in both positions: as a folder on the way to a file, and as the
// file's own name. The outside folder is checked each time, since an error alone would not prove
// that nothing was written there.
TEST(ZipExtract, DoesNotFollowLinksAlreadyInTheTarget) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(out);
    fs::create_directories(outside);
    std::ofstream(outside / "f.txt") << "original";
    fs::create_directory_symlink(outside, out / "dirlink");
    fs::create_symlink(outside / "f.txt", out / "filelink");

    MakeZip(dir.path() / "a.zip", {{"dirlink/x", "evil"}});
    Result<ExtractSummary> viaFolder = ExtractZip(dir.path() / "a.zip", out);
    ASSERT_FALSE(viaFolder);
    EXPECT_NE(viaFolder.error().find("outside the target"), std::string::npos) << viaFolder.error();
    EXPECT_FALSE(fs::exists(outside / "x"));

    MakeZip(dir.path() / "b.zip", {{"filelink", "evil"}});
    Result<ExtractSummary> viaFile = ExtractZip(dir.path() / "b.zip", out);
    ASSERT_FALSE(viaFile);
    EXPECT_NE(viaFile.error().find("outside the target"), std::string::npos) << viaFile.error();
    EXPECT_EQ(ReadFile(outside / "f.txt"), "original");
}

TEST(ZipExtract, ExtractsFoldersAndNestedFiles) {
    TempDir dir;
    const fs::path out = dir.path() / "pkg.zip";  // package folders are named like their zip
    const std::string big = RandomText(300 * 1024, 5);
    MakeZip(dir.path() / "t.zip", {{"a", "", TestEntry::Dir},
                                    {"a/b.bin", big},
                                    {"c\\d.txt", "backslash separated"},
                                    {"./e.txt", "new"},
                                    {"deep/er/f.txt", "nested without folder entries"}});
    fs::create_directories(out);
    // The old text is longer than "new", so overwriting without truncating would leave a tail and
    // fail the comparison below.
    std::ofstream(out / "e.txt") << "old content that is longer than the new one";

    std::vector<std::uint64_t> progress;
    ExtractOptions options;
    options.onProgress = [&](std::uint64_t written, std::uint64_t) { progress.push_back(written); };
    Result<ExtractSummary> result = ExtractZip(dir.path() / "t.zip", out, options);
    ASSERT_TRUE(result) << result.error();
    // Only the explicit "a/" entry counts. The folders c, deep and deep/er, created on the way to
    // files, do not.
    EXPECT_EQ(result->directories, 1u);
    EXPECT_EQ(result->files, 4u);
    EXPECT_TRUE(fs::is_directory(out / "a"));
    EXPECT_EQ(ReadFile(out / "a" / "b.bin"), big);
    EXPECT_EQ(ReadFile(out / "c" / "d.txt"), "backslash separated");
    EXPECT_EQ(ReadFile(out / "e.txt"), "new");
    EXPECT_EQ(ReadFile(out / "deep" / "er" / "f.txt"), "nested without folder entries");
    // Five entries give four calls: the count matches the files, with none for the folder entry.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress.back(), result->bytes);
}

TEST(ZipExtract, CapsTheTotalSizeAndHonoursStop) {
    TempDir dir;
    MakeZip(dir.path() / "t.zip", {{"one.bin", std::string(1000, '1')}, {"two.bin", std::string(1000, '2')}});

    ExtractOptions tight;
    // 1000 bytes fit, and the second entry brings the declared sum to 2000, so the error must name
    // two.bin.
    tight.maxTotalBytes = 1500;
    Result<ExtractSummary> refused = ExtractZip(dir.path() / "t.zip", dir.path() / "out", tight);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("zip entry \"two.bin\""), std::string::npos) << refused.error();
    EXPECT_NE(refused.error().find("1500"), std::string::npos) << refused.error();
    EXPECT_FALSE(fs::exists(dir.path() / "out"));

    ExtractOptions exact;
    // The limit is inclusive: a sum of exactly 2000 bytes is allowed.
    exact.maxTotalBytes = 2000;
    EXPECT_TRUE(ExtractZip(dir.path() / "t.zip", dir.path() / "out", exact));

    // Set before extraction starts, so the outcome does not depend on timing between threads.
    std::atomic<bool> stop{true};
    ExtractOptions stopped;
    stopped.stop = &stop;
    Result<ExtractSummary> result = ExtractZip(dir.path() / "t.zip", dir.path() / "out2", stopped);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("stopped"), std::string::npos);
}

TEST(ZipExtract, RefusesArchivesThatExpandFarBeyondTheirSize) {
    TempDir dir;
    // 8 MiB of zeros deflate to a few kilobytes: a small bomb.
    MakeZip(dir.path() / "bomb.zip", {{"zeros.bin", std::string(std::size_t{8} << 20, '\0')}});
    MakeZip(dir.path() / "small.zip", {{"zeros.bin", std::string(std::size_t{512} << 10, '\0')}});
    MakeZip(dir.path() / "plain.zip", {{"text.txt", RandomText(std::size_t{2} << 20, 5)}});
    const std::uint64_t bombBytes = fs::file_size(dir.path() / "bomb.zip");
    // Guards the test's premise: the zip must be so small that 100 times its size is still below
    // the 8 MiB it expands to.
    ASSERT_LT(bombBytes * 100, std::uint64_t{8} << 20);

    struct Case {
        std::string zip;
        double maxRatio;
        std::uint64_t floor;
        bool extracts;
    };
    const Case cases[] = {
        {"bomb.zip", 100, 1 << 20, false},
        {"bomb.zip", 0, 1 << 20, true},          // no ratio limit
        {"small.zip", 100, 1 << 20, true},       // below the floor
        {"small.zip", 100, 0, false},
        {"plain.zip", 100, 0, true},             // ordinary text compresses well below the ratio
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zip + " ratio " + std::to_string(c.maxRatio) + " floor " + std::to_string(c.floor));
        ExtractOptions options;
        options.maxRatio = c.maxRatio;
        options.ratioFloorBytes = c.floor;
        // Each case gets its own target, so a folder left by an earlier success cannot upset the
        // check that a refused one wrote nothing.
        const fs::path out = dir.path() / ("out" + std::to_string(n++));
        Result<ExtractSummary> result = ExtractZip(dir.path() / c.zip, out, options);
        EXPECT_EQ(static_cast<bool>(result), c.extracts) << (result ? "" : result.error());
        if (!result) {
            EXPECT_NE(result.error().find("archive expands beyond the limit"), std::string::npos) << result.error();
            // Refused from the declared sizes, before anything was written.
            EXPECT_FALSE(fs::exists(out));
        }
    }
    EXPECT_EQ(ExpansionLimit(1000, {}), std::uint64_t{1} << 20);
    EXPECT_EQ(ExpansionLimit(std::uint64_t{100} << 20, {}), std::uint64_t{2} << 30);
}

}  // namespace
}  // namespace platform::files
