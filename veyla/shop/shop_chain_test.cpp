// The shop chain on a manual clock: the GPS request's waits, the shop list
// and scene handling of the request manager against a loopback HTTP server,
// the main page's shop change and panels, and the loading panel's texts.

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/game_object.h"
#include "platform/engine/resources.h"
#include "platform/location/location_service.h"
#include "platform/location/location_source.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"
#include "veyla/ar/request_load_map.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/load_asset_view.h"
#include "veyla/shop/main_page_view.h"
#include "veyla/shop/request_manager.h"
#include "veyla/shop/resources_ui_path.h"
#include "veyla/shop/shop_data_manager.h"
#include "veyla/shop/shop_item_cell.h"
#include "veyla/shop/shop_panels.h"
#include "veyla/shop/url_define.h"

namespace veyla {
namespace {

using testing_support::HasLog;
using testing_support::HasLogContaining;
using testing_support::LogCount;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Pair;

// A receiver on the engine's clock with a chosen first-fix delay.
class ClockLocationSource : public platform::location::LocationSource {
public:
    ClockLocationSource(bool enabled, double delay) : m_enabled(enabled), m_delay(delay) {}
    // Reads engine time, so the first-fix delay elapses as the tests step frames and not with the
    // wall clock.
    double Now() const override { return engine::Time::time(); }
    bool enabledByUser() const override { return m_enabled; }
    double firstFixDelay() const override { return m_delay; }
    platform::location::LocationInfo FixAt(double at) const override {
        // Both coordinates are exact binary fractions, so they pass through float and decimal text
        // unrounded and URLs and bodies can be compared as strings.
        return {.latitude = 39.25, .longitude = 116.5, .horizontalAccuracy = 4, .timestamp = at};
    }

private:
    bool m_enabled;
    double m_delay;
};

// Runs the real RequestManager against canned answers. The server's handlers work on its own
// threads, while the event counters change on the test's thread.
class ShopChainTest : public testing_support::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Fine location starts out granted, so a GPS test fails only for what it sets up itself;
        // the refusal test replaces this policy.
        platform::android::Permission::SetPolicy({{platform::android::kFineLocation}, true});
        auto& s = m_http.server();
        // The two groups accept any text as coordinates. The answer is read when the request
        // arrives, so Answers can change it between two requests of one test.
        s.Get(R"(/api/sdkApi/sdkForApp/v2/getShopNames/([^/]+)/([^/]+))",
              [this](const httplib::Request& req, httplib::Response& res) {
                  std::lock_guard lock(m_mutex);
                  m_listPaths.push_back(req.path);
                  res.set_content(m_listAnswer, "application/json");
              });
        s.Post("/api/sdkApi/sdkForApp/v2/getScene", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // The body is kept as sent, so tests can check key order and number format as well as
            // values.
            m_sceneBodies.push_back(req.body);
            res.set_content(m_sceneAnswer, "application/json");
        });
        s.Get("/files/maps/7", [this](const httplib::Request&, httplib::Response& res) {
            // The map tests look at how often this route is hit, not at the content it returns.
            ++m_mapRequests;
            res.set_content("AAAA", "text/plain");
        });
        ASSERT_TRUE(m_http.Start());
        // From here on the shop URLs that UrlDefine builds lead to the loopback routes above.
        UrlDefine::SetDomain(m_http.Url("/api/"));
        EventManager::AddEvent(EventManagerType::FreshSelectShopName, EventCallback(this, "fresh", [this] { ++m_fresh; }));
        EventManager::AddEvent(EventManagerType::ShowNoShopCanUse, EventCallback(this, "none", [this] { ++m_noShop; }));
        m_requests = engine::Ref<RequestManager>(RequestManager::Instance());
        // Counts every ended request whatever its outcome, and is not reset within a test, so
        // waits are written as running totals.
        m_requests->requestEnded.Subscribe([this](const NetRequestBase&, RequestOutcome) { ++m_ended; });
    }

    // Replaces both answers at once: leaving out the scene empties an earlier one. The lock is
    // needed because a server thread may be reading them.
    void Answers(std::string list, std::string scene = "") {
        std::lock_guard lock(m_mutex);
        m_listAnswer = std::move(list);
        m_sceneAnswer = std::move(scene);
    }
    // Returns a copy, so a test can inspect the bodies after the lock is released.
    std::vector<std::string> SceneBodies() {
        std::lock_guard lock(m_mutex);
        return m_sceneBodies;
    }
    // Runs until `n` requests have ended in all.
    bool UntilEnded(int n) { return RunUntilReal([&] { return m_ended >= n; }); }

    fixtures::HttpTestServer m_http;
    std::mutex m_mutex;
    std::string m_listAnswer, m_sceneAnswer;          // guarded by m_mutex
    std::vector<std::string> m_listPaths, m_sceneBodies;  // guarded by m_mutex
    // Atomic because a server thread increments it while the test reads it.
    std::atomic<int> m_mapRequests{0};
    engine::Ref<RequestManager> m_requests;
    int m_fresh = 0, m_noShop = 0, m_ended = 0;
};

// The three delays pin the edge of the timeout: 18.9 still gives a fix, while 19.5 and 20.0 both
// end in OnFailed with the timeout text.
TEST_F(ShopChainTest, GpsCountsItsTwentyWaitsBeforeItLooksAtTheStatus) {
    struct Case {
        double firstFix;
        bool fixed;
    };
    // A fix that comes within the twentieth wait is too late: the count is
    // tested first.
    for (Case c : {Case{18.9, true}, Case{19.5, false}, Case{20.0, false}}) {
        SCOPED_TRACE(c.firstFix);
        // Drops the texts of the previous case, so a timeout found below belongs to this one.
        logs().Clear();
        platform::location::LocationSource::Install(std::make_shared<ClockLocationSource>(true, c.firstFix));
        auto gps = std::make_shared<RequestGps>();
        int failed = 0, succeeded = 0;
        gps->OnFailed.Subscribe([&](NetRequestBase&) { ++failed; });
        gps->OnSuccess.Subscribe([&](NetRequestBase&) { ++succeeded; });
        // Earlier cases have already raised the count, so this case waits for it to grow past its
        // present value.
        const int ended = m_ended;
        m_requests->StartRequest(gps);
        // The bound of 30 exceeds the longest delay of 20.0, so a slow case fails on its own
        // outcome and not on the wait.
        ASSERT_TRUE(RunUntil([&] { return m_ended > ended; }, 30, 0.25));
        EXPECT_EQ(succeeded, c.fixed ? 1 : 0);
        EXPECT_EQ(failed, c.fixed ? 0 : 1);
        EXPECT_EQ(gps->isGetGPS, c.fixed);
        if (c.fixed) {
            EXPECT_FLOAT_EQ(gps->latitude, 39.25f);
            EXPECT_FLOAT_EQ(gps->longitude, 116.5f);
        } else {
            EXPECT_THAT(logs(), HasLog("初始化GPS超时"));
        }
        // The location service outlives the case; stopping it lets the next one start with its own
        // source.
        platform::location::LocationService::Stop();
    }
}

// The two refusals end differently: a receiver that is switched off raises neither callback, which
// RunRequest reports as Ended, while a denied permission raises OnFailed.
TEST_F(ShopChainTest, GpsOffOrRefusedEndsWithItsText) {
    platform::location::LocationSource::Install(std::make_shared<ClockLocationSource>(false, 1));
    auto off = std::make_shared<RequestGps>();
    int callbacks = 0;
    off->OnFailed.Subscribe([&](NetRequestBase&) { ++callbacks; });
    off->OnSuccess.Subscribe([&](NetRequestBase&) { ++callbacks; });
    m_requests->StartRequest(off);
    ASSERT_TRUE(RunUntil([&] { return m_ended == 1; }));
    EXPECT_THAT(logs(), HasLog("请打开GPS服务"));
    EXPECT_EQ(callbacks, 0);

    // The receiver is on again, which leaves the permission as the sole reason for the second
    // request to end without a fix.
    platform::location::LocationSource::Install(std::make_shared<ClockLocationSource>(true, 1));
    platform::android::Permission::SetPolicy({{}, false});
    auto refused = std::make_shared<RequestGps>();
    // OnFailed is the one callback subscribed here, so the count of 1 below can come from nothing
    // but the failure.
    refused->OnFailed.Subscribe([&](NetRequestBase&) { ++callbacks; });
    m_requests->StartRequest(refused);
    ASSERT_TRUE(RunUntil([&] { return m_ended == 2; }));
    EXPECT_THAT(logs(), HasLog("启动位置服务失败"));
    EXPECT_EQ(callbacks, 1);
}

// Only builds the URL and sends nothing. A swapped pair would still match the server's route, so
// the order is checked on the text itself.
TEST_F(ShopChainTest, ShopListPathCarriesLongitudeThenLatitude) {
    RequestShops r;
    r.serverUrl = UrlDefine::VeylaServerURLGetShopList();
    r.longitude = 116.5f;
    r.latitude = 39.25f;
    EXPECT_EQ(r.Url(), m_http.Url("/api/sdkApi/sdkForApp/v2/getShopNames/116.5/39.25"));
}

// With limits 1, 0, 1 the handler selects A, skips B and then overwrites A with C. The scene
// answer has isLimit 0, which stops the chain before a map is requested.
TEST_F(ShopChainTest, TheLastUsableShopOfTheListIsSelected) {
    Answers(R"({"resultCode":200,"resultDesc":"success","data":{"shopNames":["A","B","C"],"isLimits":[1,0,1]}})",
            R"({"resultCode":200,"data":{"shopName":"C","isLimit":0}})");
    m_requests->StartRequestShops(116.5f, 39.25f);
    // Two requests end: the shop list and the scene.
    ASSERT_TRUE(UntilEnded(2));
    const ShopDataManager& data = ShopDataManager::Instance();
    EXPECT_EQ(data.m_defaultShopName, "C");
    // One event for A and one for C; B, with limit 0, raises none.
    EXPECT_EQ(m_fresh, 2);
    // The unusable B is stored too, and the order is that of the answer.
    EXPECT_THAT(data.m_ShopStatuDic.entries(), ElementsAre(Pair("A", 1), Pair("B", 0), Pair("C", 1)));
    ASSERT_EQ(SceneBodies().size(), 1u);
    // Comparing the whole text also fixes the key order and the short float form, 116.5 and not a
    // longer expansion.
    EXPECT_EQ(SceneBodies()[0], R"({"longitude":116.5,"latitude":39.25,"shopName":"C"})");
    EXPECT_FLOAT_EQ(data.m_longitude, 116.5f);
    EXPECT_THAT(logs(), HasLog("RequestManager : 获取场景（店铺）资源成功事件回调"));
    EXPECT_THAT(logs(), HasLogContaining("服务器下载数据：{\"resultCode\":200"));
}

TEST_F(ShopChainTest, AListWithoutAUsableShopKeepsTheEarlierSelection) {
    // Both rounds use these answers, but the first ends at the list, so the scene answer first
    // serves the second round.
    Answers(R"({"resultCode":200,"data":{"shopNames":["A","B"],"isLimits":[0,0]}})",
            R"({"resultCode":200,"data":{"shopName":"Earlier","isLimit":0}})");
    // Nothing selected yet: no shop can be used here, and no scene is asked for.
    m_requests->StartRequestShops(1, 2);
    ASSERT_TRUE(UntilEnded(1));
    EXPECT_EQ(m_noShop, 1);
    EXPECT_TRUE(SceneBodies().empty());

    // Stands for a selection made by an earlier list. Limits 0, 0 neither overwrite nor clear it,
    // so the empty-name check passes and the scene is requested.
    ShopDataManager::Instance().m_defaultShopName = "Earlier";
    m_requests->StartRequestShops(1, 2);
    // The first round ended one request; this one adds a list and a scene, 1 + 2 = 3.
    ASSERT_TRUE(UntilEnded(3));
    EXPECT_EQ(m_noShop, 2) << "the scene answer with isLimit 0 says so once more";
    ASSERT_EQ(SceneBodies().size(), 1u);
    EXPECT_THAT(SceneBodies()[0], ::testing::HasSubstr(R"("shopName":"Earlier")"));

    // A list without data clears the selection.
    Answers(R"({"resultCode":200,"data":null})");
    m_requests->StartRequestShops(1, 2);
    ASSERT_TRUE(UntilEnded(4));
    // The missing data takes the branch that clears the name, which then raises the no-shop event
    // a third time and asks for no scene.
    EXPECT_EQ(ShopDataManager::Instance().m_defaultShopName, "");
    EXPECT_EQ(m_noShop, 3);
}

// Sends the same code 400 to both requests and compares how often the parameter error is logged.
TEST_F(ShopChainTest, ResultCode400IsLoggedForTheShopListOnly) {
    Answers(R"({"resultCode":400,"resultDesc":"bad"})", R"({"resultCode":400,"resultDesc":"bad"})");
    m_requests->StartRequestShops(1, 2);
    ASSERT_TRUE(UntilEnded(1));
    EXPECT_EQ(LogCount(logs(), "参数异常"), 1u);
    m_requests->StartRequestShopInfo(1, 2);
    ASSERT_TRUE(UntilEnded(2));
    // Still 1, the entry from the shop list: the scene request added none.
    EXPECT_EQ(LogCount(logs(), "参数异常"), 1u);
    // Had the list's success handler run without data, it would have raised this event, so 0 shows
    // that code 400 does not count as success.
    EXPECT_EQ(m_noShop, 0);
}

// The answer carries a map id and a URL, so isLimit 0 is what keeps the map from being requested.
TEST_F(ShopChainTest, ASceneThatCannotBeUsedHereIsStoredButNotLoaded) {
    // The x delimiter further down is needed because "Chair(Clone)" followed by a quote would
    // close a plain raw string early.
    Answers("", R"({"resultCode":200,"data":{"shopName":"A","isLimit":0,"mapId":7,"url":")" +
                    m_http.Url("/files/maps/7") +
                    R"x(","prefab":[{"prefabName":"Chair(Clone)","position":{"x":1,"y":0,"z":2}}],)x"
                    R"("waypointList":[{"name":"Door","positions":{"x":0,"y":0,"z":0},"waypoints":[]}]}})");
    int placed = 0;
    EventManager::AddEvent(EventManagerType::LoadModelAndNavigation, EventCallback(this, "placed", [&] { ++placed; }));
    m_requests->StartRequestShopInfo(1, 2);
    ASSERT_TRUE(UntilEnded(1));
    const ShopDataManager& data = ShopDataManager::Instance();
    // The content is stored before the limit is tested, so it is present although the scene is
    // refused.
    ASSERT_EQ(data.m_placementInfoList.size(), 1u);
    EXPECT_EQ(data.m_placementInfoList[0].prefabName, "Chair(Clone)");
    EXPECT_FLOAT_EQ(data.m_placementInfoList[0].position.z, 2);
    ASSERT_EQ(data.m_NavigationInfos.size(), 1u);
    EXPECT_EQ(data.m_NavigationInfos[0].name, "Door");
    EXPECT_EQ(m_noShop, 1);
    EXPECT_EQ(placed, 0);
    // Gives a map request, had one been started, time to reach the server before the count is
    // checked.
    RunFor(0.5);
    EXPECT_EQ(m_mapRequests, 0);
}

// An answer that is in before its routine looks at it (a loopback server on
// a loaded machine) is still handled in a later frame: each step of the
// chain has ended, and told its end, before the next step's answer is
// handled.
TEST_F(ShopChainTest, EachStepEndsBeforeTheNextAnswerIsHandled) {
    // Limits of 1 in both answers carry the chain through all three requests, so each handover
    // between steps is covered.
    Answers(R"({"resultCode":200,"data":{"shopNames":["A"],"isLimits":[1]}})",
            R"({"resultCode":200,"data":{"shopName":"A","isLimit":1,"mapId":7,"md5":"","url":")" +
                m_http.Url("/files/maps/7") + R"("}})");
    // Every exchange is over before the routine that sent it goes on.
    ShopHttp::SetAfterSend([](const engine::Task<platform::net::HttpResponse>& sent) { sent.Wait(); });
    // Two observers append to one list, so it records how ends and handled answers interleave.
    std::vector<std::string> steps;
    m_requests->requestEnded.Subscribe([&](const NetRequestBase& r, RequestOutcome) {
        if (dynamic_cast<const RequestShops*>(&r)) steps.push_back("shop list ended");
        if (dynamic_cast<const RequestShopInfo*>(&r)) steps.push_back("scene ended");
        if (dynamic_cast<const ar::RequestLoadMap*>(&r)) steps.push_back("map ended");
    });
    // This event is raised inside the scene's success handler, so it marks the moment the scene
    // answer is handled, before that request's own end.
    EventManager::AddEvent(EventManagerType::LoadModelAndNavigation,
                           EventCallback(this, "placed", [&] { steps.push_back("LoadModelAndNavigation"); }));
    m_requests->StartRequestShops(116.5f, 39.25f);
    ASSERT_TRUE(UntilEnded(3));
    // The scene answer is already in when its routine resumes, yet the list's end comes first;
    // handling it in the same frame would swap the first two entries.
    EXPECT_THAT(steps, ElementsAre("shop list ended", "LoadModelAndNavigation", "scene ended", "map ended"));
    EXPECT_EQ(m_mapRequests, 1);
}

class MainPageTest : public ShopChainTest {
protected:
    void SetUp() override {
        ShopChainTest::SetUp();
        // The panels must be registered before the page's prefab is loaded and instantiated below.
        RegisterShopPanels();
        engine::GameObject* root = engine::Instantiate(*engine::Resources::Load(ResourcesUIPath::MainPageView));
        m_page = engine::Ref<MainPageView>(root->GetComponent<MainPageView>());
        // A fatal failure in SetUp keeps the test body from running, so the tests can use m_page
        // without a null check.
        ASSERT_TRUE(m_page);
    }
    engine::Ref<MainPageView> m_page;
};

// Starts with A selected, A and C usable and B not, then tries the same shop, an unusable one,
// unreadable values and finally a usable one.
TEST_F(MainPageTest, ShopChangeFollowsTheLimit) {
    ShopDataManager& data = ShopDataManager::Instance();
    data.m_defaultShopName = "A";
    data.m_ShopStatuDic.Set("A", 1);
    data.m_ShopStatuDic.Set("B", 0);
    data.m_ShopStatuDic.Set("C", 1);
    m_page->InitMainPageData();
    // The test checks what is sent for the new shop, so a failing scene answer is enough.
    Answers("", R"({"resultCode":500})");

    m_page->OnClickShopBtn();
    ASSERT_TRUE(m_page->m_locationList->activeSelf());
    // One row per stored shop in insertion order: child 0 is A, 1 is B and 2 is C. The clicks
    // below depend on these indexes.
    ASSERT_EQ(m_page->m_content->childCount(), 3);
    // The same shop again: nothing asked, the list closes.
    EventManager::DispatchEvent<std::string>(EventManagerType::ShopChangeEvent, "A;1");
    EXPECT_THAT(logs(), HasLog("切换店铺相同,不处理"));
    EXPECT_FALSE(m_page->m_locationList->activeSelf());
    // A shop that does not match the position: the list stays open.
    m_page->OnClickShopBtn();
    // Clicking the row sends "B;0", and the limit 0 is what the page rejects.
    m_page->m_content->GetChild(1)->gameObject()->GetComponent<ShopItemCell>()->OnClickItem();
    EXPECT_THAT(logs(), HasLog("所选位置与定位不符，请重试"));
    EXPECT_TRUE(m_page->m_locationList->activeSelf());
    // Values the page cannot read change nothing.
    EventManager::DispatchEvent<std::string>(EventManagerType::ShopChangeEvent, "C");
    // Both values name C, which is usable and not selected, so a lenient reading of a missing or
    // non-numeric limit would show up as a changed selection.
    EventManager::DispatchEvent<std::string>(EventManagerType::ShopChangeEvent, "C;x");
    EXPECT_EQ(data.m_defaultShopName, "A");
    // Lets frames pass, so that a scene request started by one of the rejected values would be
    // noticed.
    RunFor(0.2);
    EXPECT_TRUE(SceneBodies().empty());
    // Another usable shop: selected, shown, its scene asked for.
    m_page->m_content->GetChild(2)->gameObject()->GetComponent<ShopItemCell>()->OnClickItem();
    EXPECT_EQ(data.m_defaultShopName, "C");
    EXPECT_EQ(m_page->m_location->text(), "C");
    EXPECT_FALSE(m_page->m_locationList->activeSelf());
    // The selection changes at once, but the request reaches the server on another thread, so the
    // body has to be waited for.
    ASSERT_TRUE(RunUntilReal([&] { return SceneBodies().size() == 1; }));
    EXPECT_THAT(SceneBodies()[0], ::testing::HasSubstr(R"("shopName":"C")"));
}

TEST_F(MainPageTest, ShopItemCellSendsItsNameAndLimit) {
    engine::GameObject* row = engine::Instantiate(*engine::Resources::Load(kShopItemTemplate));
    auto* cell = row->GetComponent<ShopItemCell>();
    cell->InitShow("Shop A", 0);
    std::vector<std::string> seen;
    EventManager::AddEvent<std::string>(EventManagerType::ShopChangeEvent,
                                        EventCallbackOf<std::string>(this, "seen", [&](const std::string& v) {
                                            seen.push_back(v);
                                        }));
    // The event is delivered during the click, so the result can be checked without running a
    // frame.
    cell->OnClickItem();
    EXPECT_THAT(seen, ElementsAre("Shop A;0"));
}

TEST_F(MainPageTest, NoNetworkShowsItsPanelAtTheSecondCheck) {
    // With the receiver off a GPS request ends without a fix, so the shop chain cannot get past
    // its first step here.
    platform::location::LocationSource::Install(std::make_shared<ClockLocationSource>(false, 1));
    m_page->InitMainPageData();
    engine::Application::SetInternetReachability(engine::NetworkReachability::NotReachable);
    // The extra 0.05 places the looks at 1.05, 2.05 and 3.05, just past each check instead of on
    // it.
    RunFor(1.05);
    EXPECT_EQ(m_page->m_netStateTex->text(), "当前没有网络");
    // The first check without network changes the text alone; the panel waits for the second.
    EXPECT_FALSE(m_page->m_netPanel->activeSelf());
    RunFor(1.0);
    EXPECT_TRUE(m_page->m_netPanel->activeSelf());
    // Without network the no-shop panel stays hidden.
    m_page->ShowNoShopCanUse();
    EXPECT_FALSE(m_page->m_locationPanel->activeSelf());
    engine::Application::SetInternetReachability(engine::NetworkReachability::ReachableViaCarrierDataNetwork);
    RunFor(1.0);
    EXPECT_EQ(m_page->m_netStateTex->text(), "当前手机网络");
    EXPECT_FALSE(m_page->m_netPanel->activeSelf());
    // A single check with a network brings the count back to zero, as well as hiding the panel.
    EXPECT_EQ(m_page->NetworkCount, 0);
}

// Two calls with two names give 2 x 2 = 4 rows, since the second call keeps the rows of the first.
// Child 3 is therefore the second call's "Shop B".
TEST_F(MainPageTest, EachNoShopPanelAddsItsRows) {
    m_page->m_shopList = {"Shop A", "Shop B"};
    m_page->ShowNoShopCanUse();
    m_page->ShowNoShopCanUse();
    EXPECT_TRUE(m_page->m_locationPanel->activeSelf());
    ASSERT_EQ(m_page->m_locationContent->childCount(), 4);
    EXPECT_EQ(m_page->m_locationContent->GetChild(3)->GetComponentInChildren<engine::Text>()->text(), "Shop B");
}

TEST_F(MainPageTest, ShopContentIsReplacedThroughTheInstalledLoader) {
    int loads = 0;
    // The loader takes the place of real content and adds one object per call, so the list size
    // shows whether the page emptied it in between.
    MainPageView::SetShopContentLoader([&](MainPageView&) {
        ++loads;
        MainPageView::gameObjectsList.emplace_back(engine::GameObject::Create("content"));
    });
    m_page->LoadModelAndNavigation();
    // Holds a reference to the first object; it turns false once that object is destroyed.
    engine::Ref<engine::GameObject> first = MainPageView::gameObjectsList.at(0);
    m_page->LoadModelAndNavigation();
    // Runs a frame so that the destruction of the earlier content has taken effect before the
    // reference is tested.
    Step();
    EXPECT_EQ(loads, 2);
    EXPECT_FALSE(first) << "the earlier content stays";
    EXPECT_EQ(MainPageView::gameObjectsList.size(), 1u);
}

// Needs neither server nor shop state, so it builds on the plain engine fixture.
class LoadAssetViewTest : public testing_support::EngineFixture {};

// Type 0 leaves the view untouched, 1 reports a download and 2 an unzip. 3 of 8 gives 37.5% and 1
// of 3 is cut to 33.3%, while the value keeps the full fraction; a need of 0 shows 100%.
TEST_F(LoadAssetViewTest, ShowsTheProgressOfEachPhase) {
    struct Case {
        int type, have, need;
        const char* text;
        float value;
    };
    for (Case c : {Case{0, 0, 0, "资源解压中...100%", 1.0f}, Case{1, 3, 8, "资源下载中...37.5%", 0.375f},
                   Case{2, 1, 3, "资源解压中...33.3%", 1.0f / 3}, Case{1, 0, 0, "资源下载中...100%", 1.0f}}) {
        // Each case gets a new view, so the first one sees the initial text and value and no case
        // inherits progress.
        auto* view = engine::GameObject::Create("LoadAssetView")->AddComponent<LoadAssetView>();
        if (c.type == 1) view->LoadAssetSuccess(c.have, c.need);
        if (c.type == 2) view->LoadRecordUnzip(c.have, c.need);
        EXPECT_EQ(view->Text(), c.text);
        EXPECT_FLOAT_EQ(view->Value(), c.value);
    }
    // The logs are not cleared between cases, so both phases can be checked here; they show the
    // raw counts, not percentages.
    EXPECT_THAT(logs(), HasLog("加载：3/8"));
    EXPECT_THAT(logs(), HasLog("解压：1/3"));
}

}  // namespace
}  // namespace veyla
