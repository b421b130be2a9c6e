// End to end: shop visits of the veyla client against the reference shop
// server, each a separate process on loopback. The simulated phone walks
// the sample shop; the server holds the sample content and the sample
// shop's map built at build time.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "platform/files/base64.h"
#include "platform/files/digest.h"
#include "testing/child_process.h"
#include "veyla/ar/test_maps.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ChildProcess;

// Binary mode keeps the bytes unchanged, which the digest comparisons of map files depend on. A
// file that cannot be opened gives an empty string, so a trace that was not written reads as one
// without lines.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The hex digits are upper case. The tests use it to compare two maps by content, and also to
// write a published digest file.
std::string Sha256(const std::string& text) {
    return platform::files::Sha256Hex(text, platform::files::HexCase::Upper);
}

// Counts matches that do not overlap, since the search goes on behind the last match: "aa" is
// found twice in "aaaa". The part must not be empty, or the search would stay at the same
// position.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Gives each test its own folder with a copy of the sample content and its own server process.
// Tests that need a different map, digest or shop list edit the copy first and call StartServer
// afterwards. RunVisit then runs the client against the returned URL, and the checks read the
// client's output and trace, the server's output and the files left in the folder.
class VisitE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time apart. An old
        // folder of the same name is removed first, so no cached map from it can change the
        // result.
        m_dir = fs::temp_directory_path() / ("veyla_visit_e2e_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The content is copied because several tests overwrite the map, its digest or the shop
        // list.
        fs::copy(VEYLA_SAMPLE_CONTENT, m_dir / "content", fs::copy_options::recursive);
        // A fatal failure in SetUp keeps the test body from running, so a missing map is reported
        // here and not as a puzzling failed visit.
        ASSERT_TRUE(fs::exists(m_dir / "content" / "maps" / "map_7")) << "the sample shop's map was not built";
    }
    void TearDown() override {
        // The server is stopped before its folder goes, as its log and content are in there. After
        // a failure the folder stays, with the logs, traces and cached files to look at.
        m_server.Kill();
        if (!HasFailure()) fs::remove_all(m_dir);
    }

    // The map as the server holds it. Tests change this file to alter what is served, and compare
    // the client's copy with it.
    fs::path mapFile() const { return m_dir / "content" / "maps" / "map_7"; }
    // The client's own copy, below the folder that RunVisit passes as --data-dir. A test can put a
    // file here before a visit to stand for an earlier download.
    fs::path cacheFile() const { return m_dir / "data" / "assets" / "mapData" / "map_7"; }

    // Starts shop-server on a free port and returns its API base URL.
    std::string StartServer() {
        const std::vector<std::string> argv{SHOP_SERVER_EXECUTABLE, "--content", (m_dir / "content").string()};
        EXPECT_TRUE(m_server.Start(argv, (m_dir / "server.log").string()));
        const std::string mark = "listening on ";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The server chooses its port itself, so the URL can only be learned from its output,
        // which is polled until the line appears or 20 seconds are over.
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = m_server.Output();
            const auto at = out.find(mark);
            // The line counts only once its newline has arrived, otherwise a half-written URL
            // could be returned. With the mark at 0 and the newline at 30, the URL is the 17
            // characters from 13 on, as the mark is 13 long.
            const auto end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) return out.substr(at + mark.size(), end - at - mark.size());
            std::this_thread::sleep_for(10ms);
        }
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and an empty URL returned. Callers must check for it and stop.
        ADD_FAILURE() << "shop-server did not start: " << m_server.Output();
        return {};
    }

    struct Visit {
        // Stays empty when the client could not be started. An empty optional equals no number, so
        // a comparison with an expected exit code then fails as it should.
        std::optional<int> exitCode;
        std::string output;
        std::string trace;
    };

    // One visit to the end (each takes seconds; a minute is a failure).
    Visit RunVisit(const std::string& url, std::vector<std::string> extra = {}, const std::string& name = "visit") {
        // The name separates the trace and log of several visits in one test. The data and cache
        // folders do not depend on it, so a later visit finds what an earlier one stored.
        const fs::path trace = m_dir / (name + ".jsonl");
        std::vector<std::string> argv{VEYLA_EXECUTABLE, "visit", "--shop-server", url,
                                      "--data-dir", (m_dir / "data").string(), "--cache-dir",
                                      (m_dir / "cache").string(), "--trace", trace.string()};
        // The default of 50 seconds is below the 60 that Wait allows, so a stuck visit can end by
        // itself and say why. A test that passes its own --timeout keeps it, and the option is not
        // given twice.
        if (std::find(extra.begin(), extra.end(), "--timeout") == extra.end()) extra.insert(extra.end(), {"--timeout", "50"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess veyla;
        Visit visit;
        if (!veyla.Start(argv, (m_dir / (name + ".log")).string())) {
            ADD_FAILURE() << veyla.error();
            return visit;
        }
        // The trace is read after the wait, when the client has had its chance to write the whole
        // file.
        visit.exitCode = veyla.Wait(60s);
        visit.output = veyla.Output();
        visit.trace = ReadText(trace);
        return visit;
    }

    // The texts of the trace's log lines.
    static std::vector<std::string> Logs(const std::string& trace) {
        std::vector<std::string> out;
        std::istringstream in(trace);
        for (std::string line; std::getline(in, line);) {
            // Parsing with exceptions off turns a broken line, such as one cut short, into a
            // discarded value that is skipped. The other lines are expected to be JSON objects,
            // because value() throws on anything else.
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("kind", "") == "log") out.push_back(j.value("text", ""));
        }
        return out;
    }
    // Compares the whole text of a log line. For a part of a line, the tests search the raw trace
    // or go through Logs themselves.
    static bool HasLog(const std::string& trace, const std::string& text) {
        for (const std::string& line : Logs(trace)) {
            if (line == text) return true;
        }
        return false;
    }
    // The "visit.step" events' step names, in order.
    static std::vector<std::string> Steps(const std::string& trace) {
        std::vector<std::string> out;
        std::istringstream in(trace);
        for (std::string line; std::getline(in, line);) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && j.value("kind", "") == "visit.step") out.push_back(j.value("step", ""));
        }
        return out;
    }

    fs::path m_dir;
    // A member and not a local of StartServer, so the server runs through the whole test and its
    // request log can be read between visits.
    ChildProcess m_server;
};

// Tells a download from a cache hit. HasLog wants an exact match, so the asterisks and spaces
// count too.
constexpr const char* kDownloadLog = "*************************** CoroutineLoadMap ***************************";

TEST_F(VisitE2eTest, FreshVisitLocalizesAndTheNextTakesTheMapFromTheCache) {
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    Visit first = RunVisit(url, {}, "first");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    // ElementsAre demands exactly these steps in this order, so an extra, missing or repeated step
    // fails the test as well.
    EXPECT_THAT(Steps(first.trace), ::testing::ElementsAre("patch", "patched", "main", "gps", "shops", "select",
                                                           "scene", "map", "session", "localized"));
    EXPECT_THAT(first.output, HasSubstr("localized in Demo Store"));
    // Every package was downloaded, and the loading panel counted the unzips
    // to their end (the panel is sampled once a frame: on a loaded machine
    // all the downloads may end within one frame, so its download text is not
    // always seen).
    for (const char* package : {"chair.zip", "desk.zip", "lamp.zip", "route.zip", "signpost.zip"}) {
        const auto logs = Logs(first.trace);
        // The phrase and the package name must be in the same log line, so the start of another
        // package's download does not count.
        EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [&](const std::string& log) {
            return log.find("下载开始") != std::string::npos && log.find(package) != std::string::npos;
        })) << package;
    }
    // Searches the raw trace, so it relies on JSON written without spaces and with the Chinese
    // text unescaped.
    EXPECT_THAT(first.trace, HasSubstr(R"("text":"资源解压中...100%")"));
    EXPECT_TRUE(HasLog(first.trace, kDownloadLog));
    EXPECT_FALSE(HasLog(first.trace, "地图资源从本地加载"));
    EXPECT_TRUE(HasLog(first.trace, "RequestManager : 启动GPS成功事件回调"));
    EXPECT_TRUE(HasLog(first.trace, "RequestManager : 获取场景（店铺）资源成功事件回调"));
    for (const char* package : {"chair.zip", "desk.zip", "lamp.zip", "signpost.zip"}) {
        EXPECT_TRUE(fs::exists(m_dir / "data" / package / "AssetBundles")) << package;
    }
    // The cache holds the map exactly as served.
    ASSERT_TRUE(fs::exists(cacheFile()));
    // Equal digests show equal content without printing two whole maps when the check fails.
    EXPECT_EQ(Sha256(ReadText(cacheFile())), Sha256(ReadText(mapFile())));
    // The server's request log shows the download from the other side: one successful request for
    // the map.
    EXPECT_EQ(Count(m_server.Output(), "GET /files/maps/7 200"), 1u) << m_server.Output();

    Visit second = RunVisit(url, {}, "second");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(HasLog(second.trace, "地图资源从本地加载"));
    EXPECT_FALSE(HasLog(second.trace, kDownloadLog));
    // The server's output covers both visits, so a count that is still one means the second visit
    // added no request.
    EXPECT_EQ(Count(m_server.Output(), "GET /files/maps/7 200"), 1u) << "the second visit downloaded the map again";
    EXPECT_THAT(second.output, HasSubstr("map 7 from the cache"));
}

TEST_F(VisitE2eTest, CachedMapWithFlippedBytesIsRefusedAndReplaced) {
    std::string map = ReadText(mapFile());
    // Changes one byte in the middle and keeps the length. The choice between two letters makes
    // sure the byte really differs: 'A' becomes 'B', anything else becomes 'A'.
    map[map.size() / 2] = map[map.size() / 2] == 'A' ? 'B' : 'A';
    // No visit has run yet, so the folders of the cache have to be made here.
    fs::create_directories(cacheFile().parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // the client starts.
    std::ofstream(cacheFile(), std::ios::binary) << map;
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    Visit visit = RunVisit(url);
    ASSERT_EQ(visit.exitCode, 0) << visit.output;
    EXPECT_FALSE(HasLog(visit.trace, "地图资源从本地加载"));
    EXPECT_TRUE(HasLog(visit.trace, kDownloadLog));
    EXPECT_EQ(Sha256(ReadText(cacheFile())), Sha256(ReadText(mapFile()))) << "the bad cached map stayed";
    // No temporary file is left beside it.
    size_t files = 0;
    // The folder should hold one entry, the map itself.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(cacheFile().parent_path())) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(VisitE2eTest, WrongMapDigestFailsTheVisitAndCachesNothing) {
    // The server publishes a digest that is not the map's.
    std::ofstream(m_dir / "content" / "maps" / "map_7.sha256") << Sha256("another map") << "\n";
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    Visit visit = RunVisit(url);
    // Exit code 1 stands for a visit that failed, while bad arguments give 2 in the last test.
    EXPECT_EQ(visit.exitCode, 1) << visit.output;
    EXPECT_TRUE(HasLog(visit.trace, "地图文件校验失败：mapId-7"));
    EXPECT_THAT(visit.output, HasSubstr("map 7: the map failed its check"));
    EXPECT_THAT(Steps(visit.trace), Not(::testing::Contains("localized")));
    // A rejected download must not be left in the cache, where a later visit could pick it up.
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(VisitE2eTest, AMapOfAnotherPlaceNeverLocalizes) {
    // A sound map, checked and loaded, of points nowhere in this shop.
    const auto other = veyla::testing::LineMap(200);
    // The map is written as Base64 text in place of the sample shop's map, under the same name, so
    // the server offers it as map 7.
    const std::string text = platform::files::Base64Encode(platform::files::ByteView(other.data(), other.size()));
    std::ofstream(mapFile(), std::ios::binary | std::ios::trunc) << text;
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    // Long enough to reach the map on a loaded machine.
    Visit visit = RunVisit(url, {"--timeout", "30"});
    EXPECT_EQ(visit.exitCode, 1) << visit.output;
    // Reaching the map step shows that the visit did not fail earlier for some other reason, which
    // would also leave out "localized".
    EXPECT_THAT(Steps(visit.trace), ::testing::Contains("map"));
    EXPECT_THAT(Steps(visit.trace), Not(::testing::Contains("localized")));
    // The message repeats the limit given above, so the two numbers must be changed together.
    EXPECT_THAT(visit.output, HasSubstr("never localized within 30 s"));
    EXPECT_THAT(visit.trace, HasSubstr("Localization attempt failed after"));
}

TEST_F(VisitE2eTest, LocationSwitchedOffStopsAtTheFix) {
    const fs::path worlds = fs::path(ORVEL_SOURCE_DIR) / "assets" / "worlds";
    auto handset = nlohmann::json::parse(ReadText(worlds / "handset.json"));
    // The edited handset file is saved in the test's folder, so its world and trajectory are given
    // as full paths into the source tree.
    handset["world"] = (worlds / "shop.json").string();
    handset["trajectory"] = (worlds / "shop_walk.json").string();
    // The one setting that differs on purpose: the world and the walk stay those of the sample
    // shop.
    handset["location"]["enabled"] = false;
    std::ofstream(m_dir / "handset.json") << handset.dump();
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    Visit visit = RunVisit(url, {"--handset", (m_dir / "handset.json").string()});
    EXPECT_EQ(visit.exitCode, 1) << visit.output;
    EXPECT_TRUE(HasLog(visit.trace, "请打开GPS服务"));
    EXPECT_THAT(visit.output, HasSubstr("location is switched off"));
    // The visit has to end before it asks the server for shops, so the request must be absent from
    // the server's log.
    EXPECT_THAT(m_server.Output(), Not(HasSubstr("getShopNames")));
}

TEST_F(VisitE2eTest, NoUsableShopOrAnUnusableChoiceFails) {
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());
    // Far from every shop.
    Visit away = RunVisit(url, {"--gps", "39.9,116.4"}, "away");
    EXPECT_EQ(away.exitCode, 1) << away.output;
    EXPECT_THAT(away.output, HasSubstr("no shop can be used here"));
    // Checked before the next visit starts, because the server's output keeps growing and would
    // then hold the requests of both.
    EXPECT_THAT(m_server.Output(), Not(HasSubstr("getScene")));
    // In the sample shop, asking for the cafe down the road.
    Visit cafe = RunVisit(url, {"--shop", "Corner Cafe"}, "cafe");
    EXPECT_EQ(cafe.exitCode, 1) << cafe.output;
    EXPECT_THAT(cafe.output, HasSubstr("\"Corner Cafe\" cannot be used at this position"));
}

TEST_F(VisitE2eTest, AShopPickedFromTheListReplacesTheDefault) {
    // The cafe moves into the sample shop with a map of its own: both shops
    // can be used, the later one in the list (the cafe) is the default.
    auto shops = nlohmann::json::parse(ReadText(m_dir / "content" / "shops.json"));
    // Entry 0 is the sample shop and entry 1 the cafe. Sharing the position makes both usable at
    // once, which the choice between them needs.
    shops["shops"][1]["longitude"] = shops["shops"][0]["longitude"];
    shops["shops"][1]["latitude"] = shops["shops"][0]["latitude"];
    shops["shops"][1]["radius"] = 500;
    std::ofstream(m_dir / "content" / "shops.json") << shops.dump();
    // The cafe gets a copy of the sample map under its own number, so the server can answer when
    // the default shop's map is requested.
    fs::copy_file(mapFile(), m_dir / "content" / "maps" / "map_8");
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());

    Visit visit = RunVisit(url, {"--shop", "Demo Store"});
    ASSERT_EQ(visit.exitCode, 0) << visit.output;
    EXPECT_THAT(visit.output, HasSubstr("selected Demo Store from the shop list"));
    EXPECT_THAT(visit.output, HasSubstr("localized in Demo Store"));
    // The default's map came first, then the picked shop's.
    const std::string log = m_server.Output();
    // Both requests must be found before their positions are compared. A missing request for map 7
    // would give npos, the largest value, and the comparison below would pass by mistake.
    ASSERT_NE(log.find("GET /files/maps/8 200"), std::string::npos) << log;
    ASSERT_NE(log.find("GET /files/maps/7 200"), std::string::npos) << log;
    EXPECT_LT(log.find("GET /files/maps/8 200"), log.find("GET /files/maps/7 200"));
}

TEST_F(VisitE2eTest, BadArgumentsExitTwoWithTheUsage) {
    // Three kinds of bad value: text that is no position, a latitude beyond 90 degrees and a
    // negative time. No server is started, as the arguments alone must lead to exit code 2.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--gps", "north"}, {"--gps", "91,10"}, {"--timeout", "-1"}}) {
        ChildProcess veyla;
        // The command line is built here because RunVisit would wait for a full visit and also
        // read a trace.
        std::vector<std::string> argv{VEYLA_EXECUTABLE, "visit", "--shop-server", "http://127.0.0.1:9/api/",
                                      "--data-dir", (m_dir / "data").string(), "--cache-dir", (m_dir / "cache").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(veyla.Start(argv, (m_dir / "bad.log").string()));
        EXPECT_EQ(veyla.Wait(20s), 2) << extra[0] << " " << extra[1] << ": " << veyla.Output();
    }
    // A URL with a scheme other than HTTP is refused in the same way, and the output must include
    // the usage text.
    ChildProcess veyla;
    ASSERT_TRUE(veyla.Start({VEYLA_EXECUTABLE, "visit", "--shop-server", "ftp://shop/", "--data-dir", "d",
                             "--cache-dir", "c"},
                            (m_dir / "bad.log").string()));
    EXPECT_EQ(veyla.Wait(20s), 2);
    EXPECT_THAT(veyla.Output(), HasSubstr("usage: veyla visit"));
}

}  // namespace
