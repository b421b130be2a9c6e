/*
 * Runs the whole chain against a local HTTP server, and tests the text and digest helpers on files
 * in the temp folder. A chain test adds packages to the shop, may set faults on the server, starts
 * the chain and runs it until it is done. It then checks the requests the server received, the log
 * and the files in the data and cache folders, all of which come from the shared fixture.
 * RunUntilDone also returns true when the chain halts, so the tests check the completed count or
 * halt() to tell the two endings apart.
 */
#include "veyla/patch/patch_manager.h"

#include <atomic>

#include <gmock/gmock.h>

#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"
#include "veyla/patch/asset_procedure.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_test_fixture.h"
#include "veyla/shop/shop_records.h"

namespace veyla {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_patch::PatchTest;
using testing_support::HasLog;
using testing_support::HasLogContaining;
namespace fs = std::filesystem;

using ChainTest = PatchTest;

// Looks at direct children only and returns the first with that name, or null. The parent keeps
// ownership of the result.
engine::GameObject* Child(engine::GameObject* go, const std::string& name) {
    for (const auto& c : go->children()) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

// Follows three packages from the names request to a loaded template. The signature returned for
// the chair is kept to compare with the saved list.
TEST_F(ChainTest, InstallsEveryPackageWritesTheListAndLoadsContent) {
    std::string chair = AddSamplePackage("chair.json");
    AddSamplePackage("desk.json");
    AddSamplePackage("lamp.json");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    ASSERT_EQ(completed, 1) << PatchHaltName(manager->halt());

    // The names request without a shop carries no query.
    auto requests = server->Requests();
    // Stops the test here if requests are missing, since the next lines index the first two.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/api/sdkApi/sdkForApp/v2/queryResourceName");
    EXPECT_EQ(requests[0].body, R"({"shopName":""})");
    // The names from the first answer become the body of the records request, in the same order.
    EXPECT_EQ(requests[1].body, R"({"names":["chair.zip","desk.zip","lamp.zip"]})");

    // Installed: one folder per package, the zips gone from the cache.
    EXPECT_TRUE(fs::exists(dataDir() / "chair.zip" / "AssetBundles"));
    EXPECT_TRUE(fs::exists(dataDir() / "desk.zip" / "desk%prefab.orvel3d"));
    EXPECT_FALSE(fs::exists(cacheDir() / "chair.zip"));
    std::string list = ReadFile(dataDir() / "ResourceInfo.txt");
    // The list has to be a single line, because ReadOutTxt hands back only the last line of a
    // file.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1);
    auto saved = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(list);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->resultCode, 200);
    EXPECT_EQ(saved->resultDesc, "success");
    ASSERT_EQ(saved->data.size(), 3u);
    EXPECT_EQ(saved->data[0].signature, chair);
    // Downloads end at (3, 3). Unzipping reports (0, 3) before any package is done and also ends
    // at (3, 3).
    EXPECT_THAT(downloadProgress().back(), ::testing::Pair(3, 3));
    EXPECT_THAT(unzipProgress().front(), ::testing::Pair(0, 3));
    EXPECT_THAT(unzipProgress().back(), ::testing::Pair(3, 3));

    // Content loads from the installed package, materials from its library.
    engine::TemplatePtr chairTemplate = DataManage::Instance().GetResource("Chair");
    ASSERT_NE(chairTemplate, nullptr) << testing_support::DumpLogs(logs());
    // Looking up the name in another case gives the very same template, not a second copy.
    EXPECT_EQ(DataManage::Instance().GetResource("chair"), chairTemplate);
    // The material library comes before the prefab that uses it.
    EXPECT_THAT(DataManage::Instance().urlList(), ElementsAre("woods%lib.orvel3d", "chair%prefab.orvel3d"));
    engine::GameObject* instance = engine::Instantiate(chairTemplate);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->name(), "chair(Clone)");
    EXPECT_NE(Child(instance, "Seat"), nullptr);
    ASSERT_NE(DataManage::Instance().GetResource("Desk"), nullptr);
    // Loading the desk appends to the list: the two chair entries stay in front, then come the
    // desk's own library and its prefab.
    EXPECT_THAT(DataManage::Instance().urlList(),
                ElementsAre("woods%lib.orvel3d", "chair%prefab.orvel3d", "metal%lib.orvel3d", "desk%prefab.orvel3d"));
}

// The first run installs both packages; after Restart, the second must find matching signatures
// and download nothing.
TEST_F(ChainTest, ASecondRunFindsEverythingUpToDate) {
    AddPackage("chair.zip");
    AddPackage("desk.zip");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    logs().Clear();
    // Without clearing, the downloads of the first run would fail the check on "/files/" below.
    server->ClearRequests();

    Restart();
    manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    // The count is 1 and not 2, so it has started afresh since the first run.
    EXPECT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLog("<color=blue>differRes.Length</color>:0"));
    for (const auto& r : server->Requests()) EXPECT_THAT(r.target, ::testing::Not(HasSubstr("/files/")));
    auto saved = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(ReadFile(dataDir() / "ResourceInfo.txt"));
    ASSERT_TRUE(saved);
    // Both records are still in the saved list although this run fetched no package.
    EXPECT_EQ(saved->data.size(), 2u);
}

// The shop holds only two of the three packages, so the lamp must be neither requested nor
// installed.
TEST_F(ChainTest, NamesRequestForAShopAndTheRecordsBody) {
    AddPackage("chair.zip");
    AddPackage("desk.zip");
    AddPackage("lamp.zip");
    // The first names request fails: it is repeated with the same URL.
    server->faults().AnswerStatus("queryResourceName", 500, 1);
    PatchManager* manager = StartPatch("X");
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    auto requests = server->Requests();
    ASSERT_GE(requests.size(), 3u);
    // Request 0 is the one answered with 500 and request 1 its repeat, so both must carry the same
    // query and body.
    for (int i : {0, 1}) {
        EXPECT_EQ(requests[i].target, "/api/sdkApi/sdkForApp/v2/queryResourceName?shopName=X");
        // The value of shopName is itself JSON text, which is why its quotes are escaped inside
        // the outer object.
        EXPECT_EQ(requests[i].body, R"({"shopName":"{\"shopName\":\"X\"}"})");
    }
    EXPECT_EQ(requests[0].status, 500);
    EXPECT_THAT(logs(), HasLog("POST参数{\"shopName\":\"X\"}"));
    EXPECT_THAT(logs(), HasLog("500网络"));
    // The shop's names, Chair and Desk, become the records body.
    EXPECT_EQ(requests[2].target, "/api/sdkApi/sdkForApp/getResource");
    EXPECT_EQ(requests[2].body, R"({"names":["chair.zip","desk.zip"]})");
    EXPECT_FALSE(fs::exists(dataDir() / "lamp.zip"));
}

TEST_F(ChainTest, NetworkErrorsAreRepeatedAfterAGrowingPause) {
    AddPackage("chair.zip");
    // Three failures and then a normal answer make four names requests, with three pauses between
    // them.
    server->faults().AnswerStatus("queryResourceName", 502, 3);
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    const std::string request = "加载资源所有的资源名称";
    std::vector<double> gaps;
    // Each gap runs from failure i to the log line of the request that follows it, number i + 1
    // counted from zero. The pause doubles each time, giving 1, 2 and 4 seconds.
    for (size_t i = 0; i < 3; ++i) gaps.push_back(TimeOf(request, i + 1) - TimeOf("502网络", i));
    EXPECT_NEAR(gaps[0], 1.0, 0.05);
    EXPECT_NEAR(gaps[1], 2.0, 0.05);
    EXPECT_NEAR(gaps[2], 4.0, 0.05);
}

// Unlike a 500 or 502 status, which is retried, these answers end the chain and leave their reason
// in halt().
TEST_F(ChainTest, RefusalsAndBadResultCodesStopTheChain) {
    struct Case {
        std::string endpoint;
        bool httpStatus;
        int value;
        std::string log;
        PatchHalt halt;
    };
    // With httpStatus set, the value is the status of the HTTP response; otherwise it is the
    // resultCode inside the JSON answer. That is why 500 stops the chain here but is repeated when
    // it comes as a status.
    const Case cases[] = {
        {"queryResourceName", true, 403, "网络拒绝", PatchHalt::Refused},
        {"getResource", false, 400, "RunPatch(ResourceInfoProcess),参数异常", PatchHalt::BadRequest},
        {"queryResourceName", false, 500, "RunPatch(ResourceNameProcess),服务器异常", PatchHalt::ServerError},
        {"getResource", false, 201, "", PatchHalt::UnexpectedResult},
    };
    AddPackage("chair.zip");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // Faults of the previous case would otherwise still apply to this one.
        server->faults().Clear();
        if (c.httpStatus) {
            server->faults().AnswerStatus(c.endpoint, c.value);
        } else {
            server->faults().AnswerResultCode(c.endpoint, c.value);
        }
        // Cleared for each case, so that a message from an earlier one cannot satisfy the check.
        logs().Clear();
        PatchManager* manager = StartPatch();
        ASSERT_TRUE(RunUntilDone(manager));
        EXPECT_EQ(manager->halt(), c.halt);
        // The 201 case names no message, so only its halt reason is checked.
        if (!c.log.empty()) {
            EXPECT_THAT(logs(), HasLog(c.log));
        }
        // Runs on for two more seconds to show that a halted chain does not resume and finish
        // later.
        RunFor(2.0);
        EXPECT_EQ(completed, 0);
        EXPECT_FALSE(fs::exists(dataDir() / "chair.zip"));
    }
}

// The package folder is never created: an equal signature in the installed list is enough, and
// CompareSignature looks for no file.
TEST_F(ChainTest, InstalledRecordWithTheSameSignatureNeedsNoFile) {
    std::string chair = AddPackage("chair.zip");
    ResourceInfo installed{"packages/chair.zip", chair, "chair.zip", "zip", "http://old/chair.zip", 2000};
    Baseclass<std::vector<ResourceInfo>> older{200, "success", {}};
    Baseclass<std::vector<ResourceInfo>> newest{200, "success", {installed}};
    // Only the last line counts.
    WriteFile(dataDir() / "ResourceInfo.txt", json::ToText(older) + "\n" + json::ToText(newest) + "\n");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLog("<color=blue>differRes.Length</color>:0"));
    // The package is registered by name even though nothing was downloaded or unpacked.
    EXPECT_TRUE(DataManage::Instance().HasResourceName("chair"));
    auto saved = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(ReadFile(dataDir() / "ResourceInfo.txt"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->data.size(), 1u);
    // The whole record is compared, including the old URL and the size of 2000, so the saved list
    // keeps the installed record's values.
    EXPECT_EQ(saved->data[0], installed);
}

// With no installed list, CompareSignature checks the zip in the cache by its digest. A match
// means no difference, so the download step is skipped, but the package must still be unpacked.
TEST_F(ChainTest, ADownloadedIntactZipGoesStraightToTheUnzipStep) {
    std::string chair = AddPackage("chair.zip");
    // The copy has to keep the exact name of the record, since a file under another name is not
    // considered.
    fs::copy_file(shopDir() / "packages" / "chair.zip", cacheDir() / "chair.zip");
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLog("<color=blue>differRes.Length</color>:0"));
    EXPECT_THAT(logs(), ::testing::Not(HasLog("PatchManager:ChangeProcessType(), type(LoadNetWorkProcess)")));
    EXPECT_TRUE(fs::exists(dataDir() / "chair.zip" / "payload.bin"));
    auto saved = json::ParseRecord<Baseclass<std::vector<ResourceInfo>>>(ReadFile(dataDir() / "ResourceInfo.txt"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->data.size(), 1u);
    // The signature is saved for a package that was unpacked without a download in this run.
    EXPECT_EQ(saved->data[0].signature, chair);
}

// An empty shop leaves nothing to fetch or unpack, yet the chain must still write its list and
// announce completion.
TEST_F(ChainTest, NothingToDownloadFinishesAboutOneSecondIntoTheUnzipStep) {
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    double unzipStart = TimeOf("PatchManager:ChangeProcessType(), type(UnzipoProcess)");
    // Guards the subtraction below against a log line that was not found.
    ASSERT_GE(unzipStart, 0);
    EXPECT_NEAR(completedAt - unzipStart, 1.0, 0.05);
    EXPECT_THAT(logs(), HasLog("<color=yellow>AssetUnzip</color>(0)"));
    // An empty list is still written as a full record with its line break, so a later run can read
    // it.
    EXPECT_EQ(ReadFile(dataDir() / "ResourceInfo.txt"), R"({"resultCode":200,"resultDesc":"success","data":[]})" "\n");
    // Losing and regaining focus afterwards announces nothing again.
    engine::Application::SetFocused(false);
    engine::Application::SetFocused(true);
    RunFor(2.0);
    EXPECT_EQ(completed, 1);
}

TEST_F(ChainTest, PackageNamesThatAreNotPlainFileNamesAreRefused) {
    std::string goodZip = shopDir() / "good.zip";
    ASSERT_TRUE(content::WriteZip(goodZip, {{"a.bin", platform::files::ToBytes(Noise(100, 9))}}));
    const std::string zipBytes = ReadFile(goodZip);
    // The handlers run on the server's threads and need the port, which is known only after Start.
    // The atomic lets the test store it later.
    std::atomic<int> port{0};
    fixtures::HttpTestServer fake;  // after what its handlers use, so it stops first
    fake.server().Post("/api/sdkApi/sdkForApp/v2/queryResourceName", [](const httplib::Request&, httplib::Response& res) {
        // The names answer lists only "good"; the other names first appear in the records answer.
        res.set_content(R"({"resultCode":200,"resultDesc":"success","data":{"id":"all","resourceNameList":["good"]}})",
                        "application/json");
    });
    fake.server().Post("/api/sdkApi/sdkForApp/getResource", [&](const httplib::Request&, httplib::Response& res) {
        std::string url = "http://127.0.0.1:" + std::to_string(port.load()) + "/files/";
        json::Json records = json::Json::array();
        // All five records share one valid URL, digest and size, so only the name can cause a
        // refusal. Two names contain a path, one has no zip extension and one has an extra dot.
        for (const char* name : {"../escape.zip", "sub/dir.zip", "notes.txt", "Good.v2.zip", "good.zip"}) {
            records.push_back(ResourceInfo{"p", Sha(zipBytes), name, "zip", url + "good.zip",
                                           static_cast<int64_t>(zipBytes.size())});
        }
        res.set_content(json::Json{{"resultCode", 200}, {"resultDesc", "success"}, {"data", records}}.dump(),
                        "application/json");
    });
    fake.server().Get("/files/good.zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(zipBytes, "application/zip");
    });
    ASSERT_TRUE(fake.Start());
    // Must be stored before the chain starts, because the records handler builds its URLs from it.
    port = fake.port();
    // Sends the chain's requests to this server instead of the fixture's own.
    UrlDefine::SetDomain(fake.Url("/api/"));
    PatchManager* manager = StartPatch();
    ASSERT_TRUE(RunUntilDone(manager));
    ASSERT_EQ(completed, 1);
    EXPECT_THAT(logs(), HasLogContaining("refused package record from the server: \"../escape.zip\""));
    EXPECT_THAT(logs(), HasLogContaining("refused package record from the server: \"sub/dir.zip\""));
    // Records that do not name a zip package are refused alone; the chain goes on.
    EXPECT_THAT(logs(), HasLogContaining("refused package record from the server: \"notes.txt\": not a zip package"));
    EXPECT_THAT(logs(), HasLogContaining("refused package record from the server: \"Good.v2.zip\": not a zip package"));
    std::vector<std::string> refused;
    for (const RefusedPackage& p : manager->refusedPackages()) refused.push_back(p.name);
    // The refused names keep the order in which the server sent them.
    EXPECT_THAT(refused, ElementsAre("../escape.zip", "sub/dir.zip", "notes.txt", "Good.v2.zip"));
    // Of the five records only good.zip is left to compare, hence 1.
    EXPECT_THAT(logs(), HasLog("<color=blue>differRes.Length</color>:1"));
    EXPECT_TRUE(fs::exists(dataDir() / "good.zip" / "a.bin"));
    EXPECT_FALSE(fs::exists(tempDir() / "escape.zip"));
    // The client closes its connections before the fake server stops.
    engine::Engine::Get().Reset();
}

TEST_F(ChainTest, TheRegionRequestFetchesTheShopsPackages) {
    AddPackage("chair.zip");
    AddPackage("desk.zip");
    AddPackage("lamp.zip");
    PatchManager* manager = PatchManager::Instance();
    // The request is logged as soon as the instance exists, before OnInitialize. The text matches
    // whether the permission was already granted or has just been asked for.
    EXPECT_THAT(logs(), HasLogContaining("RequestUserPermission: android.permission.WRITE_EXTERNAL_STORAGE"));
    manager->OnInitialize(false);
    // Both coordinates are exact in binary floating point, so the JSON text shows 116.5 and 39.25
    // without rounding digits.
    manager->LoadRegionAssetList(116.5f, 39.25f, "X");
    ASSERT_TRUE(RunUntilDone(manager)) << testing_support::DumpLogs(logs());
    ASSERT_EQ(completed, 1);
    const std::string body = R"({"longitude":116.5,"latitude":39.25,"shopName":"X"})";
    EXPECT_THAT(logs(), HasLog("<color=purple>外部请求区域资源信息, strJson = </color>" + body));
    auto requests = server->Requests();
    ASSERT_FALSE(requests.empty());
    // The region step takes the place of the names request, so its request is the first one the
    // server sees.
    EXPECT_EQ(requests[0].target, "/api/sdkApi/sdkForApp/getModelResourceByRegion");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_TRUE(fs::exists(dataDir() / "desk.zip"));
    EXPECT_FALSE(fs::exists(dataDir() / "lamp.zip"));
}

// A failing request step re-arms itself; once another step is current its
// routine must stop, and replacing the region step must not leave a routine
// of the freed step behind (the sanitizer build catches a use after free).
TEST_F(ChainTest, AStepThatIsNoLongerCurrentStopsRetrying) {
    AddPackage("chair.zip");
    // The pattern covers all endpoints, so whichever step is current keeps failing until the
    // faults are cleared.
    server->faults().AnswerStatus("*", 502);
    auto count = [&](const std::string& endpoint) {
        size_t n = 0;
        for (const auto& r : server->Requests()) n += r.path.find(endpoint) != std::string::npos;
        return n;
    };
    PatchManager* manager = PatchManager::Instance();
    manager->OnInitialize(false);
    manager->LoadRegionAssetList(116.5f, 39.25f, "X");
    // This pointer is borrowed from the manager's map. It stays valid while the names step runs,
    // because the region step is still registered, but not after the second LoadRegionAssetList,
    // which destroys the step.
    BaseProcedure* region = manager->GetCurrentProceduer();
    ASSERT_NE(region, nullptr);
    // Two requests prove that the step has failed and repeated itself at least once.
    ASSERT_TRUE(RunUntilReal([&] { return count("getModelResourceByRegion") >= 2; }));

    manager->LoadAssetList("");
    ASSERT_EQ(manager->GetCurrentProceduer()->GetType(), PatchProcess::ResourceNameProcess);
    // Disposing the step must end its routines, including one that is waiting out a pause.
    EXPECT_EQ(region->RunningRoutines(), 0u);
    // Taken after the switch, as the number that must not grow while the names step retries.
    const size_t regionRequests = count("getModelResourceByRegion");
    // The names step fails and repeats three times (pauses of 1, 2 and 4 s);
    // the region step it replaced asks nothing more meanwhile.
    ASSERT_TRUE(RunUntilReal([&] { return count("queryResourceName") >= 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(count("getModelResourceByRegion"), regionRequests);

    // Back to the region: the registered region step is replaced by a new one.
    manager->LoadRegionAssetList(116.5f, 39.25f, "X");
    ASSERT_EQ(manager->GetCurrentProceduer()->GetType(), PatchProcess::RegionInfoProcess);
    const size_t namesRequests = count("queryResourceName");
    // Three more region requests show that the new step is retrying by itself, while the names
    // count must stand still.
    ASSERT_TRUE(
        RunUntilReal([&] { return count("getModelResourceByRegion") >= regionRequests + 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(count("queryResourceName"), namesRequests);

    // The server recovers: the current region step finishes the chain.
    server->faults().Clear();
    // The step may still be waiting out a pause when the faults are cleared, so the time limit is
    // generous.
    ASSERT_TRUE(RunUntilDone(manager, std::chrono::seconds(40)));
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(fs::exists(dataDir() / "chair.zip" / "payload.bin"));
}

TEST(PatchHelpersTest, QueriesAreEncodedAndTextFilesReadTheirLastLine) {
    EXPECT_EQ(AssetProcedure::QueryOf(ANShopName{"X"}), "shopName=X");
    // Left as they are, "&" and "=" would split the shop name into a second parameter; encoded,
    // they become %26 and %3D, and the space %20.
    EXPECT_EQ(AssetProcedure::QueryOf(ANShopName{"Shop A&b=1"}), "shopName=Shop%20A%26b%3D1");

    // The process id keeps test processes running side by side from sharing a file.
    fs::path file = fs::temp_directory_path() / ("patch_helpers_" + std::to_string(::getpid()) + ".txt");
    struct Case {
        std::string text;
        std::string last;
    };
    // Covers both kinds of line break, a file without one, an empty file, a byte order mark and an
    // empty last line.
    for (const Case& c : std::vector<Case>{{"a\nb\n", "b"}, {"a\r\nb", "b"}, {"one", "one"}, {"", ""},
                                           {"\xEF\xBB\xBFonly\n", "only"}, {"a\n\n", ""}}) {
        testing_patch::PatchTest::WriteFile(file, c.text);
        auto last = PatchManager::ReadOutTxt(file.string());
        ASSERT_TRUE(last);
        EXPECT_EQ(*last, c.last) << c.text;
    }
    // Removed so that WriteIntoTxt has to create the file and the text of the last case does not
    // precede "first".
    fs::remove(file);
    ASSERT_TRUE(PatchManager::WriteIntoTxt("first", file.string()));
    ASSERT_TRUE(PatchManager::WriteIntoTxt("second", file.string()));
    EXPECT_EQ(*PatchManager::ReadOutTxt(file.string()), "second");
    // A missing file is a failure, unlike an empty one, which gives an empty line.
    EXPECT_FALSE(PatchManager::ReadOutTxt((file.string() + ".missing")));
    fs::remove(file);
}

// The same digest must match in upper case and fail in lower case, because the strings are
// compared exactly. A missing file fails even with the right digest.
TEST(PatchHelpersTest, DigestsAreComparedInUpperCaseExactly) {
    fs::path file = fs::temp_directory_path() / ("patch_digest_" + std::to_string(::getpid()) + ".bin");
    testing_patch::PatchTest::WriteFile(file, "content");
    std::string upper = platform::files::Sha256Hex(std::string_view("content"), platform::files::HexCase::Upper);
    std::string lower = platform::files::Sha256Hex(std::string_view("content"), platform::files::HexCase::Lower);
    EXPECT_TRUE(PatchManager::IsCheckFileDone(file.string(), upper));
    EXPECT_FALSE(PatchManager::IsCheckFileDone(file.string(), lower));
    EXPECT_FALSE(PatchManager::IsCheckFileDone(file.string() + ".missing", upper));
    fs::remove(file);
}

}  // namespace
}  // namespace veyla
