/*
 * Moves package names from differResQue through DownLoadInfoList, where an entry holds a download
 * slot, to differLoadedQue once the file is checked. The main thread runs the coroutines and the
 * bookkeeping, the HTTP client's thread appends chunks to a temporary file, and a worker hashes
 * and renames it. Workers report through the shared inbox, which OnUpdate drains before it decides
 * whether to finish or start more downloads. Failures return to Wait_LoadDownSingle by way of
 * OnLoadAssetFail until the retries are used up. OnInitialize has to run before RunPatch, because
 * it fills the queue and resets the counters.
 */
#include "veyla/patch/load_network_procedure.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/engine/debug.h"
#include "platform/engine/workers.h"
#include "platform/files/file_names.h"
#include "platform/net/http_status.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"

namespace veyla {

using engine::Debug;

namespace {

// Without any HTTP answer there is no status to print, so the transport error is used; otherwise
// the text looks like a status line, for example "HTTP/1.1 500" followed by the status name.
std::string ErrorText(const platform::net::HttpResponse& response) {
    if (!response.HasResponse()) return response.error;
    return "HTTP/1.1 " + std::to_string(response.statusCode) + " " + platform::net::HttpStatusName(response.statusCode);
}

}  // namespace

LoadNetWorkProcedure::LoadNetWorkProcedure(PatchManager& manager) : BaseProcedure(manager) {}

// Raising the stop flags is enough here: a queued job owns copies of its data and shares the inbox
// and its Worker, so it may outlive this object.
LoadNetWorkProcedure::~LoadNetWorkProcedure() { StopAllWorkers(); }

void LoadNetWorkProcedure::OnInitialize() {
    BaseProcedure::OnInitialize();
    IsLoadDone = false;
    IsLoadFail = false;
    differResQue.clear();
    Debug::Log("LoadNetWorkProcedure， PatchManager.Instance.differRes = " + std::to_string(manager().differRes.size()));
    for (const std::string& name : manager().differRes) differResQue.push_back(name);
    differLoadedQue.clear();
    DownLoadInfoList.clear();
    retryCnt.clear();
    focusLoadingList.clear();
    m_refused = 0;
    // Temporary files of downloads that a crash interrupted.
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(manager().S_filestoragepath) / ".partial", ec);
    // Drops results left from an earlier run. m_nextWorkerId is deliberately not reset with the
    // rest: a result that arrives even later then carries an old id and is ignored by
    // CollectOutcomes.
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->outcomes.clear();
}

// Starts the first batch only. Later batches are started by OnUpdate as slots become free.
engine::Routine LoadNetWorkProcedure::RunPatch() {
    GoSingleLoadAssetList();
    co_await engine::NextFrame{};
}

void LoadNetWorkProcedure::GoSingleLoadAssetList() {
    Debug::Log("<color=yellow>LoadNetWorkProcedure:GoSingleLoadAsset()</color>");
    if (differResQue.empty()) {
        IsLoadDone = true;
        return;
    }
    // With seven names queued and no active download, room is 5 and five start. When one is
    // checked, four entries remain, room is 1 and the sixth starts.
    int room = THREAD_COUNT - static_cast<int>(DownLoadInfoList.size());
    int count = std::min(static_cast<int>(differResQue.size()), room);
    for (int i = 0; i < count; ++i) {
        std::string name = differResQue.front();
        differResQue.pop_front();
        // The null entry claims the slot before any bytes arrive, so the size of the map counts
        // waiting downloads as well as those being checked.
        DownLoadInfoList[name] = nullptr;
        SingleLoadAsset(ResourceNameOf(name), UrlOf(name));
    }
}

void LoadNetWorkProcedure::SingleLoadAsset(const std::string& ResName, const std::string& url) {
    // Grants the full set of retries, so this is for the first start of a package; retries and
    // focus restarts call Wait_LoadDownSingle directly to keep the count.
    retryCnt[ToLower(ResName)] = REFRESH_TIME;
    StartRoutine(Wait_LoadDownSingle(ResName, url));
}

// A count below REFRESH_TIME means that a retry was taken, which doubles the time: 60 s becomes
// 120 s, while 120 s would become 240 s and is capped at 120 s. A package without a record is
// treated as small.
int LoadNetWorkProcedure::GetLoadAssetTime(const std::string& PackageName) const {
    auto record = DataManage::Instance().FindResourceInfo(PackageName);
    int seconds = record && record->size >= kLargePackageBytes ? 120 : JOIN_TIME;
    auto retries = retryCnt.find(ResourceNameOf(PackageName));
    if (retries != retryCnt.end() && retries->second < REFRESH_TIME) seconds *= 2;
    return std::min(seconds, 120);
}

namespace {

// The temporary file a download streams into, written on the HTTP client's
// I/O thread as the body arrives and read on the main thread once the
// request completed (the task's completion orders the two).
struct DownloadFile {
    std::filesystem::path path;
    std::ofstream out;
    int64_t limit = 0;
    int64_t received = 0;
    bool overLimit = false;
    std::string writeError;

    // Tests the limit before writing, so the file never grows past it. With a limit of 3000 and
    // 2900 bytes received, a chunk of 200 is rejected whole, while one of 100 still fits. False
    // tells the client to stop the transfer.
    bool Append(platform::net::ByteView chunk) {
        if (received + static_cast<int64_t>(chunk.size()) > limit) {
            overLimit = true;
            return false;
        }
        out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        if (!out) {
            writeError = "cannot write " + path.string();
            return false;
        }
        received += static_cast<int64_t>(chunk.size());
        return true;
    }
};

// Removes the temporary file when the routine ends without handing it on
// (a failure, or the routine stopped while the request was under way).
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::filesystem::path path) : m_path(std::move(path)) {}
    ~RemoveOnExit() {
        // The error-code overload keeps the destructor from throwing when the file cannot be
        // removed. An empty path means that the file was handed on.
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove(m_path, ec);
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void Release() { m_path.clear(); }

private:
    std::filesystem::path m_path;
};

}  // namespace

// One attempt for one package: stream to a temporary file, then pass it to a worker. The strings
// are taken by value because the coroutine goes on after the caller's own strings are gone.
engine::Routine LoadNetWorkProcedure::Wait_LoadDownSingle(std::string ResName, std::string url) {
    namespace fs = std::filesystem;
    const std::string packageName = ToLower(ResName) + ".zip";
    Debug::Log("Wait_LoadDownSingle, PackageName:" + packageName);
    const int seconds = GetLoadAssetTime(packageName);
    const std::string downloadDir = manager().S_filestoragepath;
    auto record = DataManage::Instance().FindResourceInfo(packageName);
    const std::string signature = record ? record->signature : std::string();

    // The body goes straight to a temporary file, never whole into memory,
    // and no further than the record says the package is long.
    auto file = std::make_shared<DownloadFile>();
    // Without a usable record size, the manager's general download limit applies instead.
    file->limit = record && record->size > 0 ? record->size : manager().limits.maxDownloadBytes;
    // The number serves as worker id and as file suffix. A retry therefore writes to a new file,
    // such as chair.zip.2 after chair.zip.1, and cannot collide with a cancelled request that
    // still holds the old one.
    const uint64_t attempt = ++m_nextWorkerId;
    // Keeping ".partial" inside the download folder lets the worker's final rename stay within one
    // folder tree instead of copying data.
    file->path = fs::path(downloadDir) / ".partial" / (packageName + "." + std::to_string(attempt));
    std::error_code ec;
    // The error is not examined here, because a missing folder makes the open below fail, and that
    // path logs and retries.
    fs::create_directories(file->path.parent_path(), ec);
    file->out.open(file->path, std::ios::binary | std::ios::trunc);
    RemoveOnExit cleanup(file->path);
    if (!file->out) {
        Debug::Log("<color=red>WriteZipThread  catch:</color>(" + packageName + ").error = cannot open " +
                   file->path.string());
        StartRoutine(OnLoadAssetFail(ResName, url));
        co_return;
    }

    auto request = platform::net::HttpRequest::Get(url);
    request.timeout = std::chrono::seconds(seconds);
    // The callback shares ownership of the file, since the client's thread may still be in it when
    // the routine is stopped.
    request.onChunk = [file](platform::net::ByteView chunk) { return file->Append(chunk); };
    // If the routine is destroyed while it waits below, the guard cancels the request. It has to
    // take the cancel handle before the request is moved into Send.
    CancelOnExit guard(request.cancel);
    auto sent = manager().http().Send(std::move(request));
    Debug::Log("<color=red>LoadNetWorkProcedure</color>: 下载开始, time(" + std::to_string(seconds) + "), url = " + url);
    platform::net::HttpResponse response = co_await std::move(sent);
    guard.Release();
    // Closing flushes buffered bytes to disk; the worker opens the file by path and would
    // otherwise hash an incomplete one.
    file->out.close();

    // This test comes before the general one, because a transfer cut off by Append could otherwise
    // pass for an ordinary failure and be retried.
    if (file->overLimit) {
        // Not a failure that a retry mends: the server sends more than its
        // own record allows.
        Refuse(packageName, "the download exceeds the record's size of " + std::to_string(file->limit) + " bytes");
        co_return;
    }
    if (!response.IsSuccess() || !file->writeError.empty()) {
        std::string error = !file->writeError.empty() ? file->writeError : ErrorText(response);
        Debug::Log("<color=red>vk:request is Error!!</color>(" + ResName + ") = " + error);
        StartRoutine(OnLoadAssetFail(ResName, url));
        co_return;
    }
    Debug::Log("SaveZip");
    Debug::Log("<color=purple>SaveZip(),</color> ZipFile() =" + downloadDir + "/" + packageName);
    auto worker = std::make_shared<Worker>();
    worker->id = attempt;
    DownLoadInfoList[packageName] = worker;
    const fs::path temp = file->path;
    const int64_t length = file->received;
    // From here on the temporary file belongs to WriteZipThread, which renames or removes it.
    // Without the release, the end of this routine would delete the file under the worker.
    cleanup.Release();
    engine::Workers::Enqueue([inbox = m_inbox, worker, packageName, downloadDir, signature, temp, length] {
        bool ok = WriteZipThread(packageName, temp, length, downloadDir, signature, *worker);
        // The flag can still be raised just after this test, so CollectOutcomes also compares the
        // worker id.
        if (worker->stop) return;
        std::lock_guard lock(inbox->mutex);
        inbox->outcomes.push_back({packageName, worker->id, ok});
    });
}

bool LoadNetWorkProcedure::WriteZipThread(const std::string& ZipID, const std::filesystem::path& temp, int64_t length,
                                          const std::string& downloadDir, const std::string& signature,
                                          const Worker& worker) {
    namespace fs = std::filesystem;
    const std::string path = downloadDir + "/" + ZipID;
    Debug::Log("<color=purple>WriteZipThread(),</color> ZipFile() =" + path);
    auto target = platform::files::ConfineName(downloadDir, ZipID);
    bool installed = false;
    std::error_code ec;
    try {
        // A rejected name is thrown to the catch below, so it is logged and cleaned up like any
        // other file error.
        if (!target) throw std::runtime_error(target.error());
        Debug::Log("<color=purple>WriteZipThread(),</color> ZipID() =" + ZipID + ", TotalLength(" +
                   std::to_string(length) + "), offset = (0), Length(" + std::to_string(length) + ")");
        if (!worker.stop && PatchManager::IsCheckFileDone(temp.string(), signature)) {
            // The rename replaces a file already stored under the package's name, so a stale one
            // needs no separate removal.
            fs::rename(temp, *target, ec);
            if (ec) throw std::runtime_error(ec.message());
            installed = true;
        }
    } catch (const std::exception& e) {
        Debug::Log("<color=red>WriteZipThread  catch:</color>(" + ZipID + ").error = " + e.what());
    }
    Debug::Log("<color=green>WriteZipThread  finally!!!</color>");
    // Reached after a stop, a wrong digest or an exception alike, so none of them leaves the
    // temporary file.
    if (!installed) fs::remove(temp, ec);
    return installed;
}

void LoadNetWorkProcedure::Refuse(const std::string& packageName, const std::string& reason) {
    StopWorker(packageName);
    DownLoadInfoList.erase(packageName);
    // Erasing the entry frees the slot, and the counter stands in for the missing entry in
    // differLoadedQue.
    ++m_refused;
    manager().RefusePackage(packageName, reason);
    CheckDone();
}

void LoadNetWorkProcedure::CheckDone() {
    // With two packages needed, one checked and one refused give 1 + 1 = 2 and end the step.
    // Without m_refused the sum would stay at 1 and the chain would wait forever.
    if (manager().needUpdateNum == static_cast<int32_t>(differLoadedQue.size()) + m_refused) IsLoadDone = true;
}

// Swaps the results out under the lock and handles them after releasing it, so workers are not
// held up by the bookkeeping.
void LoadNetWorkProcedure::CollectOutcomes() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(m_inbox->mutex);
        outcomes.swap(m_inbox->outcomes);
    }
    for (const Outcome& o : outcomes) {
        auto entry = DownLoadInfoList.find(o.zipId);
        // A worker that was stopped meanwhile (focus lost, a newer attempt)
        // no longer speaks for its package.
        if (entry == DownLoadInfoList.end() || !entry->second || entry->second->id != o.workerId) continue;
        if (o.success) {
            differLoadedQue.push_back(o.zipId);
            Debug::Log("WriteZipThread 成功" + o.zipId);
            manager().CalLoadResNum(1);
            DownLoadInfoList.erase(entry);
            CheckDone();
        } else {
            // The entry stays in the map, so the package keeps its slot while its retry waits.
            StartRoutine(OnLoadAssetFail(ResourceNameOf(o.zipId), UrlOf(o.zipId)));
        }
    }
}

void LoadNetWorkProcedure::OnUpdate() {
    // Collecting first lets the last result end the step in this same frame. After giving up,
    // results are no longer read and no download starts, so the chain stays on this step.
    if (!IsLoadFail) CollectOutcomes();
    if (IsLoadDone) {
        StopRoutines();
        // The flags must be raised before the map is cleared, because the map is the procedure's
        // way to reach the workers.
        StopAllWorkers();
        DownLoadInfoList.clear();
        Debug::Log("<color=red>LoadNetWorkProcedure is Done!!!</color>， DownLoadInfoList.Count = " +
                   std::to_string(DownLoadInfoList.size()));
        manager().ChangeProcessType(PatchProcess::UnzipoProcess);
        return;
    }
    if (!IsLoadFail && manager().needUpdateNum > 0 && !differResQue.empty() &&
        static_cast<int>(DownLoadInfoList.size()) <= THREAD_COUNT - 1) {
        GoSingleLoadAssetList();
    }
}

engine::Routine LoadNetWorkProcedure::OnLoadAssetFail(std::string ResName, std::string url) {
    const std::string key = ToLower(ResName) + ".zip";
    StopWorker(key);
    const std::string retryKey = ToLower(ResName);
    if (retryCnt[retryKey] > 0) {
        co_await engine::WaitForSeconds{1.0};
        // Counted after the wait, so a focus loss during that second costs no retry. Starting from
        // 3, the log shows 2, 1 and 0; the next failure finds 0 and gives up.
        int32_t left = --retryCnt[retryKey];
        Debug::Log("<color=blue>vk: 重新下载</color>" + ResName + " " + std::to_string(left));
        StartRoutine(Wait_LoadDownSingle(ResName, url));
        co_return;
    }
    Debug::Log("vk: 连续三次下载资源失败" + ResName + " " + url);
    IsLoadFail = true;
    manager().RefusePackage(key, "the download failed " + std::to_string(REFRESH_TIME + 1) + " times; gave up");
    manager().Halt(PatchHalt::DownloadGaveUp);
    StopAllWorkers();
    DownLoadInfoList.clear();
    // Stops this routine too; nothing may follow.
    StopRoutines();
}

void LoadNetWorkProcedure::OnFocusChanged(bool focus) {
    Debug::Log(std::string("Orvel:LoadAssetScripts: OnApplicationFocus = ") + (focus ? "True" : "False"));
    if (IsLoadDone || IsLoadFail) return;
    if (!focus) {
        // Destroying the routines fires their guards, which cancel the requests and remove the
        // temporary files. The map entries stay, so the interrupted packages keep their slots.
        StopRoutines();
        focusLoadingList.clear();
        for (auto& [name, worker] : DownLoadInfoList) {
            focusLoadingList.push_back(name);
            if (worker) worker->stop = true;
            worker = nullptr;
        }
    } else {
        std::vector<std::string> names;
        // The swap empties the remembered list, so a second focus gain in a row does not start the
        // same downloads twice.
        names.swap(focusLoadingList);
        for (const std::string& name : names) {
            StartRoutine(Wait_LoadDownSingle(ResourceNameOf(name), UrlOf(name)));
        }
    }
}

void LoadNetWorkProcedure::Dispose() {
    BaseProcedure::Dispose();
    StopAllWorkers();
    differResQue.clear();
    differLoadedQue.clear();
    focusLoadingList.clear();
}

// Clears the worker but keeps the entry, so the slot remains taken; callers that want to free it
// erase the entry themselves.
void LoadNetWorkProcedure::StopWorker(const std::string& packageName) {
    auto it = DownLoadInfoList.find(packageName);
    if (it == DownLoadInfoList.end()) return;
    if (it->second) it->second->stop = true;
    it->second = nullptr;
}

void LoadNetWorkProcedure::StopAllWorkers() {
    for (auto& [name, worker] : DownLoadInfoList) {
        if (worker) worker->stop = true;
        worker = nullptr;
    }
}

// Looks the address up for each start; a package without a record yields an empty string.
std::string LoadNetWorkProcedure::UrlOf(const std::string& packageName) const {
    auto record = DataManage::Instance().FindResourceInfo(packageName);
    return record ? record->url : std::string();
}

}  // namespace veyla
