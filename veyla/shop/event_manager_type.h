#pragma once
// EventManagerType: the names of the AR client's events on EventManager.
//
//   LoadAssetComplete       patching finished (no argument)
//   UnzipProcess            not dispatched
//   ShowNoShopCanUse        no shop can be used here (no argument)
//   LoadModelAndNavigation  replace the placed shop content (no argument)
//   ShopChangeEvent         switch shop (string: name ";" limit)
//   FreshSelectShopName     show the selected shop's name (no argument)

namespace veyla {

struct EventManagerType {
    static constexpr const char* LoadAssetComplete = "LoadAssetComplete";
    static constexpr const char* UnzipProcess = "UnzipProcess";
    static constexpr const char* ShowNoShopCanUse = "ShowNoShopCanUse";
    static constexpr const char* LoadModelAndNavigation = "LoadModelAndNavigation";
    static constexpr const char* ShopChangeEvent = "ShopChangeEvent";
    static constexpr const char* FreshSelectShopName = "FreshSelectShopName";
};

}  // namespace veyla
