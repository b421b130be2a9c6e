#pragma once
// ShopDataManager: the shop state of the process — the usability of the
// shops of the last shop list, the selected shop, the last scene answer with
// its content and waypoints, and the position the last list was asked for.
// Each answer replaces what it carries.
//
// m_ShopStatuDic keeps its names in insertion order (the shop picker lists
// them so) and holds one entry per name: setting a name again replaces its
// value in place.
//
// Thread rule: main thread only. Reset with engine::Statics.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/singleton.h"
#include "veyla/shop/shop_records.h"

namespace veyla {

class ShopStatusList {
public:
    void Set(const std::string& name, int32_t limit);
    void Clear() { m_entries.clear(); }
    std::optional<int32_t> Find(const std::string& name) const;
    const std::vector<std::pair<std::string, int32_t>>& entries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

private:
    std::vector<std::pair<std::string, int32_t>> m_entries;
};

class ShopDataManager : public engine::Singleton<ShopDataManager> {
public:
    ShopStatusList m_ShopStatuDic;
    std::string m_defaultShopName;
    std::vector<PlacementInfo> m_placementInfoList;
    std::vector<NavigationInfo> m_NavigationInfos;
    std::optional<ANSshopInfo> m_defaultShopInfo;
    float m_longitude = 0;
    float m_latitude = 0;

private:
    friend class engine::Singleton<ShopDataManager>;
    ShopDataManager() = default;
};

}  // namespace veyla
