#pragma once
// RequestManager: the shop chain of a shop scene — GPS fix, the shops at
// that position, the selected shop's scene, then its map — and the link to
// the scene's localizer and map.
//
// Each step starts the next from its success callback; nothing is queued.
// The shop list selects the last usable shop of the list (dispatching
// "FreshSelectShopName" for each usable one); a list without a usable shop
// keeps an earlier selection, a list without data clears it, and with no
// selection "ShowNoShopCanUse" ends the chain. A scene that may be used here
// dispatches "LoadModelAndNavigation", frees the previous map, hides the
// pose indicator and requests the map; once the map is in, the indicator
// shows and the localizer restarts.
//
// Requests run as routines on this component, which keeps each request
// alive until its routine ends; requestEnded tells observers (the headless
// visit) how each one ended, the moment it ends. Observers change nothing in
// the chain.
//
// Thread rule: main thread only.

#include <memory>

#include "platform/engine/game_object.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/object.h"
#include "platform/engine/singleton.h"
#include "veyla/ar/ar_map.h"
#include "veyla/ar/localizer_base.h"
#include "veyla/shop/net_request_base.h"
#include "veyla/shop/shop_requests.h"

namespace veyla {

enum class RequestOutcome {
    Succeeded,  // OnSuccess ran
    Failed,     // OnFailed ran
    Ended,      // the routine ended without either
};

class RequestManager : public engine::SingletonComponent<RequestManager> {
public:
    engine::Ref<engine::GameObject> PoseIndicator;
    engine::Ref<LocalizerBase> m_ARLocalizer;
    engine::Ref<ARMap> m_ARMap;

    void InitARComponet();
    void StartGPSRequest();
    void GPSRequestSuccess(NetRequestBase& request);
    void StartRequestShops(float longitude, float latitude);
    void ShopsRequestSuccess(NetRequestBase& request);
    void StartRequestShopInfo(float longitude, float latitude);
    void ShopInfoRequestSuccess(NetRequestBase& request);
    void StartRequestLoadMap(RequestShopInfo& request);
    void RequestLoadMapSuccess(NetRequestBase& request);

    // Starts `request`'s routine here, holding the request until it ends.
    void StartRequest(std::shared_ptr<NetRequestBase> request);

    // Raised when a request's routine ends.
    engine::Signal<const NetRequestBase&, RequestOutcome> requestEnded;
    // Raised when a request starts.
    engine::Signal<const NetRequestBase&> requestStarted;

private:
    engine::Routine RunRequest(std::shared_ptr<NetRequestBase> request);
};

}  // namespace veyla
