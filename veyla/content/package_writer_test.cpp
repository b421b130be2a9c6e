/*
 * Packs descriptions end to end: one is read from the sample folder or written by the test, parsed
 * by ReadPackageDescription and handed to WritePackage. The first test then reopens the zip and
 * parses the manifest and the prefab bundle out of it. The second feeds in broken descriptions and
 * takes the error from whichever of the two steps refuses them. Zips and hand-written descriptions
 * live in the fixture's temporary directory.
 */
#include "veyla/content/package_writer.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/files/zip_reader.h"
#include "testing/engine_fixture.h"

namespace veyla::content {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class PackageWriterTest : public testing_support::EngineFixture {
protected:
    // `name` may contain folders, as the parent directory is made first. The stream is a temporary
    // that closes at the end of its statement, so the text is on disk before the path is returned.
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        auto path = tempDir() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(PackageWriterTest, PacksTheSampleChairWithItsLibrary) {
    auto description = ReadPackageDescription(std::filesystem::path(VEYLA_SAMPLE_SOURCE) / "chair.json");
    ASSERT_TRUE(description) << description.error();
    auto zip = tempDir() / "chair.zip";
    auto packed = WritePackage(*description, zip);
    ASSERT_TRUE(packed) << packed.error();
    EXPECT_EQ(packed->fileName, "chair.zip");
    EXPECT_EQ(packed->size, std::filesystem::file_size(zip));
    // A SHA-256 is 32 bytes, written as two hexadecimal digits each.
    EXPECT_EQ(packed->signature.size(), 64u);

    auto reader = platform::files::ZipReader::Open(zip);
    ASSERT_TRUE(reader);
    std::vector<std::string> names;
    for (uint64_t i = 0; i < reader->EntryCount(); ++i) names.push_back(reader->Entry(i)->name);
    // ElementsAre fixes the order as well as the names, and the reads of entries 0 and 1 below
    // rely on that order.
    EXPECT_THAT(names, ElementsAre("AssetBundles", "chair%prefab.orvel3d", "woods%lib.orvel3d"));
    auto manifestBytes = reader->ReadEntry(0);
    ASSERT_TRUE(manifestBytes);
    auto manifest = ContentManifest::Parse(platform::files::AsText(*manifestBytes));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_THAT(manifest->GetDirectDependencies("chair%prefab.orvel3d"), ElementsAre("woods%lib.orvel3d"));
    auto bundleBytes = reader->ReadEntry(1);
    auto bundle = ParseBundle(platform::files::AsText(*bundleBytes));
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->templates.count("chair"), 1u);

    // The same description always gives the same bytes.
    auto again = WritePackage(*description, tempDir() / "again.zip");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->signature, packed->signature);
}

TEST_F(PackageWriterTest, RefusesBrokenDescriptions) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"name": "../x", "template": {}})", "is not a content name"},
        {R"({"name": "Box"})", "missing \"template\""},
        {R"({"name": "Box", "template": {"primitive": "cube", "material": "nowhere"}})", "no material \"nowhere\""},
        {R"({"name": "Box", "template": {}, "dependencies": ["missing.json"]})", "cannot read"},
        {R"({"name": "Box", "template": {}, "dependencies": ["loop-a.json"]})", "cycle"},
        {R"({"name": "Box", "template": {}, "colour": 1})", "unknown member \"colour\""},
    };
    // The cycle does not pass through box.json itself: box needs a, a needs b and b needs a again.
    // In contrast, missing.json is never written, which gives the "cannot read" case.
    Write("loop-a.json", R"({"name": "a", "dependencies": ["loop-b.json"]})");
    Write("loop-b.json", R"({"name": "b", "dependencies": ["loop-a.json"]})");
    for (const Case& c : cases) {
        auto path = Write("box.json", c.text);
        auto description = ReadPackageDescription(path);
        std::string error;
        if (!description) {
            error = description.error();
        } else {
            // A description that reads well must still fail here, when its references are checked.
            auto packed = WritePackage(*description, tempDir() / "box.zip");
            ASSERT_FALSE(packed) << c.text;
            error = packed.error();
        }
        EXPECT_THAT(error, HasSubstr(c.error)) << c.text;
    }
    // Every case packs to the same path, so one look at the end covers them all: a refused package
    // leaves no zip.
    EXPECT_FALSE(std::filesystem::exists(tempDir() / "box.zip"));
}

}  // namespace
}  // namespace veyla::content
