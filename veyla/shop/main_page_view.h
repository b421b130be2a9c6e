#pragma once
// MainPageView: the main page of a shop scene. It starts the shop chain,
// watches the network, lists the shops near the position for the user to
// pick one, shows the panel that says no shop can be used here, and
// replaces the placed shop content whenever a usable scene arrives.
//
// InitMainPageData (called by SceneHub) starts the network check, registers
// its four event handlers and starts the GPS chain; destroying the page
// removes the registrations.
//
// Network check, once a second: no network counts up and shows
// "当前没有网络", and from the second such check on hides the no-shop panel
// and shows the network panel; a local network shows "当前是WiFi网络", a
// carrier network "当前手机网络", both hiding the network panel.
//
// Shop change ("ShopChangeEvent" with name ";" limit): limit 1 selects the
// shop and asks for its scene, unless it is already selected ("切换店铺相同,
// 不处理"); both close the list. Limit 0 logs "所选位置与定位不符，请重试"
// and leaves the list open. A value without ";" or with a limit that is not
// a number is logged as an error and changes nothing.
//
// Shop content: LoadModelAndNavigation destroys the content placed for the
// previous scene (gameObjectsList) and hands the new scene to the content
// loader installed with SetShopContentLoader (the content placement of the
// client); without one no content is placed.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object.h"
#include "platform/engine/resources.h"
#include "platform/engine/transform.h"
#include "platform/engine/ui/text.h"
#include "veyla/ar/ar_space.h"

namespace veyla {

class MainPageView : public engine::Component {
public:
    engine::TemplatePtr m_shopItem;
    engine::TemplatePtr m_noShopItem;
    engine::Ref<engine::GameObject> m_locationList;
    engine::Ref<engine::Transform> m_content;
    engine::Ref<engine::Text> m_location;
    engine::Ref<engine::GameObject> m_netPanel;
    engine::Ref<engine::GameObject> m_locationPanel;
    engine::Ref<engine::Transform> m_locationContent;
    engine::Ref<engine::Text> m_netStateTex;
    std::vector<std::string> m_shopList;
    engine::Ref<ARSpace> m_ARSpace;
    static std::vector<engine::Ref<engine::GameObject>> gameObjectsList;
    int32_t NetworkCount = 0;

    void InitMainPageData();
    void ShowNoShopCanUse();
    void LoadModelAndNavigation();
    void ShopChangeEvent(const std::string& value);
    void FreshSelectShopName();
    void OnClickShopBtn();
    void OnClickClose();
    void InitPermission();

    // Destroys the placed shop content and empties gameObjectsList.
    void DestroyLoadedContent();
    // Places the selected shop's content through the installed loader.
    void LoadShopContent();

    // The client's content placement: places ShopDataManager's content
    // under the page's AR space and adds each placed object to
    // gameObjectsList. Process-wide; reset with engine::Statics.
    using ShopContentLoader = std::function<void(MainPageView& page)>;
    static void SetShopContentLoader(ShopContentLoader loader);

protected:
    void OnDestroy() override;

private:
    engine::Routine NetworkCheck();
    void CheckNetwork();
    void SetShown(const engine::Ref<engine::GameObject>& panel, bool shown);
    bool m_registered = false;
};

}  // namespace veyla
