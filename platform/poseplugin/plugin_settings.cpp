/*
 * Matches setting names by exact comparison and reads or writes the atomic behind them; a rejected
 * name or value leaves the stored setting unchanged.
 */
#include "platform/poseplugin/plugin_settings.h"

namespace platform::poseplugin {

PluginSettings::SetResult PluginSettings::Set(std::string_view name, int value) {
    if (name == kLocalizationMaxPixels) {
        if (value < 1)
            return SetResult::kInvalidValue;
        // Relaxed order is enough because this integer publishes no other data.
        m_maxPixels.store(value, std::memory_order_relaxed);
        return SetResult::kOk;
    }
    return SetResult::kUnknownName;
}

std::optional<int> PluginSettings::Get(std::string_view name) const {
    if (name == kLocalizationMaxPixels)
        return localizationMaxPixels();
    return std::nullopt;
}

}  // namespace platform::poseplugin
