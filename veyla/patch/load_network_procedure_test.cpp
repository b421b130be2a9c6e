/*
 * Runs the download step inside the whole patch chain against a local test server whose faults
 * stall, fail, corrupt or lengthen downloads. The tests steer by two kinds of evidence: log lines,
 * whose number and order show starts, retries and checks, and the files left in the cache and data
 * folders. Stalls hold downloads at a known point so that slots, focus changes and a server stop
 * can be examined midway. The time-out test is the exception: it calls the calculation directly on
 * a procedure of its own.
 */
#include "veyla/patch/load_network_procedure.h"

#include <gmock/gmock.h>

#include "testing/log_capture.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_test_fixture.h"

namespace veyla {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_patch::PatchTest;
using testing_support::HasLog;
using testing_support::HasLogContaining;
namespace fs = std::filesystem;

class DownloadTest : public PatchTest {
protected:
    LoadNetWorkProcedure* Downloads(PatchManager* manager) {
        // Gives null once the chain has moved to another step, so callers check the pointer before
        // using it.
        return dynamic_cast<LoadNetWorkProcedure*>(manager->GetCurrentProceduer());
    }
    // Frames until `n` downloads wait at the server's stall point.
    bool RunUntilStalled(int n) {
        return RunUntilReal([&] { return server->faults().StalledNow() >= n; }, std::chrono::seconds(10));
    }
};

TEST_F(DownloadTest, SevenPackagesFiveAtOnceTheSixthAfterOneIsChecked) {
    for (int i = 0; i < 7; ++i) AddPackage("p" + std::to_string(i) + ".zip", 20000, i + 1);
    server->faults().StallDownloads("*", 100);
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilStalled(5)) << testing_support::DumpLogs(logs());
    // Half a second of frames gives OnUpdate many chances to start a sixth download, which a check
    // straight after the stall could miss.
    RunFor(0.5);  // no sixth download starts while five are active
    EXPECT_EQ(server->faults().StalledNow(), 5);
    ASSERT_NE(Downloads(manager), nullptr);
    EXPECT_EQ(Downloads(manager)->DownLoadInfoList.size(), 5u);
    // Seven names less the five started leave two in the queue.
    EXPECT_EQ(Downloads(manager)->differResQue.size(), 2u);
    EXPECT_EQ(LinesWith("Wait_LoadDownSingle, PackageName:").size(), 5u);

    server->faults().ReleaseStalls();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    ASSERT_EQ(completed, 1);
    // The sixth and seventh started only after a download was checked.
    auto texts = logs().Texts();
    auto firstChecked = std::find_if(texts.begin(), texts.end(),
                                     [](const std::string& t) { return t.rfind("WriteZipThread 成功", 0) == 0; });
    ASSERT_NE(firstChecked, texts.end());
    // Counts the start lines logged before the first successful check. Five proves that the sixth
    // download waited for a free slot, which the final total of seven alone would not show.
    size_t startsBefore = std::count_if(texts.begin(), firstChecked, [](const std::string& t) {
        return t.rfind("Wait_LoadDownSingle, PackageName:", 0) == 0;
    });
    EXPECT_EQ(startsBefore, 5u);
    EXPECT_EQ(LinesWith("Wait_LoadDownSingle, PackageName:").size(), 7u);
    EXPECT_EQ(downloadProgress().size(), 7u);
    EXPECT_THAT(downloadProgress().back(), ::testing::Pair(7, 7));
    EXPECT_THAT(logs(), HasLog("<color=red>LoadNetWorkProcedure is Done!!!</color>， DownLoadInfoList.Count = 0"));
    // The unpacked payload shows that the step after the downloads ran for each of the seven
    // packages.
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(fs::exists(dataDir() / ("p" + std::to_string(i) + ".zip") / "payload.bin"));
}

TEST_F(DownloadTest, TimeOutsFollowTheSizeAndRetries) {
    PatchManager* manager = PatchManager::Instance();
    manager->OnInitialize(false);
    DataManage::Instance().AddResourceInfo({"", "", "big.zip", "zip", "", 40000000});
    DataManage::Instance().AddResourceInfo({"", "", "small.zip", "zip", "", 1000});
    // A size equal to the threshold already counts as large, which pins the comparison as "at
    // least".
    DataManage::Instance().AddResourceInfo({"", "", "edge.zip", "zip", "", LoadNetWorkProcedure::kLargePackageBytes});
    LoadNetWorkProcedure procedure(*manager);
    // OnInitialize is not called on this procedure, so the counts are set by hand; 3 stands for a
    // package that has used no retry.
    procedure.retryCnt = {{"big", 3}, {"small", 3}, {"edge", 3}};
    EXPECT_EQ(procedure.GetLoadAssetTime("big.zip"), 120);
    EXPECT_EQ(procedure.GetLoadAssetTime("small.zip"), 60);
    EXPECT_EQ(procedure.GetLoadAssetTime("edge.zip"), 120);
    // A count of 2 means one retry was taken: small doubles from 60 to 120, while big would reach
    // 240 and stays at the cap of 120.
    procedure.retryCnt = {{"big", 2}, {"small", 2}};
    EXPECT_EQ(procedure.GetLoadAssetTime("big.zip"), 120);
    EXPECT_EQ(procedure.GetLoadAssetTime("small.zip"), 120);
}

TEST_F(DownloadTest, FourFailuresGiveTheDownloadsUp) {
    AddPackage("chair.zip", 1000);
    // Four failures use up the first attempt and its three retries, so a fifth request would
    // succeed if the step wrongly went on.
    server->faults().FailDownloads("chair.zip", 4);
    PatchManager* manager = StartPatch();
    // The wait also ends on a halt: it returns true here although the chain never completes, as
    // the zero count further down confirms.
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    EXPECT_EQ(manager->halt(), PatchHalt::DownloadGaveUp);
    EXPECT_THAT(LinesWith("vk: 重新下载"), ElementsAre("<color=blue>vk: 重新下载</color>chair 2",
                                                    "<color=blue>vk: 重新下载</color>chair 1",
                                                    "<color=blue>vk: 重新下载</color>chair 0"));
    EXPECT_THAT(logs(), HasLog("vk: 连续三次下载资源失败chair " + server->Url("files/packages/chair.zip")));
    EXPECT_THAT(logs(), HasLogContaining("<color=red>vk:request is Error!!</color>(chair) = HTTP/1.1 500"));
    // 60 s for the first attempt, 120 s for the retries, one second apart.
    auto starts = LinesWith("下载开始");
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_THAT(starts[0], HasSubstr("time(60)"));
    EXPECT_THAT(starts[3], HasSubstr("time(120)"));
    // The retry line is logged after the pause, so the gap between it and the error line measures
    // the one-second delay.
    EXPECT_NEAR(TimeOf("vk: 重新下载") - TimeOf("vk:request is Error!!"), 1.0, 0.1);
    // Nothing more happens.
    RunFor(3.0);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(LinesWith("下载开始").size(), 4u);
    EXPECT_FALSE(fs::exists(dataDir() / "chair.zip"));
}

TEST_F(DownloadTest, AFailedCheckIsRetriedAndAStaleFileOfEqualLengthReplaced) {
    std::string chair = AddPackage("chair.zip", 3000);
    std::string good = ReadFile(shopDir() / "packages" / "chair.zip");
    // A stale file as long as the new one, and a first download with wrong bytes.
    WriteFile(cacheDir() / "chair.zip", std::string(good.size(), 'x'));
    server->faults().ServeWrongBytes("chair.zip");
    PatchManager* manager = StartPatch();
    // The retry comes a second after the failed check.
    ASSERT_TRUE(RunUntilReal([&] { return !LinesWith("WriteZipThread  finally!!!").empty(); }));
    server->faults().ServeWrongBytes("chair.zip", false);
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    ASSERT_EQ(completed, 1);
    EXPECT_THAT(LinesWith("vk: 重新下载"), ElementsAre("<color=blue>vk: 重新下载</color>chair 2"));
    EXPECT_EQ(ReadFile(dataDir() / "chair.zip" / "payload.bin").size(), 3000u);
    EXPECT_FALSE(fs::exists(cacheDir() / "chair.zip"));
    // Neither the rejected file of the first attempt nor the accepted one of the second remains
    // here.
    EXPECT_TRUE(fs::is_empty(cacheDir() / ".partial"));
}

TEST_F(DownloadTest, FocusLostAndRegainedMidDownload) {
    AddPackage("chair.zip", 50000);
    AddPackage("desk.zip", 50000, 2);
    server->faults().StallDownloads("*", 1000);
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilStalled(2));
    engine::Application::SetFocused(false);
    EXPECT_THAT(logs(), HasLog("Orvel:LoadAssetScripts: OnApplicationFocus = False"));
    LoadNetWorkProcedure* downloads = Downloads(manager);
    ASSERT_NE(downloads, nullptr);
    // The names come out in alphabetical order because they are collected from a map.
    EXPECT_THAT(downloads->focusLoadingList, ElementsAre("chair.zip", "desk.zip"));
    // Letting the server go on while focus is away would allow any request that was not cancelled
    // to finish and log a success.
    server->faults().ReleaseStalls();
    RunRealFor(std::chrono::milliseconds(300));
    // The interrupted downloads neither finish nor count as failures.
    EXPECT_TRUE(LinesWith("WriteZipThread 成功").empty());
    EXPECT_TRUE(LinesWith("vk: 重新下载").empty());

    engine::Application::SetFocused(true);
    EXPECT_THAT(logs(), HasLog("Orvel:LoadAssetScripts: OnApplicationFocus = True"));
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    // Two starts before the focus loss and two after it make four.
    EXPECT_EQ(LinesWith("Wait_LoadDownSingle, PackageName:").size(), 4u);
    EXPECT_TRUE(LinesWith("vk: 重新下载").empty());
    // Restarted downloads keep the first-attempt time-out: no retry was taken.
    for (const auto& line : LinesWith("下载开始")) EXPECT_THAT(line, HasSubstr("time(60)"));
    EXPECT_TRUE(fs::exists(dataDir() / "desk.zip" / "payload.bin"));
}

TEST_F(DownloadTest, TheServerKilledMidDownloadIsRetriedOnceItIsBack) {
    AddPackage("chair.zip", 50000);
    server->faults().StallDownloads("chair.zip", 1000);
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilStalled(1));
    // The port is saved because the records already hold addresses with it; a server on another
    // port would not be found by the retry.
    const int port = server->port();
    server->Stop();
    ASSERT_TRUE(RunUntilReal([&] { return !LinesWith("vk:request is Error!!").empty(); }));
    // The stall has to be cleared too, or the retry would stop at the same point again.
    server->faults().Clear();
    server->SetPort(port);
    ASSERT_TRUE(server->Start());
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    EXPECT_EQ(completed, 1);
    // A single retry suffices, since the server is back before the one-second pause ends.
    EXPECT_THAT(LinesWith("vk: 重新下载"), ElementsAre("<color=blue>vk: 重新下载</color>chair 2"));
    EXPECT_TRUE(fs::exists(dataDir() / "chair.zip" / "payload.bin"));
}

TEST_F(DownloadTest, ADownloadLargerThanItsRecordIsStoppedAndRefusedAlone) {
    AddPackage("chair.zip", 3000);
    AddPackage("desk.zip", 3000, 2);
    // chair's download goes on for 256 MiB past the record's size, with no
    // length announced.
    server->faults().PadDownloads("chair.zip", int64_t{256} << 20);
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    // The chain completes although one package is missing: one checked and one refused together
    // make up the two that were needed.
    EXPECT_EQ(completed, 1);
    const int64_t recordSize = static_cast<int64_t>(fs::file_size(shopDir() / "packages" / "chair.zip"));
    EXPECT_THAT(logs(), HasLog("refused package \"chair.zip\": the download exceeds the record's size of " +
                                 std::to_string(recordSize) + " bytes"));
    // Refused at once, not retried; the other package goes on.
    EXPECT_TRUE(LinesWith("vk: 重新下载").empty());
    ASSERT_EQ(manager->refusedPackages().size(), 1u);
    EXPECT_EQ(manager->refusedPackages()[0].name, "chair.zip");
    EXPECT_FALSE(fs::exists(dataDir() / "chair.zip"));
    EXPECT_FALSE(fs::exists(cacheDir() / "chair.zip"));
    // The cut-off download had already written part of its file, so an empty folder shows that
    // refusal cleans up as well.
    EXPECT_TRUE(fs::is_empty(cacheDir() / ".partial"));
    EXPECT_TRUE(fs::exists(dataDir() / "desk.zip" / "payload.bin"));
}

}  // namespace
}  // namespace veyla
