#pragma once
// The library's named integer settings.
//
// "LocalizationMaxPixels": images with more pixels are scaled down to at most
// this many before feature detection (default 2147483647, at least 1).
//
// Safe from any thread (each value is atomic).

#include <atomic>
#include <climits>
#include <optional>
#include <string_view>

namespace platform::poseplugin {

inline constexpr std::string_view kLocalizationMaxPixels = "LocalizationMaxPixels";

class PluginSettings {
  public:
    enum class SetResult { kOk, kUnknownName, kInvalidValue };

    SetResult Set(std::string_view name, int value);
    // Nothing for an unknown name.
    std::optional<int> Get(std::string_view name) const;

    int localizationMaxPixels() const { return m_maxPixels.load(std::memory_order_relaxed); }

  private:
    std::atomic<int> m_maxPixels{INT_MAX};
};

}  // namespace platform::poseplugin
