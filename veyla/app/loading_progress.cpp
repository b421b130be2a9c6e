/*
 * Keeps the last reported progress under a mutex and turns it into a fraction and a line of text.
 */
#include "veyla/app/loading_progress.h"

#include <cmath>
#include <cstdio>

namespace veyla {

void LoadingProgress::Set(int32_t type, int32_t have, int32_t need) {
    std::lock_guard lock(m_mutex);
    m_type = type;
    m_startCount = have;
    m_allCount = need;
}

float LoadingProgress::Value() const {
    std::lock_guard lock(m_mutex);
    // Asked before the count: at the start both are 0, and the other order would show a full bar.
    if (m_type == 0) return 0.0f;
    if (m_allCount == 0) return 1.0f;
    return static_cast<float>(m_startCount) / static_cast<float>(m_allCount);
}

std::string LoadingProgress::Percent(float value) {
    double tenths = std::round(static_cast<double>(value * 100.0f) * 10.0);
    char buffer[32];
    // Whole percentages lose their decimal: 0.375 gives 375 tenths and "37.5", while 1.0 gives
    // 1000 tenths and "100".
    if (std::fmod(tenths, 10.0) == 0.0) {
        std::snprintf(buffer, sizeof buffer, "%.0f", tenths / 10.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f", tenths / 10.0);
    }
    return buffer;
}

std::string LoadingProgress::Text() const {
    int32_t type, all;
    {
        std::lock_guard lock(m_mutex);
        type = m_type;
        all = m_allCount;
    }
    if (type == 0) return "资源下载中...0%";
    const char* label = type == 1 ? "资源下载中..." : "资源解压中...";
    if (all == 0) return std::string(label) + "100%";
    return std::string(label) + Percent(Value()) + "%";
}

}  // namespace veyla
