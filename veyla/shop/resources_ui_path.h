#pragma once
// ResourcesUIPath: the resource paths of the AR client's panels.

namespace veyla {

struct ResourcesUIPath {
    static constexpr const char* LoadAssetView = "UIPrefab/View/LoadAssetView";
    static constexpr const char* MainPageView = "UIPrefab/View/MainPageView";
    static constexpr const char* ContentPlanceView = "UIPrefab/View/ContentPlanceView";
    static constexpr const char* NavigationGraphView = "UIPrefab/View/NavigationGraphView";
};

}  // namespace veyla
