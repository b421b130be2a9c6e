/*
 * Drives the shop chain by building one request per step, subscribing the matching handler to its
 * OnSuccess and passing it to StartRequest, which runs it as a coroutine. Each handler gets the
 * base request, casts it where it needs results and builds the next request from them. The
 * position is handed from request to request, while the shop name travels through ShopDataManager
 * and must be stored there before StartRequestShopInfo runs. A failed step starts nothing further,
 * since the handlers hang on OnSuccess alone.
 */
#include "veyla/shop/request_manager.h"

#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "veyla/ar/request_load_map.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/shop_data_manager.h"
#include "veyla/shop/url_define.h"

namespace veyla {

using engine::Debug;

void RequestManager::InitARComponet() {
    if (!m_ARLocalizer) m_ARLocalizer = engine::Ref<LocalizerBase>(engine::FindObjectOfType<LocalizerBase>());
    if (!m_ARMap) m_ARMap = engine::Ref<ARMap>(engine::FindObjectOfType<ARMap>());
}

void RequestManager::StartRequest(std::shared_ptr<NetRequestBase> request) {
    // Emitted before the routine starts and before the pointer is moved away, so observers see the
    // request ahead of any outcome; it must not be null.
    requestStarted.Emit(*request);
    StartCoroutine(RunRequest(std::move(request)));
}

engine::Routine RequestManager::RunRequest(std::shared_ptr<NetRequestBase> request) {
    // Shared by the handlers and starts as Ended, so a request that raises neither OnSuccess nor
    // OnFailed is reported as such.
    auto outcome = std::make_shared<RequestOutcome>(RequestOutcome::Ended);
    request->OnSuccess.Subscribe([outcome](NetRequestBase&) { *outcome = RequestOutcome::Succeeded; });
    request->OnFailed.Subscribe([outcome](NetRequestBase&) { *outcome = RequestOutcome::Failed; });
    // A Ref, unlike a plain this, tests false once the component is destroyed, so a request that
    // ends late emits nothing.
    engine::Ref<RequestManager> self(this);
    request->OnEnded.Subscribe([self, outcome](NetRequestBase& r) {
        if (self) self->requestEnded.Emit(r, *outcome);
    });
    // This routine holds the request until its own routine has ended.
    engine::Routine routine = request->DoRequest();
    co_await routine;
}

void RequestManager::StartGPSRequest() {
    auto request = std::make_shared<RequestGps>();
    request->OnSuccess.Subscribe([this](NetRequestBase& r) { GPSRequestSuccess(r); });
    StartRequest(std::move(request));
}

void RequestManager::GPSRequestSuccess(NetRequestBase& request) {
    Debug::Log("RequestManager : 启动GPS成功事件回调");
    auto* gps = dynamic_cast<RequestGps*>(&request);
    // Without a fix the chain stops here. Both arguments are floats, so a swap of longitude and
    // latitude would still compile.
    if (gps && gps->isGetGPS) StartRequestShops(gps->longitude, gps->latitude);
}

void RequestManager::StartRequestShops(float longitude, float latitude) {
    auto request = std::make_shared<RequestShops>();
    request->longitude = longitude;
    request->latitude = latitude;
    request->serverUrl = UrlDefine::VeylaServerURLGetShopList();
    request->OnSuccess.Subscribe([this](NetRequestBase& r) { ShopsRequestSuccess(r); });
    StartRequest(std::move(request));
}

void RequestManager::ShopsRequestSuccess(NetRequestBase& request) {
    Debug::Log("RequestManager : 获取场景（店铺）资源成功事件回调");
    auto* shops = dynamic_cast<RequestShops*>(&request);
    ShopDataManager& data = ShopDataManager::Instance();
    if (shops && shops->result && shops->result->hasShopNames && shops->result->hasIsLimits) {
        const ANSshopListsInfo& list = *shops->result;
        // Cleared only for a list with both arrays; an answer without them clears the selected
        // name but leaves these statuses.
        data.m_ShopStatuDic.Clear();
        // The lists should run parallel; a name without a limit is left out.
        for (size_t i = 0; i < list.isLimits.size() && i < list.shopNames.size(); ++i) {
            if (list.isLimits[i] == 1) {
                data.m_defaultShopName = list.shopNames[i];
                // Handlers run before this shop's status is set below, so they can rely on the new
                // name but not on its entry.
                EventManager::DispatchEvent(EventManagerType::FreshSelectShopName);
            }
            data.m_ShopStatuDic.Set(list.shopNames[i], list.isLimits[i]);
        }
    } else {
        data.m_defaultShopName.clear();
    }
    if (data.m_defaultShopName.empty()) {
        EventManager::DispatchEvent(EventManagerType::ShowNoShopCanUse);
        return;
    }
    data.m_latitude = request.latitude;
    data.m_longitude = request.longitude;
    StartRequestShopInfo(request.longitude, request.latitude);
}

void RequestManager::StartRequestShopInfo(float longitude, float latitude) {
    auto request = std::make_shared<RequestShopInfo>();
    request->serverUrl = UrlDefine::VeylaServerURLGetScene();
    request->longitude = longitude;
    request->latitude = latitude;
    request->shopName = ShopDataManager::Instance().m_defaultShopName;
    request->OnSuccess.Subscribe([this](NetRequestBase& r) { ShopInfoRequestSuccess(r); });
    StartRequest(std::move(request));
}

void RequestManager::ShopInfoRequestSuccess(NetRequestBase& request) {
    auto* scene = dynamic_cast<RequestShopInfo*>(&request);
    if (!scene || !scene->result) return;
    ShopDataManager& data = ShopDataManager::Instance();
    // Stored ahead of the limit check, so an unusable scene still replaces the old data and
    // LoadModelAndNavigation handlers find the new.
    data.m_placementInfoList = scene->result->prefab;
    data.m_NavigationInfos = scene->result->waypointList;
    data.m_defaultShopInfo = scene->result;
    if (scene->result->isLimit == 0) {
        EventManager::DispatchEvent(EventManagerType::ShowNoShopCanUse);
        return;
    }
    EventManager::DispatchEvent(EventManagerType::LoadModelAndNavigation);
    // Freed first because the request below is given this same map object.
    if (m_ARMap) m_ARMap->FreeMap();
    if (PoseIndicator) PoseIndicator->SetActive(false);
    StartRequestLoadMap(*scene);
}

void RequestManager::StartRequestLoadMap(RequestShopInfo& scene) {
    auto request = std::make_shared<ar::RequestLoadMap>();
    request->serverUrl = scene.result->url;
    request->md5 = scene.result->md5;
    request->id = scene.result->mapId;
    request->arMap = m_ARMap;
    request->OnSuccess.Subscribe([this](NetRequestBase& r) { RequestLoadMapSuccess(r); });
    StartRequest(std::move(request));
}

void RequestManager::RequestLoadMapSuccess(NetRequestBase&) {
    if (PoseIndicator) PoseIndicator->SetActive(true);
    if (m_ARLocalizer) m_ARLocalizer->RestartLocalize();
}

}  // namespace veyla
