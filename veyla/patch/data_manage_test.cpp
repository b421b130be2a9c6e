/*
 * Tests the package registry and the content lookup that depends on it. The loading tests unpack a
 * sample package on disk, or leave the disk empty, and watch how the answer of GetResource depends
 * on the installed names, the install folder and the built-in templates. The registry test feeds
 * records that share a package name through the add calls, then reads back the snapshots and the
 * saved file.
 */
#include "veyla/patch/data_manage.h"

#include <filesystem>

#include <gmock/gmock.h>

#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/files/zip_extract.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "veyla/content/package_writer.h"

namespace veyla {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

class DataManageTest : public testing_support::EngineFixture {
protected:
    // Built-in templates are registered under global names, so they are taken out again here;
    // otherwise "Prefabs/Chair" would still be found by later tests in the process.
    void TearDown() override {
        engine::Resources::Unregister("Prefabs/Chair");
        engine::Resources::Unregister("Prefabs/Plain");
        EngineFixture::TearDown();
    }
    // Installs the sample package of `description` as the chain would.
    void Install(const std::string& description) {
        auto d = content::ReadPackageDescription(fs::path(VEYLA_SAMPLE_SOURCE) / description);
        ASSERT_TRUE(d);
        // The zip is written beside the "data" folder and unpacked into a folder that keeps the
        // ".zip" name, such as data/chair.zip, which is where the loader looks for bundles.
        fs::path zip = tempDir() / content::PackageFileName(d->name);
        ASSERT_TRUE(content::WritePackage(*d, zip));
        ASSERT_TRUE(platform::files::ExtractZip(zip, tempDir() / "data" / zip.filename()));
    }
};

TEST_F(DataManageTest, ContentOfAPackageThatIsNotInstalledIsNone) {
    engine::Resources::Register("Prefabs/Chair", [](engine::GameObject&) {});
    DataManage& data = DataManage::Instance();
    data.SetResZipPath((tempDir() / "data").string());
    Install("chair.json");
    // The files and a built-in template both exist here, yet the name is not registered. This none
    // is not kept, since the same lookup succeeds once the name is added.
    EXPECT_EQ(data.GetResource("Chair"), nullptr);
    data.AddResourceListInfo("chair");
    auto chair = data.GetResource("Chair");
    ASSERT_NE(chair, nullptr);
    EXPECT_EQ(chair->path(), "content/chair%prefab.orvel3d/chair");
}

TEST_F(DataManageTest, AnInstalledNameWithoutBundlesFallsBackToTheBuiltInTemplate) {
    engine::Resources::Register("Prefabs/Plain", [](engine::GameObject&) {});
    DataManage& data = DataManage::Instance();
    data.AddResourceListInfo("plain");
    // Without an install folder nothing is read from disk.
    EXPECT_EQ(data.GetResource("Plain"), engine::Resources::Load("Prefabs/Plain"));
    data.AddResourceListInfo("nothing");
    // With a folder set, the loader tries to read the bundles, logs the failure and, with no
    // built-in template either, stores none.
    data.SetResZipPath((tempDir() / "data").string());
    EXPECT_EQ(data.GetResource("Nothing"), nullptr);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("content Nothing: cannot read"));
    EXPECT_EQ(data.ResourceDic().count("nothing"), 1u);  // the answer is kept
}

TEST_F(DataManageTest, RegistryUpdates) {
    DataManage& data = DataManage::Instance();
    // Both records name chair.zip but differ in signature, so one pair exercises both rules: first
    // record stays, other signature replaces.
    ResourceInfo first{"p", "AAA", "chair.zip", "zip", "u1", 1};
    ResourceInfo second{"p2", "BBB", "chair.zip", "zip", "u2", 2};
    data.AddResourceInfo(first);
    data.AddResourceInfo(second);
    EXPECT_EQ(data.FindResourceInfo("chair.zip")->url, "u1");  // the first record of a name stays

    data.AddFileResourceInfo(first);
    data.AddFileResourceInfo(ResourceInfo{"other", "AAA", "chair.zip", "x", "y", 9});  // same signature: kept
    EXPECT_EQ(data.FileResInfoList()[0].url, "u1");
    data.AddFileResourceInfo(second);  // another signature: replaced
    ASSERT_EQ(data.FileResInfoList().size(), 1u);
    EXPECT_EQ(data.FileResInfoList()[0], second);

    data.AddFileResourceInfo(std::string("desk.zip"));  // no record this run: nothing
    EXPECT_EQ(data.FileResInfoList().size(), 1u);
    data.AddResourceInfo({"p", "CCC", "desk.zip", "zip", "u3", 3});
    data.AddFileResourceInfo(std::string("desk.zip"));
    data.AddResourceListInfo("desk");
    // Only desk appears although chair.zip is in the installed list: the two lists are filled by
    // separate calls.
    EXPECT_THAT(data.RessourceNameList(), ElementsAre("desk"));
    EXPECT_EQ(data.FileResInfoList().size(), 2u);

    std::string path = (tempDir() / "ResourceInfo.txt").string();
    ASSERT_TRUE(data.SaveResInfoTxt(path, false));
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    // Compares just the start of the line. The replaced chair.zip record still comes first, ahead
    // of desk.zip.
    EXPECT_EQ(line.rfind(R"({"resultCode":200,"resultDesc":"success","data":[{"path":"p2","signature":"BBB")", 0), 0u);
}

}  // namespace
}  // namespace veyla
