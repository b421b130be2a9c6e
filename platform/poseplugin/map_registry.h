#pragma once
// The table of loaded maps behind the library's handles.
//
// Handles are 0 or more, handed out in rising order and not reused while the
// process runs (after 2³¹ loads the counter wraps and skips live handles).
// Safe from any thread: one mutex guards the table, and lookups hand out
// shared pointers, so a map freed during a localization stays alive until
// that localization ends.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/poseplugin/localization_map.h"

namespace platform::poseplugin {

class MapRegistry {
  public:
    struct Entry {
        int handle = -1;
        std::shared_ptr<const LocalizationMap> map;
    };

    // Returns the new handle, or -1 when every handle is in use.
    int Add(std::shared_ptr<const LocalizationMap> map);
    bool Remove(int handle);
    std::shared_ptr<const LocalizationMap> Find(int handle) const;
    // Every loaded map, by rising handle.
    std::vector<Entry> Snapshot() const;

  private:
    mutable std::mutex m_mutex;
    std::map<int, std::shared_ptr<const LocalizationMap>> m_maps;  // guarded by m_mutex
    int m_next = 0;                                                // guarded by m_mutex
};

}  // namespace platform::poseplugin
