/*
 * Runs the shop page by reacting to three sources: a network check repeated by a coroutine, button
 * clicks, and events delivered through EventManager. A chosen shop is written to ShopDataManager
 * and a request is started; when LoadModelAndNavigation arrives, the old content is destroyed and
 * the installed loader places the new. The network panel and the no-shop panel compete for the
 * screen, and the network panel wins. The content list and the loader are static, so they are
 * shared by all pages and outlive any one of them.
 */
#include "veyla/shop/main_page_view.h"

#include <charconv>

#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/find.h"
#include "platform/engine/statics.h"
#include "platform/engine/ui/rect_transform.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"
#include "veyla/shop/request_manager.h"
#include "veyla/shop/shop_data_manager.h"
#include "veyla/shop/shop_item_cell.h"

namespace veyla {

using engine::Debug;

std::vector<engine::Ref<engine::GameObject>> MainPageView::gameObjectsList;

namespace {

// A local static is built on first use, so the loader can be reached whatever the order in which
// static objects are initialized.
MainPageView::ShopContentLoader& Loader() {
    static MainPageView::ShopContentLoader loader;
    return loader;
}

const bool kRegistered = engine::Statics::Register("veyla.MainPageView", [] {
    Loader() = nullptr;
    MainPageView::gameObjectsList.clear();
});

// Rows of a list stack downwards from the top of their container.
void StackRow(engine::GameObject* row, int index) {
    auto* rect = row ? row->GetComponent<engine::RectTransform>() : nullptr;
    if (!rect) return;
    const float height = rect->sizeDelta().y;
    // Positions are negative because the rows run downwards. With a height of 100, row 0 lands at
    // -50 and row 1 at -158, which leaves a gap of 8 between rows that are placed by their centre.
    rect->SetAnchoredPosition(engine::Vector2(0, -(height + 8) * static_cast<float>(index) - height / 2));
}

}  // namespace

void MainPageView::SetShopContentLoader(ShopContentLoader loader) {
    (void)kRegistered;
    Loader() = std::move(loader);
}

void MainPageView::SetShown(const engine::Ref<engine::GameObject>& panel, bool shown) {
    if (panel) panel->SetActive(shown);
}

// Call this once per page: EventManager keeps duplicate registrations, while OnDestroy removes one
// of each. The handlers are added before the GPS request starts, so the page is already listening
// when the chain begins.
void MainPageView::InitMainPageData() {
    // This drops the references only; the objects themselves are destroyed by
    // DestroyLoadedContent.
    gameObjectsList.clear();
    m_ARSpace = engine::Ref<ARSpace>(engine::FindObjectOfType<ARSpace>());
    StartCoroutine(NetworkCheck());
    EventManager::AddEvent(EventManagerType::ShowNoShopCanUse, EventCallback(this, &MainPageView::ShowNoShopCanUse));
    EventManager::AddEvent(EventManagerType::LoadModelAndNavigation,
                           EventCallback(this, &MainPageView::LoadModelAndNavigation));
    EventManager::AddEvent<std::string>(EventManagerType::ShopChangeEvent,
                                        EventCallbackOf<std::string>(this, &MainPageView::ShopChangeEvent));
    EventManager::AddEvent(EventManagerType::FreshSelectShopName,
                           EventCallback(this, &MainPageView::FreshSelectShopName));
    m_registered = true;
    RequestManager::Instance()->StartGPSRequest();
}

// The callbacks built here are new objects that match the registered ones by target and method, so
// each pair must name the same method as in InitMainPageData. The flag keeps a page that was never
// initialized from removing anything.
void MainPageView::OnDestroy() {
    if (!m_registered) return;
    EventManager::RemoveEvent(EventManagerType::ShowNoShopCanUse, EventCallback(this, &MainPageView::ShowNoShopCanUse));
    EventManager::RemoveEvent(EventManagerType::LoadModelAndNavigation,
                              EventCallback(this, &MainPageView::LoadModelAndNavigation));
    EventManager::RemoveEvent<std::string>(EventManagerType::ShopChangeEvent,
                                           EventCallbackOf<std::string>(this, &MainPageView::ShopChangeEvent));
    EventManager::RemoveEvent(EventManagerType::FreshSelectShopName,
                              EventCallback(this, &MainPageView::FreshSelectShopName));
    m_registered = false;
}

// The wait comes first, so the first check runs a second after the start. The loop has no exit of
// its own.
engine::Routine MainPageView::NetworkCheck() {
    while (true) {
        co_await engine::WaitForSeconds{1};
        CheckNetwork();
    }
}

void MainPageView::CheckNetwork() {
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable:
            ++NetworkCount;
            if (m_netStateTex) m_netStateTex->SetText("当前没有网络");
            // One failed check changes only the text, so a short dropout does not cover the page;
            // the second in a row swaps the panels. Either connected case resets the count. When
            // the network returns only the network panel is hidden, and the no-shop panel stays
            // hidden until ShowNoShopCanUse shows it again.
            if (NetworkCount > 1) {
                if (m_locationPanel && m_locationPanel->activeSelf()) SetShown(m_locationPanel, false);
                SetShown(m_netPanel, true);
            }
            break;
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork:
            NetworkCount = 0;
            if (m_netStateTex) m_netStateTex->SetText("当前是WiFi网络");
            SetShown(m_netPanel, false);
            break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            NetworkCount = 0;
            if (m_netStateTex) m_netStateTex->SetText("当前手机网络");
            SetShown(m_netPanel, false);
            break;
    }
}

void MainPageView::OnClickShopBtn() {
    SetShown(m_locationList, true);
    if (!m_content) return;
    // The old rows go from last to first because DestroyImmediate shrinks the child list at once
    // and a rising index would skip rows. They must be gone before the new rows are added, since
    // the position of a new row comes from the child count.
    for (int i = m_content->childCount() - 1; i >= 0; --i) engine::DestroyImmediate(m_content->GetChild(i)->gameObject());
    for (const auto& [name, limit] : ShopDataManager::Instance().m_ShopStatuDic.entries()) {
        if (!m_shopItem) break;
        engine::GameObject* row = engine::Instantiate(*m_shopItem, m_content.get());
        // The new row is the last child, so the child count minus one is its index from the top.
        StackRow(row, m_content->childCount() - 1);
        if (auto* cell = row ? row->GetComponent<ShopItemCell>() : nullptr) cell->InitShow(name, limit);
    }
}

void MainPageView::OnClickClose() { SetShown(m_locationList, false); }

void MainPageView::ShopChangeEvent(const std::string& value) {
    // The split is at the first ";", so "Shop A;0" gives the name "Shop A" and the limit text "0".
    // A shop name must not contain ";" itself.
    const size_t split = value.find(';');
    if (split == std::string::npos) {
        Debug::LogError("ShopChangeEvent: \"" + value + "\" has no \";\"");
        return;
    }
    const std::string name = value.substr(0, split);
    const std::string limitText = value.substr(split + 1);
    int32_t limit = 0;
    auto [end, ec] = std::from_chars(limitText.data(), limitText.data() + limitText.size(), limit);
    // from_chars stops at the first character that is not part of the number, so the end pointer
    // has to be checked as well: "1x" parses as 1 but is rejected here. Empty text and values
    // beyond 32 bits fail too.
    if (ec != std::errc{} || end != limitText.data() + limitText.size() || limitText.empty()) {
        Debug::LogError("ShopChangeEvent: \"" + limitText + "\" is not a number");
        return;
    }
    ShopDataManager& data = ShopDataManager::Instance();
    // A limit other than 0 or 1 passes through both branches without any effect, and the list
    // stays as it is.
    if (limit == 1) {
        if (name == data.m_defaultShopName) {
            Debug::Log("切换店铺相同,不处理");
        } else {
            data.m_defaultShopName = name;
            if (m_location) m_location->SetText(name);
            RequestManager::Instance()->StartRequestShopInfo(data.m_longitude, data.m_latitude);
        }
        SetShown(m_locationList, false);
    } else if (limit == 0) {
        Debug::Log("所选位置与定位不符，请重试");
    }
}

void MainPageView::ShowNoShopCanUse() {
    // While the network panel is showing, the no-shop panel is kept hidden and no rows are built.
    // This is the same priority that CheckNetwork applies.
    if (m_netPanel && m_netPanel->activeSelf()) {
        SetShown(m_locationPanel, false);
        return;
    }
    SetShown(m_locationPanel, true);
    if (!m_noShopItem || !m_locationContent) return;
    for (const std::string& name : m_shopList) {
        engine::GameObject* row = engine::Instantiate(*m_noShopItem, m_locationContent.get());
        if (!row) continue;
        StackRow(row, m_locationContent->childCount() - 1);
        row->SetActive(true);
        if (auto* text = row->GetComponentInChildren<engine::Text>(true)) text->SetText(name);
    }
}

void MainPageView::FreshSelectShopName() {
    if (m_location) m_location->SetText(ShopDataManager::Instance().m_defaultShopName);
}

void MainPageView::DestroyLoadedContent() {
    for (const engine::Ref<engine::GameObject>& object : gameObjectsList) {
        if (object) engine::Destroy(object.get());
    }
    gameObjectsList.clear();
}

void MainPageView::LoadShopContent() {
    if (Loader()) Loader()(*this);
}

void MainPageView::LoadModelAndNavigation() {
    // The order matters: the loader adds its new objects to gameObjectsList, so clearing
    // afterwards would destroy what was just placed.
    DestroyLoadedContent();
    LoadShopContent();
}

void MainPageView::InitPermission() {
    using platform::android::Permission;
    if (Permission::HasUserAuthorizedPermission(platform::android::kFineLocation)) {
        RequestManager::Instance()->StartGPSRequest();
        Debug::Log("位置权限开启");
        return;
    }
    Permission::RequestUserPermission(platform::android::kFineLocation);
    // The callback runs later, when the page may already be destroyed. It therefore holds a Ref
    // that it can test, not a bare this.
    engine::Ref<MainPageView> self(this);
    // The answer shows from the next frame on.
    Invoke(
        [self] {
            if (!self) return;
            if (Permission::HasUserAuthorizedPermission(platform::android::kFineLocation)) {
                RequestManager::Instance()->StartGPSRequest();
                Debug::Log("位置权限开启");
            } else {
                Debug::Log("位置权限未开启");
            }
        },
        0);
}

}  // namespace veyla
