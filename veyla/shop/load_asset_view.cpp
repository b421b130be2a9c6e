/*
 * Turns the progress pairs reported by the patch manager into a bar value and a label.
 * InitLoadInfo subscribes and starts patching, the two receivers write through Store, and Update
 * reads the numbers back through Value and Text each frame. Writers and readers meet only at the
 * three stored numbers, under one mutex.
 */
#include "veyla/shop/load_asset_view.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "platform/engine/debug.h"
#include "veyla/patch/patch_manager.h"

namespace veyla {

namespace {
// The three numbers are stored together, so a frame never reads a pair from
// two different updates.
std::mutex g_progressMutex;
}  // namespace

std::string LoadAssetView::Percent(float value) {
    // Rounding to tenths comes before the choice of format, so that choice sees the final digits.
    // 0.375 gives 375 tenths and "37.5"; 0.99996 gives 1000 tenths and "100", not "100.0".
    const double tenths = std::round(static_cast<double>(value * 100.0f) * 10.0);
    char buffer[32];
    if (std::fmod(tenths, 10.0) == 0.0) {
        std::snprintf(buffer, sizeof buffer, "%.0f", tenths / 10.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.1f", tenths / 10.0);
    }
    return buffer;
}

void LoadAssetView::InitLoadInfo() {
    // The bar is emptied and both receivers are added before the manager starts, so its first
    // report already has a listener.
    if (m_progress) m_progress->SetValue(0);
    // The receivers may be called from workers: they touch only the atomics,
    // and the panel outlives them (it removes them when destroyed).
    m_downloadListener = PatchManager::intEvent.Add([this](int32_t have, int32_t need) { LoadAssetSuccess(have, need); });
    m_unzipListener = PatchManager::inUnzip.Add([this](int32_t have, int32_t need) { LoadRecordUnzip(have, need); });
    PatchManager* manager = PatchManager::Instance();
    manager->OnInitialize(false);
    manager->LoadAssetList("");
}

void LoadAssetView::Store(int32_t type, int32_t have, int32_t need) {
    std::lock_guard lock(g_progressMutex);
    m_allCount = need;
    m_type = type;
    m_startCount = have;
}

void LoadAssetView::LoadAssetSuccess(int32_t haveUpdate, int32_t needupdate) {
    engine::Debug::Log("加载：" + std::to_string(haveUpdate) + "/" + std::to_string(needupdate));
    Store(1, haveUpdate, needupdate);
}

void LoadAssetView::LoadRecordUnzip(int32_t haveUnzip, int32_t needUnzip) {
    engine::Debug::Log("解压：" + std::to_string(haveUnzip) + "/" + std::to_string(needUnzip));
    Store(2, haveUnzip, needUnzip);
}

float LoadAssetView::Value() const {
    std::lock_guard lock(g_progressMutex);
    // A total of zero would divide by zero, so it counts as finished.
    if (m_allCount == 0) return 1.0f;
    return static_cast<float>(m_startCount) / static_cast<float>(m_allCount);
}

std::string LoadAssetView::Text() const {
    int32_t type, all;
    {
        // The lock must end with this block: Value() below takes the same mutex, which is not
        // recursive, and would deadlock if it were still held.
        std::lock_guard lock(g_progressMutex);
        type = m_type;
        all = m_allCount;
    }
    const char* label = type == 1 ? "资源下载中..." : "资源解压中...";
    if (all == 0) return std::string(label) + "100%";
    return std::string(label) + Percent(Value()) + "%";
}

void LoadAssetView::Update() {
    const float value = Value();
    if (m_progress) m_progress->SetValue(value);
    if (m_des) m_des->SetText(Text());
}

void LoadAssetView::OnDestroy() {
    // An id of 0 is the initial value, so a panel destroyed before InitLoadInfo ran has nothing to
    // remove.
    if (m_downloadListener) PatchManager::intEvent.Remove(m_downloadListener);
    if (m_unzipListener) PatchManager::inUnzip.Remove(m_unzipListener);
}

}  // namespace veyla
