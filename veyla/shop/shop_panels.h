#pragma once
// The templates of the shop scene's panels: the loading panel
// (ResourcesUIPath::LoadAssetView) and the main page
// (ResourcesUIPath::MainPageView) with its shop list rows.
//
// The layout is this client's own; the panels' components get their fields
// bound to the objects built here. Registering twice replaces the earlier
// registration. Thread rule: main thread only.

namespace veyla {

// Registers both panels (idempotent).
void RegisterShopPanels();

// The resource paths of the main page's rows.
inline constexpr const char* kShopItemTemplate = "UIPrefab/Item/ShopItem";
inline constexpr const char* kNoShopItemTemplate = "UIPrefab/Item/NoShopItem";

}  // namespace veyla
