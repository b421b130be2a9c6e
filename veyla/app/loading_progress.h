#pragma once
// LoadingProgress: the loading panel's progress while content is patched,
// as numbers and as the panel's text.
//
// It listens to the patch manager's download and unzip progress (have,
// need) and keeps the last pair with its kind (1 download, 2 unzip). The
// panel shows the fraction have / need as a bar and the text "资源下载中..."
// (downloads) or "资源解压中..." (unzip) followed by the fraction × 100 with
// at most one decimal and "%" ("资源下载中...37.5%"); with nothing to do in a
// step (need 0) the bar is full and the text ends in "100%". Before any
// progress arrived the chain is still asking for the package lists: the bar
// is empty and the text "资源下载中...0%", never an unzip at 100% before
// anything was unpacked.
//
// Thread rule: the receivers (OnDownload, OnUnzip) are safe from any thread
// (unzip progress comes from the unzip worker) and only store numbers; the
// readers are safe from any thread and see one consistent triple.

#include <cstdint>
#include <mutex>
#include <string>

namespace veyla {

class LoadingProgress {
public:
    void OnDownload(int32_t have, int32_t need) { Set(1, have, need); }
    void OnUnzip(int32_t have, int32_t need) { Set(2, have, need); }

    // The bar's value, 0 to 1.
    float Value() const;
    std::string Text() const;

    // `value` × 100 in the "0.#" form: rounded half away from zero to one
    // decimal, the decimal left out when it is 0 ("37.5", "33.3", "100").
    static std::string Percent(float value);

private:
    void Set(int32_t type, int32_t have, int32_t need);

    mutable std::mutex m_mutex;
    int32_t m_type = 0;        // guarded by m_mutex
    int32_t m_startCount = 0;  // guarded by m_mutex
    int32_t m_allCount = 0;    // guarded by m_mutex
};

}  // namespace veyla
