/*
 * Runs a real ShopServer on a loopback port over a small content folder and checks its answers,
 * downloads, request log, fault switches and limits on slow clients. The fixture writes the
 * folder, starts the server and then points an HTTP client at the port it bound. A test that needs
 * other options drops client and server first, then starts new ones. Raw sockets stand in for
 * clients that trickle or stay silent, and extra threads hold requests open while the test thread
 * looks at the server. The last test starts the server as a separate program over the same folder.
 */
#include "servers/shop/shop_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include "platform/files/digest.h"
#include "testing/child_process.h"
#include "veyla/content/zip_writer.h"

namespace servers::shop {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Waits for `pred` with a deadline, polling.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero time-out, and the last sleep is followed by one more try.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A raw loopback TCP connection (-1 when it cannot connect).
int Connect(int port) {
    // Close-on-exec keeps the socket out of any child process, where an inherited copy would hold
    // the connection open after the test closes its own.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Upper case matters: the tests compare this text directly with the digests in the server's
// answers.
std::string Sha(const std::string& bytes) {
    return platform::files::Sha256Hex(bytes, platform::files::HexCase::Upper);
}

class ShopServerTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpWith({}); }
    // The content folder and a server started with `options` (content, host
    // and admin filled in).
    void SetUpWith(ShopServerOptions options) {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        m_dir = fs::temp_directory_path() / ("shop_server_test_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id left behind, and the first folder
        // when a test calls this a second time.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "packages");
        fs::create_directories(m_dir / "scenes");
        fs::create_directories(m_dir / "maps");
        // Shop A has a radius, a scene and resources, while Far has only a position. The resource
        // names carry no ".zip", and "Chair" differs in case from its file chair.zip, so the tests
        // also cover how names are matched to files.
        Write("shops.json", R"({"shops": [
            {"shopName": "Shop A", "longitude": 116.5, "latitude": 39.25, "radius": 100, "scene": "a",
             "resources": ["Chair", "Desk"]},
            {"shopName": "Far", "longitude": 10, "latitude": 10}]})");
        // The mapId 7 pairs with the file maps/map_7 written next, which is what gives the scene a
        // url and a digest to check.
        Write("scenes/a.json", R"j({"mapId": 7, "prefab": [{"prefabName": "Chair(Clone)"}],
                                   "waypointList": [{"name": "W", "waypoints": []}]})j");
        Write("maps/map_7", "bWFwIHRleHQ=");
        // Desk.zip must stay well above 1000 bytes, because the stall tests stop its download at
        // that point and need something left to send.
        Package("chair.zip", Noise(3000, 1));
        Package("Desk.zip", Noise(5000, 2));
        Package("lamp.zip", Noise(100, 3));
        options.content = m_dir;
        options.admin = true;
        // The empty sink replaces the default of stderr, so request lines do not mix with the test
        // output.
        m_server = std::make_unique<ShopServer>(options, [](const std::string&) {});
        ASSERT_TRUE(m_server->Start());
        // The port is known only after Start, since the options ask for a free one.
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    }
    void TearDown() override {
        // The order counts: the client's connection goes first, then the server, whose destructor
        // stops it, and only then the folder it reads from.
        m_client.reset();
        m_server.reset();
        fs::remove_all(m_dir);
    }

    // Bytes that deflate does not shrink, so packages keep their size.
    static std::string Noise(size_t n, uint32_t seed) {
        // A linear congruential generator whose 32-bit arithmetic wraps by design, so a seed gives
        // the same bytes on each run. The top byte is used because the low bits of such a
        // generator repeat after short periods. With seed 1 the first step gives 1015568748, whose
        // top byte is 60.
        std::string out(n, '\0');
        for (char& c : out) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return out;
    }
    // The path is relative to the content folder and its parent must exist. The temporary stream
    // closes at the end of the statement, so the file is complete before the server can read it.
    void Write(const std::string& path, const std::string& text) { std::ofstream(m_dir / path, std::ios::binary) << text; }
    // The archive holds a single entry, so its size is the payload plus the ZIP headers.
    void Package(const std::string& name, const std::string& payload) {
        ASSERT_TRUE(veyla::content::WriteZip(m_dir / "packages" / name,
                                             {{"data.bin", platform::files::ToBytes(payload)}}));
    }
    // A file that cannot be opened gives an empty string, not a failure.
    std::string FileText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // For the API endpoints. Errors such as an unknown shop travel in the envelope's resultCode
    // while the HTTP status stays 200, so any other status fails the test here. Without an answer
    // the result is null, and text that is not JSON gives a discarded value, because the last
    // parse argument turns exceptions off.
    Json PostJson(const std::string& path, const std::string& body) {
        auto res = m_client->Post(path.c_str(), body, "application/json");
        EXPECT_TRUE(res);
        if (!res) return nullptr;
        EXPECT_EQ(res->status, 200) << path;
        return Json::parse(res->body, nullptr, false);
    }

    fs::path m_dir;
    // Held by pointer so that a test can replace the server with one that has other options.
    std::unique_ptr<ShopServer> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

// The position asked for is Shop A's own, so its distance is 0 and lies within the radius of 100,
// while Far is many degrees away. The path takes the longitude first.
TEST_F(ShopServerTest, ShopListAndSceneFollowThePosition) {
    auto res = m_client->Get("/api/sdkApi/sdkForApp/v2/getShopNames/116.5/39.25");
    ASSERT_TRUE(res);
    Json list = Json::parse(res->body);
    EXPECT_EQ(list["resultCode"], 200);
    EXPECT_EQ(list["data"]["shopNames"], Json::array({"Shop A", "Far"}));
    EXPECT_EQ(list["data"]["isLimits"], Json::array({1, 0}));
    // A coordinate that is not a number is reported through the envelope.
    auto bad = m_client->Get("/api/sdkApi/sdkForApp/v2/getShopNames/east/39");
    EXPECT_EQ(Json::parse(bad->body)["resultCode"], 400);

    Json scene = PostJson("/api/sdkApi/sdkForApp/v2/getScene",
                          R"({"longitude": 116.5, "latitude": 39.25, "shopName": "Shop A"})");
    EXPECT_EQ(scene["data"]["mapId"], 7);
    EXPECT_EQ(scene["data"]["isLimit"], 1);
    EXPECT_EQ(scene["data"]["md5"], Sha("bWFwIHRleHQ="));
    EXPECT_EQ(scene["data"]["prefab"][0]["prefabName"], "Chair(Clone)");
    std::string mapUrl = scene["data"]["url"];
    auto map = m_client->Get(mapUrl.substr(mapUrl.find("/files/")).c_str());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->body, "bWFwIHRleHQ=");
    // Being out of range does not withhold the scene; it only turns isLimit to 0.
    Json away = PostJson("/api/sdkApi/sdkForApp/v2/getScene", R"({"longitude": 0, "latitude": 0, "shopName": "Shop A"})");
    EXPECT_EQ(away["data"]["isLimit"], 0);
    Json unknown = PostJson("/api/sdkApi/sdkForApp/v2/getScene", R"({"shopName": "Nowhere"})");
    EXPECT_EQ(unknown["resultCode"], 400);
}

TEST_F(ShopServerTest, ResourceNamesAndRecordsServeThePackages) {
    // The shop from the query, from the body's shop-name JSON text, or none.
    Json byQuery = PostJson("/api/sdkApi/sdkForApp/v2/queryResourceName?shopName=Shop%20A",
                            R"({"shopName": "{\"shopName\":\"Shop A\"}"})");
    // With a shop, the names come back as shops.json spells them, "Chair" and not "chair".
    EXPECT_EQ(byQuery["data"]["resourceNameList"], Json::array({"Chair", "Desk"}));
    Json byBody = PostJson("/api/sdkApi/sdkForApp/v2/queryResourceName", R"({"shopName": "{\"shopName\":\"Shop A\"}"})");
    EXPECT_EQ(byBody["data"]["id"], "Shop A");
    Json all = PostJson("/api/sdkApi/sdkForApp/v2/queryResourceName", R"({"shopName": ""})");
    // Without a shop the names come from the package files, less ".zip". Plain byte order would
    // put "Desk" first, since 'D' is 68 and 'c' is 99, so this expects an order that ignores case.
    EXPECT_EQ(all["data"]["resourceNameList"], Json::array({"chair", "Desk", "lamp"}));
    EXPECT_EQ(PostJson("/api/sdkApi/sdkForApp/v2/queryResourceName?shopName=Nowhere", "{}")["resultCode"], 400);

    // The order asked differs from the folder's, and the missing package leaves no gap: three
    // names give two records, with desk.zip first.
    Json records = PostJson("/api/sdkApi/sdkForApp/getResource", R"({"names": ["desk.zip", "missing.zip", "chair.zip"]})");
    ASSERT_EQ(records["resultCode"], 200);
    ASSERT_EQ(records["data"].size(), 2u);
    const Json& desk = records["data"][0];
    std::vector<std::string> keys;
    // The plain Json type sorts its keys, so the raw body is parsed again with ordered_json to see
    // the order in which the server wrote them.
    auto raw = m_client->Post("/api/sdkApi/sdkForApp/getResource", R"({"names": ["desk.zip"]})", "application/json");
    auto first = nlohmann::ordered_json::parse(raw->body)["data"][0];
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("path", "signature", "name", "type", "url", "size"));
    // The record and its URL repeat the name as it was asked, although the file on disk is
    // Desk.zip.
    EXPECT_EQ(desk["name"], "desk.zip");
    std::string bytes = FileText(m_dir / "packages" / "Desk.zip");
    EXPECT_EQ(desk["signature"], Sha(bytes));
    EXPECT_EQ(desk["size"], bytes.size());
    std::string url = desk["url"];
    EXPECT_EQ(url, m_server->Url("files/packages/desk.zip"));
    auto download = m_client->Get("/files/packages/desk.zip");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->body, bytes);
    // The key is "name" instead of "names", which counts as a bad parameter and not as an empty
    // list.
    EXPECT_EQ(PostJson("/api/sdkApi/sdkForApp/getResource", R"({"name": []})")["resultCode"], 400);

    Json region = PostJson("/api/sdkApi/sdkForApp/getModelResourceByRegion",
                           R"({"longitude": 116.5, "latitude": 39.25, "shopName": "Shop A"})");
    ASSERT_EQ(region["data"].size(), 2u);
    EXPECT_EQ(region["data"][0]["name"], "chair.zip");

    auto requests = m_server->Requests();
    ASSERT_FALSE(requests.empty());
    // The first request of this test heads the log, and its target keeps the %20 undecoded.
    EXPECT_EQ(requests.front().target, "/api/sdkApi/sdkForApp/v2/queryResourceName?shopName=Shop%20A");
    EXPECT_EQ(requests.front().body, R"({"shopName": "{\"shopName\":\"Shop A\"}"})");
}

TEST_F(ShopServerTest, FaultSwitches) {
    // Two failures are armed. The second is used up by CHAIR.zip, which shows that fault names
    // ignore case, and the third request succeeds.
    m_server->faults().FailDownloads("chair.zip", 2);
    EXPECT_EQ(m_client->Get("/files/packages/chair.zip")->status, 500);
    EXPECT_EQ(m_client->Get("/files/packages/CHAIR.zip")->status, 500);
    EXPECT_EQ(m_client->Get("/files/packages/chair.zip")->status, 200);

    m_server->faults().ServeWrongBytes("chair.zip");
    std::string good = FileText(m_dir / "packages" / "chair.zip");
    auto wrong = m_client->Get("/files/packages/chair.zip");
    // The size stays right while the content changes, so a client that checks only the length
    // would not notice; it takes the digest.
    EXPECT_EQ(wrong->body.size(), good.size());
    EXPECT_NE(wrong->body, good);

    m_server->faults().AnswerStatus("queryResourceName", 403, 1);
    // Posted directly because PostJson would fail the test on an HTTP status other than 200.
    EXPECT_EQ(m_client->Post("/api/sdkApi/sdkForApp/v2/queryResourceName", "{}", "application/json")->status, 403);
    EXPECT_EQ(PostJson("/api/sdkApi/sdkForApp/v2/queryResourceName", "{}")["resultCode"], 200);
    // This fault changes only the envelope: the HTTP status stays 200, so PostJson can be used.
    // The "*" stands for any endpoint, and the count of 1 limits it to the next answer.
    m_server->faults().AnswerResultCode("*", 500, 1);
    EXPECT_EQ(PostJson("/api/sdkApi/sdkForApp/getResource", R"({"names": []})")["resultCode"], 500);

    // Faults through the admin endpoint, as a separate process would set them.
    auto applied = m_client->Post("/admin/faults", R"({"failDownloads": {"lamp.zip": {"count": 1, "status": 404}}})",
                                  "application/json");
    ASSERT_EQ(applied->status, 200) << applied->body;
    EXPECT_EQ(m_client->Get("/files/packages/lamp.zip")->status, 404);
    // A switch that is not known is refused, so a misspelt fault cannot pass unnoticed.
    EXPECT_EQ(m_client->Post("/admin/faults", R"({"explode": true})", "application/json")->status, 400);
}

TEST_F(ShopServerTest, StalledDownloadsGoOnWhenReleasedAndDropWhenTheServerStops) {
    m_server->faults().StallDownloads("desk.zip", 1000);
    std::string good = FileText(m_dir / "packages" / "Desk.zip");
    std::string received;
    // The test thread polls this counter while the reader runs. The string itself is not
    // synchronised and may be read only after the join.
    std::atomic<size_t> receivedBytes{0};
    httplib::Client client("127.0.0.1", m_server->port());
    std::thread reader([&] {
        auto res = client.Get("/files/packages/desk.zip", [&](const char* data, size_t n) {
            received.append(data, n);
            receivedBytes += n;
            return true;
        });
    });
    // The first 1000 bytes arrive, then nothing until the release.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Both conditions are needed, because the server can count the stall before the client has
    // taken in the bytes sent ahead of it.
    while ((m_server->faults().StalledNow() == 0 || receivedBytes < 1000) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    // Both values are taken before the release, which lets the rest of the file through and
    // changes them.
    int stalled = m_server->faults().StalledNow();
    size_t before = receivedBytes;
    m_server->faults().ReleaseStalls();
    reader.join();
    EXPECT_EQ(stalled, 1);
    EXPECT_EQ(before, 1000u);
    EXPECT_EQ(received, good);

    m_server->faults().StallDownloads("desk.zip", 1000);
    received.clear();
    // Starts as true, so the false expected below can only come from the failed download.
    bool ok = true;
    std::thread second([&] { ok = static_cast<bool>(client.Get("/files/packages/desk.zip")); });
    while (m_server->faults().StalledNow() == 0 && std::chrono::steady_clock::now() < deadline + 5s) {
        std::this_thread::sleep_for(1ms);
    }
    // Kept for the restart below, which must listen where the stopped server did.
    int port = m_server->port();
    m_server->Stop();
    // Stop drops the stalled connection, which makes the client's Get return so that the thread
    // can be joined.
    second.join();
    EXPECT_FALSE(ok);

    // Started again on the same port, it serves again.
    m_server->faults().Clear();
    // The options still hold port 0, so without this call Start would bind some other free port.
    m_server->SetPort(port);
    ASSERT_TRUE(m_server->Start());
    httplib::Client again("127.0.0.1", port);
    EXPECT_EQ(again.Get("/files/packages/desk.zip")->body, good);
}

TEST_F(ShopServerTest, TheRequestLogIsInArrivalOrderAndKeepsNoWholeBodies) {
    // A download that has not finished was still the first to arrive.
    m_server->faults().StallDownloads("desk.zip", 1000);
    // A client of its own, since m_client has to send another request while this download is held.
    httplib::Client downloader("127.0.0.1", m_server->port());
    std::thread reader([&] { downloader.Get("/files/packages/desk.zip"); });
    // Once the stall is counted, the download's headers are in and its log slot is taken, so the
    // next request must come second.
    ASSERT_TRUE(WaitFor([&] { return m_server->faults().StalledNow() == 1; }));
    Json records = PostJson("/api/sdkApi/sdkForApp/getResource", R"({"names": ["chair.zip"]})");
    EXPECT_EQ(records["resultCode"], 200);
    auto requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/files/packages/desk.zip");
    EXPECT_EQ(requests[1].path, "/api/sdkApi/sdkForApp/getResource");
    EXPECT_EQ(requests[1].status, 200);
    m_server->faults().ReleaseStalls();
    reader.join();

    // Bodies: a large one is refused, one within the limit is logged by its
    // start and size only.
    m_server->ClearRequests();
    // One byte over the default limit of 262144, which the fixture's server uses unchanged.
    std::string big(ShopServerOptions{}.maxBodyBytes + 1, ' ');
    auto refused = m_client->Post("/api/sdkApi/sdkForApp/getResource", big, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    // The JSON text is 23 bytes and the padding 262044, 262067 in all and so 77 under the limit.
    // Trailing spaces are valid JSON whitespace, so the body still parses.
    std::string padded = R"({"names": ["lamp.zip"]})" + std::string(ShopServerOptions{}.maxBodyBytes - 100, ' ');
    Json lamp = PostJson("/api/sdkApi/sdkForApp/getResource", padded);
    EXPECT_EQ(lamp["data"][0]["name"], "lamp.zip");
    requests = m_server->Requests();
    // The refused request is logged as well, ahead of the one that was served.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].status, 413);
    EXPECT_EQ(requests[1].bodySize, padded.size());
    EXPECT_EQ(requests[1].body, padded.substr(0, ShopServer::kLoggedBodyBytes));
    // Deeply nested bodies are not parsed.
    std::string deep = R"({"names": )" + std::string(20000, '[') + std::string(20000, ']') + "}";
    // This body is 40011 bytes, far below the size limit, so the refusal comes from its nesting
    // and arrives as an envelope, not as a 413.
    EXPECT_EQ(PostJson("/api/sdkApi/sdkForApp/getResource", deep)["resultCode"], 400);
}

TEST_F(ShopServerTest, DownloadUrlsComeFromThePublicAddressNotTheHostHeader) {
    httplib::Client forged("127.0.0.1", m_server->port());
    // A Host set here is sent in place of the one the client would write itself.
    forged.set_default_headers({{"Host", "attacker.invalid:6666"}});
    auto res = forged.Post("/api/sdkApi/sdkForApp/getResource", R"({"names": ["chair.zip"]})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["data"][0]["url"], m_server->Url("files/packages/chair.zip"));
    auto scene = forged.Post("/api/sdkApi/sdkForApp/v2/getScene", R"({"shopName": "Shop A"})", "application/json");
    ASSERT_TRUE(scene);
    EXPECT_EQ(Json::parse(scene->body)["data"]["url"], m_server->Url("files/maps/7"));

    // A configured public address.
    m_client.reset();
    // The old server must be gone before SetUpWith deletes and rewrites the folder it serves.
    m_server.reset();
    // The address has no trailing slash, yet the URL expected below has one before "files", so the
    // server has to add it. It is used only as text in answers: the test still connects over plain
    // HTTP on loopback.
    SetUpWith({.publicBase = "https://shop.example.com:8443"});
    httplib::Client client("127.0.0.1", m_server->port());
    client.set_default_headers({{"Host", "attacker.invalid"}});
    res = client.Post("/api/sdkApi/sdkForApp/getModelResourceByRegion", R"({"shopName": "Shop A"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["data"][0]["url"], "https://shop.example.com:8443/files/packages/chair.zip");
}

TEST_F(ShopServerTest, SlowClientsDoNotStarveTheOthers) {
    m_client.reset();
    m_server.reset();
    SetUpWith({.readTimeout = 500ms});
    const int port = m_server->port();
    // 16 clients that send their request headers a byte at a time, each byte
    // well within the read time-out, for as long as the check below runs.
    std::vector<int> slow;
    for (int i = 0; i < 16; ++i) {
        int fd = Connect(port);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        // No blank line ever ends this header block, so the request stays incomplete however many
        // bytes follow.
        const std::string header = "GET /api/sdkApi/sdkForApp/v2/getShopNames/1/2 HTTP/1.1\r\nX-Slow: ";
        for (size_t at = 0; !stop && at < 600; ++at) {  // 600 × 50 ms at most
            for (int fd : slow) {
                // Past the prepared text, each further 'a' lengthens the X-Slow value. At 50 ms a
                // byte, about ten arrive within one read time-out of 500 ms.
                char c = at < header.size() ? header[at] : 'a';
                (void)::send(fd, &c, 1, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(50ms);
        }
    });
    // A client that sends nothing at all is dropped after the read time-out.
    int idle = Connect(port);
    ASSERT_GE(idle, 0);

    httplib::Client normal("127.0.0.1", port);
    // Short time-outs turn a starved request into a test failure within seconds.
    normal.set_connection_timeout(2s);
    normal.set_read_timeout(2s);
    const auto start = std::chrono::steady_clock::now();
    auto res = normal.Get("/api/sdkApi/sdkForApp/v2/getShopNames/116.5/39.25");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(res) << "no answer while 16 clients send slowly";
    EXPECT_EQ(Json::parse(res->body)["resultCode"], 200);
    EXPECT_LT(took, 2s);

    // A close by the peer also makes a socket readable, so poll wakes for it. The recv below then
    // has to return 0, the end of the stream with no byte before it.
    pollfd p{idle, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "the idle connection was not dropped";
    char byte;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0);
    ::close(idle);

    stop = true;
    // The thread is joined before the sockets are closed, because it would otherwise write to
    // descriptor numbers that may already belong to something else.
    drip.join();
    for (int fd : slow) ::close(fd);
}

// A loopback connection from `source` (another address of the loopback net).
int ConnectFrom(const char* source, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(ShopServerTest, ClientsTricklingBytesCannotHoldTheWorkers) {
    m_client.reset();
    m_server.reset();
    std::vector<std::string> log;
    std::mutex logMutex;
    // Four workers, and more slow clients than that: each byte comes well
    // within the read time-out, so only the request deadline and the
    // per-source limit stop them.
    m_server = std::make_unique<ShopServer>(
        ShopServerOptions{.content = m_dir, .readTimeout = 5s, .requestTimeout = 1s, .maxConnectionsPerSource = 2,
                          .threads = 4},
        [&](const std::string& line) {
            // The sink is called on the server's threads, so the test takes the same lock when it
            // reads the lines.
            std::lock_guard lock(logMutex);
            log.push_back(line);
        });
    ASSERT_TRUE(m_server->Start());
    const int port = m_server->port();
    std::vector<int> slow;
    // Six connections meet a limit of 2 per source, so those left open can hold at most two of the
    // four workers.
    for (int i = 0; i < 6; ++i) {
        int fd = ConnectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        slow.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::thread drip([&] {
        const std::string header = "GET /api/sdkApi/sdkForApp/v2/getShopNames/1/2 HTTP/1.1\r\nX-Slow: ";
        for (size_t at = 0; !stop && at < 600; ++at) {  // 600 × 100 ms at most
            for (int fd : slow) {
                // The server closes these sockets while bytes are still being sent. MSG_NOSIGNAL
                // keeps that from raising SIGPIPE, which would end the test program, and the
                // failed send is ignored.
                char c = at < header.size() ? header[at] : 'a';
                (void)::send(fd, &c, 1, MSG_NOSIGNAL);
            }
            std::this_thread::sleep_for(100ms);
        }
    });

    httplib::Client normal("127.0.0.1", port);
    normal.set_read_timeout(30s);
    for (int i = 0; i < 3; ++i) {
        auto res = normal.Get("/api/sdkApi/sdkForApp/v2/getShopNames/116.5/39.25");
        ASSERT_TRUE(res) << "request " << i << " got no answer while slow clients hold the workers";
        EXPECT_EQ(Json::parse(res->body)["resultCode"], 200);
    }

    // Every slow connection ends long before its trickle would: refused at
    // once over the source's limit, or dropped at the request deadline.
    for (int fd : slow) {
        bool closed = false;
        // Up to 200 turns of 100 ms give each socket 20 seconds, against the 60 the trickle could
        // last. A refused connection may first deliver its 503 answer, so reading goes on until
        // recv reports the end (0) or an error such as a reset (-1).
        for (int turn = 0; turn < 200 && !closed; ++turn) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            char buffer[512];
            closed = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
        }
        EXPECT_TRUE(closed);
    }
    stop = true;
    drip.join();
    for (int fd : slow) ::close(fd);
    // The server is still running and may log while the lines are checked.
    std::lock_guard lock(logMutex);
    EXPECT_THAT(log, testing::Contains(testing::HasSubstr("refusing a connection from 127.0.0.2: 2 open already")));
    EXPECT_THAT(log, testing::Contains(testing::MatchesRegex("dropping 127\\.0\\.0\\.2:[0-9]+: no whole request within 1000 ms")));
}

TEST_F(ShopServerTest, ExecutablePrintsItsAddressAndStopsOnSigterm) {
    testing_support::ChildProcess child;
    std::string output = (m_dir / "server.log").string();
    // Port 0 lets the program choose, so its address has to be read from what it prints.
    ASSERT_TRUE(child.Start({SHOP_SERVER_EXECUTABLE, "--content", m_dir.string(), "--port", "0"}, output));
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
        std::string text = child.Output();
        auto at = text.find("listening on http://127.0.0.1:");
        // The newline is awaited because the file can be read in the middle of a write: a port of
        // 40123 might show up as "40" first.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) line = text.substr(at);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(line.empty()) << child.Output();
    // The line variable holds all the text from the match on; stoi stops at the first character
    // that is not a digit.
    int port = std::stoi(line.substr(std::string("listening on http://127.0.0.1:").size()));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/api/sdkApi/sdkForApp/getResource", R"({"names": ["lamp.zip"]})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Json::parse(res->body)["data"][0]["name"], "lamp.zip");
    child.Terminate();
    // Exit code 0 shows that the program handled SIGTERM and ended by itself; death by the signal
    // would be reported as 128 + 15 = 143.
    EXPECT_EQ(child.Wait(10s), 0);
    EXPECT_THAT(child.Output(), ::testing::HasSubstr("POST /api/sdkApi/sdkForApp/getResource 200"));
}

}  // namespace
}  // namespace servers::shop
