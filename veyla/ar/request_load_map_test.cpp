// The map request against a loopback server: the cache, the digest check
// and what a failed check leaves behind.

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/files/base64.h"
#include "platform/files/digest.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/ar_space.h"
#include "veyla/ar/request_load_map.h"
#include "veyla/ar/test_maps.h"
#include "veyla/shop/request_manager.h"

namespace veyla::ar {
namespace {

namespace fs = std::filesystem;
using testing_support::HasLog;

// Binary mode keeps line ends as they are, so the result can be compared byte for byte.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RequestLoadMapTest : public testing_support::EngineFixture {
protected:
    // Publishes one encoded map at the URL for id 7 and builds an AR map under an AR space. The
    // digest is taken over the encoded text, because that is what the request checks, not the
    // decoded bytes.
    void SetUp() override {
        EngineFixture::SetUp();
        const auto map = veyla::testing::LineMap(40);
        m_text = platform::files::Base64Encode(platform::files::ByteView(map.data(), map.size()));
        m_digest = platform::files::Sha256Hex(m_text, platform::files::HexCase::Upper);
        // The handler reads m_text when a request arrives and counts each hit, which lets a test
        // tell a cache load from a download.
        m_http.server().Get("/files/maps/7", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            res.set_content(m_text, "text/plain");
        });
        ASSERT_TRUE(m_http.Start());
        engine::GameObject* space = engine::GameObject::Create("AR Space");
        space->AddComponent<ARSpace>();
        m_map = engine::Ref<ARMap>(engine::GameObject::Create("AR Map", space->transform())->AddComponent<ARMap>());
    }

    fs::path cacheFile() const { return fs::path(engine::Application::persistentDataPath()) / "assets/mapData/map_7"; }

    // Runs a map request for map 7 to its end.
    RequestOutcome Load(const std::string& digest, bool& loadedBeforeSuccess) {
        auto request = std::make_shared<RequestLoadMap>();
        request->id = 7;
        request->md5 = digest;
        request->serverUrl = m_http.Url("/files/maps/7");
        request->arMap = m_map;
        // The flag is written only if OnSuccess runs, so a caller should start it with the
        // opposite of the value it expects. A handle of 0 or more means that a map is loaded.
        request->OnSuccess.Subscribe([&](NetRequestBase&) { loadedBeforeSuccess = m_map->mapHandle() >= 0; });
        std::optional<RequestOutcome> outcome;
        // Subscribed before the start, so that a request which ends at once is not missed.
        engine::SubscriptionToken token = RequestManager::Instance()->requestEnded.Subscribe(
            [&](const NetRequestBase&, RequestOutcome o) { outcome = o; });
        RequestManager::Instance()->StartRequest(request);
        EXPECT_TRUE(RunUntilReal([&] { return outcome.has_value(); }));
        // The callback refers to the local `outcome`, so it must be removed before this function
        // returns.
        RequestManager::Instance()->requestEnded.Unsubscribe(token);
        // A request that did not end in time yields Ended, which matches neither Succeeded nor
        // Failed in the callers' checks.
        return outcome.value_or(RequestOutcome::Ended);
    }

    fixtures::HttpTestServer m_http;
    std::string m_text, m_digest;
    // Atomic because the server's handler increments it on a server thread while the test reads it
    // on its own.
    std::atomic<int> m_requests{0};
    engine::Ref<ARMap> m_map;
};

TEST_F(RequestLoadMapTest, ACachedMapThatMatchesIsLoadedWithoutARequest) {
    // The path is given a closing separator to match the form of the request's androidPath. Saving
    // does not look at the digest; only loading does.
    ASSERT_TRUE(RequestLoadMap::SaveMapInLocal(platform::files::AsBytes(m_text), 7, (cacheFile().parent_path() / "").string()));
    bool loaded = false;
    EXPECT_EQ(Load(m_digest, loaded), RequestOutcome::Succeeded);
    EXPECT_TRUE(loaded) << "OnSuccess runs after the map is loaded";
    EXPECT_THAT(logs(), HasLog("地图资源从本地加载"));
    EXPECT_EQ(m_requests, 0);
}

TEST_F(RequestLoadMapTest, ADownloadIsCheckedThenCachedReplacingAStaleFile) {
    fs::create_directories(cacheFile().parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before the
    // request reads it. Its digest does not match, which sends the request on to the server.
    std::ofstream(cacheFile()) << "stale";
    // Load needs a flag, but it is not checked here, since a download emits OnSuccess before it
    // loads the map.
    bool loaded = true;
    EXPECT_EQ(Load(m_digest, loaded), RequestOutcome::Succeeded);
    EXPECT_EQ(m_requests, 1);
    EXPECT_THAT(logs(), HasLog("*************************** CoroutineLoadMap ***************************"));
    EXPECT_GE(m_map->mapHandle(), 0);
    // The cache must hold the Base64 text as served, not the decoded map.
    EXPECT_EQ(ReadText(cacheFile()), m_text);
}

TEST_F(RequestLoadMapTest, ADownloadThatFailsItsCheckIsNeitherCachedNorLoaded) {
    // Upper case only: a lower-case digest never matches.
    for (const std::string& digest : {std::string(64, 'A'), platform::files::Sha256Hex(m_text, platform::files::HexCase::Lower)}) {
        // Without clearing, the message of the first round would satisfy the check in the second.
        logs().Clear();
        bool succeeded = false;
        EXPECT_EQ(Load(digest, succeeded), RequestOutcome::Failed);
        EXPECT_THAT(logs(), HasLog("地图文件校验失败：mapId-7"));
        EXPECT_LT(m_map->mapHandle(), 0);
        // Since nothing was written, the second round also starts without a cache file.
        EXPECT_FALSE(fs::exists(cacheFile()));
    }
    // One request for each digest: a failed check is not retried within a round, and the next
    // round asks the server again.
    EXPECT_EQ(m_requests, 2);
}

TEST_F(RequestLoadMapTest, TheDigestAndTheCacheNameAreChecked) {
    const std::string text = "map";
    EXPECT_TRUE(RequestLoadMap::IsCheckFileSignSHA256(platform::files::Sha256Hex(text, platform::files::HexCase::Upper),
                                                      platform::files::AsBytes(text)));
    EXPECT_FALSE(RequestLoadMap::IsCheckFileSignSHA256(platform::files::Sha256Hex(text, platform::files::HexCase::Lower),
                                                       platform::files::AsBytes(text)));
    // A minus sign still leaves a plain file name, so negative ids are accepted.
    EXPECT_EQ(RequestLoadMap::CacheFile(-3, "/d/")->filename(), "map_-3");
    // A missing folder gives an empty result rather than an exception.
    EXPECT_FALSE(RequestLoadMap::LoadMapFromLocal(7, "/nonexistent/", m_digest));
}

}  // namespace
}  // namespace veyla::ar
