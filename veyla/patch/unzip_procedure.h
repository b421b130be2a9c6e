#pragma once
// UnzipProcedure (UnzipoProcess): installs every zip of the download folder,
// one after another on one worker, then writes "ResourceInfo.txt" and
// dispatches "LoadAssetComplete".
//
// The step waits 1 s, then unzips. Each zip is extracted into a staging
// folder inside the install folder (".staging"), entries confined to it (no
// absolute names, no "..", no symbolic links), and swapped in for the
// package folder only when the whole zip came out: a failure never leaves a
// half-written package, and the package installed before stays. Each
// package is held to the manager's limits on its unpacked size and on its
// ratio to the zip's size (a zip bomb is refused before anything is
// written). The zip is then deleted and the package recorded as installed.
// A zip that fails is tried again, three attempts in all, and then given up
// (it stays in the download folder for the next run, and the manager lists
// it among the refused packages); the others go on.
//
// When every zip is done the main thread (OnUpdate) writes the installed
// list and dispatches "LoadAssetComplete", once; the step stays current
// afterwards and later focus changes do nothing. Losing focus before that
// stops the worker (the zip being unzipped goes back into the queue);
// regaining focus starts unzipping again.
//
// Thread rule: main thread only; the worker shares only the queue and
// counters below (under one lock) and the thread-safe registry.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "veyla/patch/base_procedure.h"

namespace veyla {

class UnzipProcedure : public BaseProcedure {
public:
    static constexpr int kUnzipAttempts = 3;

    explicit UnzipProcedure(PatchManager& manager);
    ~UnzipProcedure() override;

    PatchProcess GetType() const override { return PatchProcess::UnzipoProcess; }
    void OnInitialize() override;
    void Dispose() override;
    void OnUpdate() override;
    void OnFocusChanged(bool focus) override;
    engine::Routine RunPatch() override;

    void AssetUnzip();

    // What the worker and the main thread share.
    struct Shared {
        std::mutex mutex;
        std::deque<std::string> tbUnzipResQue;  // guarded by mutex
        std::string strUnzipRes;                // guarded by mutex: the zip being unzipped
        int32_t needUnzipNum = 0;               // guarded by mutex
        int32_t haveUnzipNum = 0;               // guarded by mutex
        std::atomic<bool> IsUnzipDone{false};
        std::atomic<bool> IsUnzipStart{false};
        // Set before a worker starts.
        uint64_t maxUnpackedBytes = uint64_t{2} << 30;
        double maxUnpackRatio = 100;
        // Zips given up, with the last error; guarded by mutex.
        std::vector<std::pair<std::string, std::string>> givenUp;
    };
    struct Worker {
        std::atomic<bool> stop{false};
        uint64_t id = 0;
    };

    // The worker's body: unzips the zip in `shared.strUnzipRes`, then each
    // queued one, until the queue is empty (IsUnzipDone) or `worker` stops.
    static void WriteUnzipThread(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker,
                                 std::string downloadDir, std::string installDir);

    const Shared& shared() const { return *m_shared; }
    bool completed() const { return m_completed; }

private:
    void StopUnzipThread(bool requeueAtFront);

    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    std::shared_ptr<Worker> unzipThread;
    uint64_t m_nextWorkerId = 0;
    bool m_completed = false;
};

}  // namespace veyla
