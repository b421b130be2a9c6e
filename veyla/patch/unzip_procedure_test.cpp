/*
 * Drives the unzip step through whole runs of the patch chain and checks what is left on disk, in
 * the log, in the progress reports and on the manager's refused list. Most tests put zips in
 * place, start the chain and pump it until it is done. Where a second run matters, Restart() comes
 * between, so that the next run starts from the files the first one left. The last two tests call
 * the worker's body directly on the test thread with a hand-built Shared, so no timing is
 * involved.
 */
#include "veyla/patch/unzip_procedure.h"

#include <gmock/gmock.h>

#include "testing/log_capture.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_test_fixture.h"
#include "veyla/shop/shop_records.h"

namespace veyla {
namespace {

using ::testing::ElementsAre;
using testing_patch::PatchTest;
using testing_support::HasLog;
using testing_support::HasLogContaining;
namespace fs = std::filesystem;
using platform::files::ToBytes;

using UnzipTest = PatchTest;

// Every file below `root` named `name`.
std::vector<fs::path> FilesNamed(const fs::path& root, const std::string& name) {
    // With the error_code form a root that cannot be opened gives the end iterator at once, so a
    // missing folder yields an empty list instead of an exception.
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == name) out.push_back(it->path());
    }
    return out;
}

TEST_F(UnzipTest, DirectoryAndFileEntriesLandInsideThePackageFolder) {
    // Two odd entries ride along: one without a name, which must not fail the zip, and one with a
    // backslash, which has to act as a folder separator, so "c\d.txt" ends up as d.txt inside c.
    AddZip("chair.zip", {{"a/", {}, true}, {"a/b.bin", ToBytes("bee")}, {"", ToBytes("nameless")},
                         {"c\\d.txt", ToBytes("dee")}});
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    ASSERT_EQ(completed, 1);
    EXPECT_TRUE(fs::is_directory(dataDir() / "chair.zip" / "a"));
    EXPECT_EQ(ReadFile(dataDir() / "chair.zip" / "a" / "b.bin"), "bee");
    EXPECT_EQ(ReadFile(dataDir() / "chair.zip" / "c" / "d.txt"), "dee");
    EXPECT_FALSE(fs::exists(dataDir() / ".staging" / "chair.zip"));
}

TEST_F(UnzipTest, AnUnsafeZipIsRefusedThreeTimesAndTheInstalledPackageStays) {
    AddZip("chair.zip", {{"v1.txt", ToBytes("first")}});
    AddPackage("desk.zip");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    ASSERT_EQ(ReadFile(dataDir() / "chair.zip" / "v1.txt"), "first");
    // Taken now because the second run writes this file again; the signature comparison below
    // needs the first run's records.
    std::string installed = ReadFile(dataDir() / "ResourceInfo.txt");

    // The new chair package tries to write outside its folder.
    AddZip("chair.zip", {{"v2.txt", ToBytes("second")}, {"../../outside.txt", ToBytes("escaped")}});
    AddPackage("lamp.zip");
    Restart();
    manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    // Three attempts give three failure lines but only two retry lines: the third failure leads to
    // giving up instead of another try.
    EXPECT_EQ(LinesWith("OnReUnzipAsset 解压失败(chair.zip)").size(), 3u);
    EXPECT_EQ(LinesWith("OnReUnzipAsset 重新解压(chair.zip)").size(), 2u);
    EXPECT_THAT(logs(), HasLog("OnReUnzipAsset 放弃解压(chair.zip)"));
    EXPECT_THAT(logs(), HasLogContaining("zip entry \"../../outside.txt\""));
    // Nothing outside, the old package untouched, the others installed.
    EXPECT_TRUE(FilesNamed(tempDir(), "outside.txt").empty());
    // v2.txt is a harmless entry placed ahead of the bad one, so finding it nowhere in the data
    // folder shows that entries of a refused zip are not left behind, in staging or elsewhere.
    EXPECT_TRUE(FilesNamed(tempDir() / "data", "v2.txt").empty());
    EXPECT_EQ(ReadFile(dataDir() / "chair.zip" / "v1.txt"), "first");
    EXPECT_TRUE(fs::exists(dataDir() / "lamp.zip" / "payload.bin"));
    auto saved = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(ReadFile(dataDir() / "ResourceInfo.txt"));
    auto before = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(installed);
    ASSERT_TRUE(saved && before);
    std::vector<std::string> names;
    for (const auto& r : saved->data) names.push_back(r.name);
    EXPECT_THAT(names, ElementsAre("chair.zip", "desk.zip", "lamp.zip"));
    // The record has to go on describing the files that are really installed. With the new zip's
    // signature saved here, the list would claim v2 while v1 is on disk.
    EXPECT_EQ(saved->data[0].signature, before->data[0].signature);
    // The refused zip stays downloaded for the next run.
    EXPECT_TRUE(fs::exists(cacheDir() / "chair.zip"));
    ASSERT_EQ(manager->refusedPackages().size(), 1u);
    EXPECT_EQ(manager->refusedPackages()[0].name, "chair.zip");
    EXPECT_THAT(manager->refusedPackages()[0].reason, ::testing::HasSubstr("../../outside.txt"));
}

TEST_F(UnzipTest, AZipBombIsRefusedAndTheOthersInstalled) {
    // 64 MiB of zeros deflate to about 64 KB: far beyond the ratio limit.
    AddZip("bomb.zip", {{"zeros.bin", ToBytes(std::string(size_t{64} << 20, '\0'))}});
    // A good package next to the bad one shows that giving up on a zip does not hold up the rest
    // of the queue.
    AddPackage("desk.zip");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager, std::chrono::seconds(30))) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLogContaining("zip entry \"zeros.bin\": archive expands beyond the limit of"));
    EXPECT_THAT(logs(), HasLog("OnReUnzipAsset 放弃解压(bomb.zip)"));
    EXPECT_FALSE(fs::exists(dataDir() / "bomb.zip"));
    EXPECT_TRUE(FilesNamed(tempDir() / "data", "zeros.bin").empty());
    EXPECT_TRUE(fs::exists(dataDir() / "desk.zip" / "payload.bin"));
    ASSERT_EQ(manager->refusedPackages().size(), 1u);
    EXPECT_EQ(manager->refusedPackages()[0].name, "bomb.zip");
    EXPECT_THAT(logs(), HasLogContaining("refused package \"bomb.zip\": not unpacked:"));

    // A looser ratio, as a setting, lets the same package in.
    Restart();
    // The chain is started by hand here so that the limit can be set before anything is unpacked.
    // The bomb's ratio is 64 MiB to about 64 KB, roughly 1000: above the default of 100, below
    // 2000. Its zip is still in the download folder, because a zip that was given up is not
    // deleted.
    manager = PatchManager::Instance();
    manager->limits.maxUnpackRatio = 2000;
    manager->OnInitialize(false);
    manager->LoadAssetList("");
    ASSERT_TRUE(RunUntilDone(manager, std::chrono::seconds(30))) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(manager->refusedPackages().empty());
    EXPECT_EQ(fs::file_size(dataDir() / "bomb.zip" / "zeros.bin"), size_t{64} << 20);
}

TEST_F(UnzipTest, SymbolicLinksAndAbsoluteNamesAreRefused) {
    // A symbolic link's entry data is its target, so extracting this one as a link would make
    // "escape" point at /etc.
    AddZip("link.zip", {{"escape", ToBytes("/etc"), false, false, true}});
    AddZip("abs.zip", {{"/tmp/absolute-entry.txt", ToBytes("x")}});
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLog("OnReUnzipAsset 放弃解压(link.zip)"));
    EXPECT_THAT(logs(), HasLog("OnReUnzipAsset 放弃解压(abs.zip)"));
    EXPECT_FALSE(fs::exists(dataDir() / "link.zip"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-entry.txt"));
    // Both zips were handled but none was installed, and the pair is (0, 2): the first number
    // counts installed packages, not finished attempts.
    EXPECT_THAT(unzipProgress().back(), ::testing::Pair(0, 2));
}

TEST_F(UnzipTest, TheWorkerUnzipsItsQueueAndAStoppedWorkerTouchesNothing) {
    for (const char* name : {"a.zip", "b.zip"}) {
        ASSERT_TRUE(content::WriteZip(cacheDir() / name, {{"f.txt", ToBytes(name)}}));
    }
    auto shared = std::make_shared<UnzipProcedure::Shared>();
    shared->strUnzipRes = "a.zip";
    shared->tbUnzipResQue = {"b.zip"};
    shared->needUnzipNum = 2;
    auto stopped = std::make_shared<UnzipProcedure::Worker>();
    stopped->stop = true;
    // Runs to its end on this thread. The stop flag is already up, so the worker must return
    // without taking a.zip out of strUnzipRes, from where it can be queued again, and without
    // setting IsUnzipDone, which would pass the stop off as a finished queue.
    UnzipProcedure::WriteUnzipThread(shared, stopped, cacheDir().string(), dataDir().string());
    EXPECT_FALSE(fs::exists(dataDir() / "a.zip"));
    EXPECT_EQ(shared->strUnzipRes, "a.zip");
    EXPECT_FALSE(shared->IsUnzipDone);

    auto worker = std::make_shared<UnzipProcedure::Worker>();
    // The stop flag belongs to the Worker and not to Shared, so a fresh worker carries on with the
    // same state: first a.zip from strUnzipRes, then b.zip from the queue.
    UnzipProcedure::WriteUnzipThread(shared, worker, cacheDir().string(), dataDir().string());
    EXPECT_TRUE(shared->IsUnzipDone);
    EXPECT_EQ(shared->haveUnzipNum, 2);
    EXPECT_EQ(ReadFile(dataDir() / "a.zip" / "f.txt"), "a.zip");
    EXPECT_EQ(ReadFile(dataDir() / "b.zip" / "f.txt"), "b.zip");
    EXPECT_FALSE(fs::exists(cacheDir() / "a.zip"));
    // The exact list also proves that the stopped worker reported no progress.
    EXPECT_THAT(unzipProgress(), ElementsAre(::testing::Pair(1, 2), ::testing::Pair(2, 2)));
}

TEST_F(UnzipTest, AMissingZipIsSkipped) {
    ASSERT_TRUE(content::WriteZip(cacheDir() / "b.zip", {{"f.txt", ToBytes("b")}}));
    auto shared = std::make_shared<UnzipProcedure::Shared>();
    shared->strUnzipRes = "gone.zip";
    shared->tbUnzipResQue = {"b.zip"};
    // needUnzipNum is left at 0 on purpose of nothing more than brevity: the worker ends when the
    // queue is empty, whatever that count says. gone.zip was never written, so b.zip must still be
    // reached after it.
    UnzipProcedure::WriteUnzipThread(shared, std::make_shared<UnzipProcedure::Worker>(), cacheDir().string(),
                                     dataDir().string());
    EXPECT_THAT(logs(), HasLogContaining("<color=red>Unzip(),解压文件不存在！(</color>"));
    EXPECT_TRUE(shared->IsUnzipDone);
    EXPECT_TRUE(fs::exists(dataDir() / "b.zip" / "f.txt"));
}

}  // namespace
}  // namespace veyla
