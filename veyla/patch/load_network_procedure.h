#pragma once
// LoadNetWorkProcedure (LoadNetWorkProcess): downloads the packages the
// records step found different (the manager's differRes), at most five at
// a time, and checks each against its record's SHA-256.
//
// Each package is fetched with a GET whose time-out depends on its size (60 s
// below 31 MiB, else 120 s; 120 s for every retry). The body streams, as it
// arrives, into a temporary file in the download folder's ".partial" folder
// (never whole into memory) and no further than the record's `size`: a
// server that sends more is cut off and the package refused alone
// (PatchManager::RefusePackage), without retries, while the others go on. A
// worker then checks the file's digest and only then renames it into place
// as the download folder's "<name>.zip" — so a stale or damaged file of any
// length is replaced by a verified one, and a half-written file never
// carries the package's name. The worker hands its result to the main
// thread (the procedure's OnUpdate collects it), which counts progress,
// starts the next download or schedules a retry. The step is done when
// every package is either checked or refused.
//
// A failed or unchecked download is tried again after 1 s, three times at
// most ("vk: 重新下载" with the retries left); the fourth failure gives the
// whole step up ("vk: 连续三次下载资源失败"): downloads stop and the chain
// stays where it is (the manager's halt() tells DownloadGaveUp).
//
// Losing focus stops every download (requests are cancelled, workers asked
// to stop) and remembers them; regaining focus starts them again with the
// retries they had left. Workers stop cooperatively: a stopped worker writes
// nothing more, leaves no temporary file behind and reports nothing.
//
// Thread rule: main thread only; the workers touch only the shared result
// inbox and the (thread-safe) registry.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/bytes.h"
#include "veyla/patch/base_procedure.h"

namespace veyla {

class LoadNetWorkProcedure : public BaseProcedure {
public:
    static constexpr int THREAD_COUNT = 5;
    static constexpr int REFRESH_TIME = 3;  // retries after the first attempt
    static constexpr int JOIN_TIME = 60;
    static constexpr int64_t kLargePackageBytes = 32505856;  // 0x1F00000, 31 MiB

    // The cooperative stop switch of one download worker.
    struct Worker {
        uint64_t id = 0;
        std::atomic<bool> stop{false};
    };

    explicit LoadNetWorkProcedure(PatchManager& manager);
    ~LoadNetWorkProcedure() override;

    std::deque<std::string> differResQue;
    std::deque<std::string> differLoadedQue;
    // Active downloads by package name; the worker is null until the bytes
    // arrived (and while a retry waits).
    std::map<std::string, std::shared_ptr<Worker>> DownLoadInfoList;
    std::vector<std::string> focusLoadingList;
    std::map<std::string, int32_t> retryCnt;  // by resource name
    std::atomic<bool> IsLoadDone{false};
    std::atomic<bool> IsLoadFail{false};

    PatchProcess GetType() const override { return PatchProcess::LoadNetWorkProcess; }
    void OnInitialize() override;
    void Dispose() override;
    void OnUpdate() override;
    void OnFocusChanged(bool focus) override;
    engine::Routine RunPatch() override;

    void GoSingleLoadAssetList();
    void SingleLoadAsset(const std::string& ResName, const std::string& url);
    engine::Routine Wait_LoadDownSingle(std::string ResName, std::string url);
    engine::Routine OnLoadAssetFail(std::string ResName, std::string url);
    // The request time-out in seconds for a package.
    int GetLoadAssetTime(const std::string& PackageName) const;

    // The worker's body: puts the downloaded `temp` file (of `length` bytes)
    // in place as the package `ZipID` in `downloadDir` once its SHA-256
    // equals `signature`, else removes it. True when the package is in
    // place; false on a wrong digest, a file error or a stop.
    static bool WriteZipThread(const std::string& ZipID, const std::filesystem::path& temp, int64_t length,
                               const std::string& downloadDir, const std::string& signature, const Worker& worker);

private:
    struct Outcome {
        std::string zipId;
        uint64_t workerId = 0;
        bool success = false;
    };
    struct Inbox {
        std::mutex mutex;
        std::vector<Outcome> outcomes;  // guarded by mutex
    };

    void CollectOutcomes();
    // Gives the package up alone: it no longer counts as pending.
    void Refuse(const std::string& packageName, const std::string& reason);
    void CheckDone();
    void StopWorker(const std::string& packageName);
    void StopAllWorkers();
    std::string UrlOf(const std::string& packageName) const;

    std::shared_ptr<Inbox> m_inbox = std::make_shared<Inbox>();
    uint64_t m_nextWorkerId = 0;
    int32_t m_refused = 0;
};

}  // namespace veyla
