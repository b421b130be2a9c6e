/*
 * Both functions walk the entries and compare exact names; Find returns nullopt for an unknown
 * name, which stays distinct from a stored limit of 0.
 */
#include "veyla/shop/shop_data_manager.h"

namespace veyla {

void ShopStatusList::Set(const std::string& name, int32_t limit) {
    for (auto& [n, l] : m_entries) {
        if (n == name) {
            l = limit;
            return;
        }
    }
    m_entries.emplace_back(name, limit);
}

std::optional<int32_t> ShopStatusList::Find(const std::string& name) const {
    for (const auto& [n, l] : m_entries) {
        if (n == name) return l;
    }
    return std::nullopt;
}

}  // namespace veyla
