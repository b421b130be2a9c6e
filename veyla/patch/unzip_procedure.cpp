/*
 * Installs the downloaded zips on a worker thread, then finishes the chain on the main thread.
 * OnInitialize queues the file names, RunPatch starts a worker after a second, WriteUnzipThread
 * handles one name after another, and OnUpdate sees the done flag, saves the records and announces
 * completion. Both sides work on one Shared block, whose mutex guards the queue, the name in hand
 * and the counters. Losing focus stops the worker and regaining it starts another, so a name must
 * always be either in the queue or in hand until it is dealt with.
 */
#include "veyla/patch/unzip_procedure.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/workers.h"
#include "platform/files/file_names.h"
#include "platform/files/zip_extract.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/event_manager.h"
#include "veyla/shop/event_manager_type.h"

namespace veyla {

namespace fs = std::filesystem;
using engine::Debug;
using platform::files::Fail;

namespace {

// Lies inside the install folder so that moving a finished folder into place is normally a rename
// within one file system; a rename across file systems fails.
constexpr const char* kStaging = ".staging";

// Puts the extracted `staging` folder in place of `target`; the folder it
// replaces is moved to `old` (deleted by the caller).
platform::files::Status SwapIn(const fs::path& staging, const fs::path& target, const fs::path& old) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the target counts as present and
    // is moved aside too.
    bool hadTarget = fs::exists(fs::symlink_status(target, ec));
    if (hadTarget) {
        fs::remove_all(old, ec);
        fs::rename(target, old, ec);
        if (ec) return Fail("cannot move " + target.string() + " aside: " + ec.message());
    }
    fs::rename(staging, target, ec);
    if (ec) {
        // The text is saved first because the rollback below reuses ec.
        std::string message = ec.message();
        if (hadTarget) fs::rename(old, target, ec);
        return Fail("cannot move " + staging.string() + " into place: " + message);
    }
    return platform::files::Ok();
}

}  // namespace

UnzipProcedure::UnzipProcedure(PatchManager& manager) : BaseProcedure(manager) {}

UnzipProcedure::~UnzipProcedure() { StopUnzipThread(false); }

void UnzipProcedure::OnInitialize() {
    BaseProcedure::OnInitialize();
    m_shared->IsUnzipStart = false;
    m_completed = false;
    std::vector<fs::path> files;
    std::error_code ec;
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception, and so an empty queue.
    for (const auto& entry : fs::directory_iterator(manager().S_filestoragepath, ec)) {
        std::error_code fileEc;
        if (entry.is_regular_file(fileEc)) files.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the unzip order repeatable.
    std::sort(files.begin(), files.end());
    Debug::Log("<color=yellow>AssetUnzip</color>(" + std::to_string(files.size()) + ")");
    int32_t need = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tbUnzipResQue.clear();
        m_shared->strUnzipRes.clear();
        for (const fs::path& file : files) {
            std::string path = file.string();
            Debug::Log("ZipID =" + path);
            if (path.find(".zip") == std::string::npos) continue;
            std::replace(path.begin(), path.end(), '\\', '/');
            // Keeps the file name alone, "/data/Chair.zip" becoming "Chair.zip", since the worker
            // joins it to both the download and the install folder.
            m_shared->tbUnzipResQue.push_back(path.substr(path.find_last_of('/') + 1));
        }
        m_shared->haveUnzipNum = 0;
        m_shared->needUnzipNum = need = static_cast<int32_t>(m_shared->tbUnzipResQue.size());
        m_shared->maxUnpackedBytes = manager().limits.maxUnpackedBytes;
        m_shared->maxUnpackRatio = manager().limits.maxUnpackRatio;
        m_shared->givenUp.clear();
    }
    // Leftovers of an unzip that a crash interrupted.
    fs::remove_all(fs::path(DataManage::Instance().ResZipPath()) / kStaging, ec);
    PatchManager::OnRecordnUnzipNum(0, need);
}

engine::Routine UnzipProcedure::RunPatch() {
    co_await engine::WaitForSeconds{1.0};
    AssetUnzip();
}

void UnzipProcedure::AssetUnzip() {
    // A zip the stopped worker had in hand is unzipped first by the next one.
    StopUnzipThread(true);
    m_shared->IsUnzipDone = false;
    m_shared->IsUnzipStart = true;
    std::lock_guard lock(m_shared->mutex);
    // With nothing left to unzip no worker starts, yet the flag is raised so that OnUpdate still
    // completes the chain.
    if (m_shared->tbUnzipResQue.empty()) {
        m_shared->IsUnzipDone = true;
        return;
    }
    // Taken in hand before the worker is enqueued, so a stop that comes before it runs still finds
    // the name and requeues it.
    m_shared->strUnzipRes = m_shared->tbUnzipResQue.front();
    m_shared->tbUnzipResQue.pop_front();
    unzipThread = std::make_shared<Worker>();
    // The id becomes part of the staging folder's name, which keeps a stopped worker that is still
    // extracting apart from its successor on the same zip.
    unzipThread->id = ++m_nextWorkerId;
    // The task shares ownership of its state and does not touch the procedure, so it may outlive
    // it.
    engine::Workers::Enqueue([shared = m_shared, worker = unzipThread, downloadDir = manager().S_filestoragepath,
                              installDir = DataManage::Instance().ResZipPath()] {
        WriteUnzipThread(shared, worker, downloadDir, installDir);
    });
}

void UnzipProcedure::WriteUnzipThread(std::shared_ptr<Shared> shared, std::shared_ptr<Worker> worker,
                                      std::string downloadDir, std::string installDir) {
    std::string zip;
    platform::files::ExtractOptions options;
    options.stop = &worker->stop;
    {
        std::lock_guard lock(shared->mutex);
        if (worker->stop) return;
        zip = shared->strUnzipRes;
        options.maxTotalBytes = shared->maxUnpackedBytes;
        options.maxRatio = shared->maxUnpackRatio;
    }
    int attempts = 0;
    std::error_code ec;
    while (!zip.empty()) {
        if (worker->stop) return;
        const std::string tag = zip + "." + std::to_string(worker->id) + "." + std::to_string(attempts);
        const fs::path staging = fs::path(installDir) / kStaging / tag;
        const fs::path old = fs::path(installDir) / kStaging / (tag + ".old");
        auto source = platform::files::ConfineName(downloadDir, zip);
        auto target = platform::files::ConfineName(installDir, zip);
        bool ok = false;
        bool missing = false;
        std::string error;
        if (!source || !target) {
            error = !source ? source.error() : target.error();
        } else if (!fs::exists(*source, ec)) {
            // A missing zip is neither retried nor listed as given up, and it is not counted: with
            // three queued and one missing, progress ends at 2 of 3.
            missing = true;
            Debug::Log("<color=red>Unzip(),解压文件不存在！(</color>" + source->string() + ")");
        } else {
            fs::remove_all(staging, ec);
            // Runs without the lock, so that the main thread can stop this worker during a long
            // extraction.
            auto extracted = platform::files::ExtractZip(*source, staging, options);
            if (extracted) {
                ok = true;
            } else {
                error = extracted.error();
            }
        }

        std::optional<std::pair<int32_t, int32_t>> progress;
        bool done = false;
        {
            std::lock_guard lock(shared->mutex);
            // A stop during extraction has already requeued this name, so the result is discarded
            // and left to the next worker. Stopping takes the same mutex, so it cannot fall
            // between this check and the swap.
            if (worker->stop) {
                fs::remove_all(staging, ec);
                return;
            }
            if (ok) {
                if (auto swapped = SwapIn(staging, *target, old); !swapped) {
                    ok = false;
                    error = swapped.error();
                }
            }
            bool advance = true;
            if (ok) {
                // The zip is deleted only after the swap; if the app dies earlier, the next
                // OnInitialize finds and queues it again.
                fs::remove(*source, ec);
                PatchManager::AddFileResourceInfo(zip);
                ++shared->haveUnzipNum;
                progress.emplace(shared->haveUnzipNum, shared->needUnzipNum);
            } else if (!missing) {
                Debug::Log(error);
                Debug::Log("OnReUnzipAsset 解压失败(" + zip + ")");
                ++attempts;
                if (attempts < kUnzipAttempts) {
                    Debug::Log("OnReUnzipAsset 重新解压(" + zip + ")");
                    // The name stays in hand, and the next round extracts it again under a new
                    // attempt number until kUnzipAttempts is reached.
                    advance = false;
                } else {
                    Debug::LogError("OnReUnzipAsset 放弃解压(" + zip + ")");
                    shared->givenUp.emplace_back(zip, error);
                }
            }
            if (advance) {
                attempts = 0;
                if (shared->tbUnzipResQue.empty()) {
                    // An empty name in hand tells StopUnzipThread that there is nothing to
                    // requeue.
                    shared->strUnzipRes.clear();
                    done = true;
                } else {
                    shared->strUnzipRes = shared->tbUnzipResQue.front();
                    shared->tbUnzipResQue.pop_front();
                }
            }
            zip = shared->strUnzipRes;
        }
        // Staging still exists here if the swap failed. Deleting both folders can take long, so it
        // happens outside the lock.
        fs::remove_all(staging, ec);
        fs::remove_all(old, ec);
        if (progress) PatchManager::OnRecordnUnzipNum(progress->first, progress->second);
        if (done) {
            shared->IsUnzipDone = true;
            return;
        }
    }
}

void UnzipProcedure::OnUpdate() {
    // m_completed lets this run once for each OnInitialize, even if the done flag is raised again.
    if (!m_shared->IsUnzipDone || m_completed) return;
    StopUnzipThread(false);
    m_shared->IsUnzipDone = false;
    m_completed = true;
    std::vector<std::pair<std::string, std::string>> givenUp;
    {
        std::lock_guard lock(m_shared->mutex);
        // The list is taken out under the lock, so the manager is called without holding it.
        givenUp.swap(m_shared->givenUp);
    }
    for (const auto& [zip, error] : givenUp) manager().RefusePackage(zip, "not unpacked: " + error);
    const std::string path = DataManage::Instance().ResZipPath() + "/ResourceInfo.txt";
    if (auto saved = PatchManager::SaveResInfoTxt(path, false); !saved) {
        // A failed save is only logged; completion is announced all the same.
        Debug::LogError("ResourceInfo.txt: " + saved.error());
    }
    EventManager::DispatchEvent(EventManagerType::LoadAssetComplete);
}

void UnzipProcedure::OnFocusChanged(bool focus) {
    Debug::Log(std::string("Orvel:UnzipProcedure: OnApplicationFocus = ") + (focus ? "True" : "False"));
    // Once everything is installed and announced there is nothing to resume.
    if (m_completed) return;
    if (focus) {
        AssetUnzip();
    } else {
        StopUnzipThread(false);
    }
}

void UnzipProcedure::Dispose() {
    BaseProcedure::Dispose();
    StopUnzipThread(false);
}

// Stops the worker without waiting for it and returns its zip to the queue. With A in hand and B,
// C queued, requeueing at the front gives A, B, C, otherwise B, C, A.
void UnzipProcedure::StopUnzipThread(bool requeueAtFront) {
    // Makes a repeated stop harmless, as when Dispose is followed by the destructor: the name is
    // not queued twice.
    if (!unzipThread) return;
    std::lock_guard lock(m_shared->mutex);
    unzipThread->stop = true;
    if (!m_shared->strUnzipRes.empty()) {
        if (requeueAtFront) {
            m_shared->tbUnzipResQue.push_front(m_shared->strUnzipRes);
        } else {
            m_shared->tbUnzipResQue.push_back(m_shared->strUnzipRes);
        }
        m_shared->strUnzipRes.clear();
    }
    // The worker holds its own reference, so its stop flag stays readable after this.
    unzipThread.reset();
}

}  // namespace veyla
