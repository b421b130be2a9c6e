#pragma once
// LoadAssetView: the loading panel. It starts the content patching and
// shows its download and unzip progress as a bar and a text.
//
// InitLoadInfo empties the bar, listens to the patch manager's download
// (intEvent) and unzip (inUnzip) progress and starts the chain. The
// receivers log "加载：" / "解压：" + have + "/" + need and store the
// numbers; every frame the bar shows have / need and the text
// "资源下载中..." or "资源解压中..." followed by the bar × 100 with at most
// one decimal and "%" ("资源下载中...37.5%"); with nothing counted yet the
// text ends in "100%" and the bar is full (unzip's text unless a download
// was counted).
//
// Thread rule: the receivers are called from patch workers and only store
// numbers (atomically); everything else on the main thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/object.h"
#include "platform/engine/ui/slider.h"
#include "platform/engine/ui/text.h"

namespace veyla {

class LoadAssetView : public engine::Component {
public:
    engine::Ref<engine::Text> m_des;
    engine::Ref<engine::Slider> m_progress;
    std::atomic<int32_t> m_startCount{0};
    std::atomic<int32_t> m_allCount{0};
    std::atomic<int32_t> m_type{0};

    void InitLoadInfo();
    void LoadAssetSuccess(int32_t haveUpdate, int32_t needupdate);
    void LoadRecordUnzip(int32_t haveUnzip, int32_t needUnzip);

    // What the panel shows now.
    float Value() const;
    std::string Text() const;
    // `value` × 100 in the "0.#" form ("37.5", "33.3", "100").
    static std::string Percent(float value);

protected:
    void Update() override;
    void OnDestroy() override;

private:
    void Store(int32_t type, int32_t have, int32_t need);
    uint64_t m_downloadListener = 0;
    uint64_t m_unzipListener = 0;
};

}  // namespace veyla
