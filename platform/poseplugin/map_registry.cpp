/*
 * Keeps shared maps under integer handles, each method holding the mutex for its whole body, while
 * a counter that moves on with every Add keeps freed handles from coming back at once.
 */
#include "platform/poseplugin/map_registry.h"

#include <climits>

namespace platform::poseplugin {

int MapRegistry::Add(std::shared_ptr<const LocalizationMap> map) {
    std::lock_guard lock(m_mutex);
    if (m_maps.size() >= static_cast<std::size_t>(INT_MAX))
        return -1;
    // The check above leaves at least one of the 2³¹ handles free, so this search ends.
    while (m_maps.contains(m_next))
        m_next = m_next == INT_MAX ? 0 : m_next + 1;
    const int handle = m_next;
    m_next = m_next == INT_MAX ? 0 : m_next + 1;
    m_maps.emplace(handle, std::move(map));
    return handle;
}

bool MapRegistry::Remove(int handle) {
    std::lock_guard lock(m_mutex);
    return m_maps.erase(handle) > 0;
}

std::shared_ptr<const LocalizationMap> MapRegistry::Find(int handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_maps.find(handle);
    return it == m_maps.end() ? nullptr : it->second;
}

std::vector<MapRegistry::Entry> MapRegistry::Snapshot() const {
    std::lock_guard lock(m_mutex);
    std::vector<Entry> out;
    out.reserve(m_maps.size());
    for (const auto& [handle, map] : m_maps)
        out.push_back({handle, map});
    return out;
}

}  // namespace platform::poseplugin
