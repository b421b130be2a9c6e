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

constexpr size_t kWriteBlock = size_t{1} << 20;

std::string ErrorText(const platform::net::HttpResponse& response) {
    if (!response.HasResponse()) return response.error;
    return "HTTP/1.1 " + std::to_string(response.statusCode) + " " + platform::net::HttpStatusName(response.statusCode);
}

}  // namespace

LoadNetWorkProcedure::LoadNetWorkProcedure(PatchManager& manager) : BaseProcedure(manager) {}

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
    std::lock_guard lock(m_inbox->mutex);
    m_inbox->outcomes.clear();
}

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
    int room = THREAD_COUNT - static_cast<int>(DownLoadInfoList.size());
    int count = std::min(static_cast<int>(differResQue.size()), room);
    for (int i = 0; i < count; ++i) {
        std::string name = differResQue.front();
        differResQue.pop_front();
        DownLoadInfoList[name] = nullptr;
        SingleLoadAsset(ResourceNameOf(name), UrlOf(name));
    }
}

void LoadNetWorkProcedure::SingleLoadAsset(const std::string& ResName, const std::string& url) {
    retryCnt[ToLower(ResName)] = REFRESH_TIME;
    manager().StartCoroutine(Wait_LoadDownSingle(ResName, url));
}

int LoadNetWorkProcedure::GetLoadAssetTime(const std::string& PackageName) const {
    auto record = DataManage::Instance().FindResourceInfo(PackageName);
    int seconds = record && record->size >= kLargePackageBytes ? 120 : JOIN_TIME;
    auto retries = retryCnt.find(ResourceNameOf(PackageName));
    if (retries != retryCnt.end() && retries->second < REFRESH_TIME) seconds *= 2;
    return std::min(seconds, 120);
}

engine::Routine LoadNetWorkProcedure::Wait_LoadDownSingle(std::string ResName, std::string url) {
    const std::string packageName = ToLower(ResName) + ".zip";
    Debug::Log("Wait_LoadDownSingle, PackageName:" + packageName);
    const int seconds = GetLoadAssetTime(packageName);
    auto request = platform::net::HttpRequest::Get(url);
    request.timeout = std::chrono::seconds(seconds);
    CancelOnExit guard(request.cancel);
    auto sent = manager().http().Send(std::move(request));
    Debug::Log("<color=red>LoadNetWorkProcedure</color>: 下载开始, time(" + std::to_string(seconds) + "), url = " + url);
    platform::net::HttpResponse response = co_await std::move(sent);
    guard.Release();

    if (!response.IsSuccess()) {
        Debug::Log("<color=red>vk:request is Error!!</color>(" + ResName + ") = " + ErrorText(response));
        manager().StartCoroutine(OnLoadAssetFail(ResName, url));
        co_return;
    }
    const std::string downloadDir = manager().S_filestoragepath;
    Debug::Log("SaveZip");
    Debug::Log("<color=purple>SaveZip(),</color> ZipFile() =" + downloadDir + "/" + packageName);
    auto worker = std::make_shared<Worker>();
    worker->id = ++m_nextWorkerId;
    DownLoadInfoList[packageName] = worker;
    auto record = DataManage::Instance().FindResourceInfo(packageName);
    std::string signature = record ? record->signature : std::string();
    engine::Workers::Enqueue([inbox = m_inbox, worker, packageName, downloadDir, signature,
                              bytes = std::move(response.body)]() mutable {
        bool ok = WriteZipThread(packageName, std::move(bytes), downloadDir, signature, *worker);
        if (worker->stop) return;
        std::lock_guard lock(inbox->mutex);
        inbox->outcomes.push_back({packageName, worker->id, ok});
    });
}

bool LoadNetWorkProcedure::WriteZipThread(const std::string& ZipID, platform::files::Bytes bytes,
                                          const std::string& downloadDir, const std::string& signature,
                                          const Worker& worker) {
    namespace fs = std::filesystem;
    const std::string path = downloadDir + "/" + ZipID;
    Debug::Log("<color=purple>WriteZipThread(),</color> ZipFile() =" + path);
    auto target = platform::files::ConfineName(downloadDir, ZipID);
    const fs::path partialDir = fs::path(downloadDir) / ".partial";
    const fs::path temp = partialDir / (ZipID + "." + std::to_string(worker.id));
    bool written = false;
    std::error_code ec;
    try {
        if (!target) throw std::runtime_error(target.error());
        fs::create_directories(partialDir, ec);
        if (ec) throw std::runtime_error("cannot create " + partialDir.string() + ": " + ec.message());
        Debug::Log("<color=purple>WriteZipThread(),</color> ZipID() =" + ZipID + ", TotalLength(" +
                   std::to_string(bytes.size()) + "), offset = (0), Length(" + std::to_string(bytes.size()) + ")");
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot open " + temp.string());
        for (size_t at = 0; at < bytes.size() && !worker.stop; at += kWriteBlock) {
            size_t n = std::min(kWriteBlock, bytes.size() - at);
            out.write(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::streamsize>(n));
        }
        out.flush();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
        written = !worker.stop;
    } catch (const std::exception& e) {
        Debug::Log("<color=red>WriteZipThread  catch:</color>(" + ZipID + ").error = " + e.what());
    }
    Debug::Log("<color=green>WriteZipThread  finally!!!</color>");
    platform::files::Bytes().swap(bytes);

    bool installed = false;
    if (written && !worker.stop && PatchManager::IsCheckFileDone(temp.string(), signature)) {
        fs::rename(temp, *target, ec);
        if (ec) {
            Debug::Log("<color=red>WriteZipThread  catch:</color>(" + ZipID + ").error = " + ec.message());
        } else {
            installed = true;
        }
    }
    if (!installed) fs::remove(temp, ec);
    return installed;
}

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
            if (manager().needUpdateNum == static_cast<int32_t>(differLoadedQue.size())) IsLoadDone = true;
            DownLoadInfoList.erase(entry);
        } else {
            manager().StartCoroutine(OnLoadAssetFail(ResourceNameOf(o.zipId), UrlOf(o.zipId)));
        }
    }
}

void LoadNetWorkProcedure::OnUpdate() {
    if (!IsLoadFail) CollectOutcomes();
    if (IsLoadDone) {
        manager().StopAllCoroutines();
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
        int32_t left = --retryCnt[retryKey];
        Debug::Log("<color=blue>vk: 重新下载</color>" + ResName + " " + std::to_string(left));
        manager().StartCoroutine(Wait_LoadDownSingle(ResName, url));
        co_return;
    }
    Debug::Log("vk: 连续三次下载资源失败" + ResName + " " + url);
    IsLoadFail = true;
    manager().Halt(PatchHalt::DownloadGaveUp);
    StopAllWorkers();
    DownLoadInfoList.clear();
    // Stops this routine too; nothing may follow.
    manager().StopAllCoroutines();
}

void LoadNetWorkProcedure::OnFocusChanged(bool focus) {
    Debug::Log(std::string("Orvel:LoadAssetScripts: OnApplicationFocus = ") + (focus ? "True" : "False"));
    if (IsLoadDone || IsLoadFail) return;
    if (!focus) {
        manager().StopAllCoroutines();
        focusLoadingList.clear();
        for (auto& [name, worker] : DownLoadInfoList) {
            focusLoadingList.push_back(name);
            if (worker) worker->stop = true;
            worker = nullptr;
        }
    } else {
        std::vector<std::string> names;
        names.swap(focusLoadingList);
        for (const std::string& name : names) {
            manager().StartCoroutine(Wait_LoadDownSingle(ResourceNameOf(name), UrlOf(name)));
        }
    }
}

void LoadNetWorkProcedure::Dispose() {
    manager().StopAllCoroutines();
    StopAllWorkers();
    differResQue.clear();
    differLoadedQue.clear();
    focusLoadingList.clear();
}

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

std::string LoadNetWorkProcedure::UrlOf(const std::string& packageName) const {
    auto record = DataManage::Instance().FindResourceInfo(packageName);
    return record ? record->url : std::string();
}

}  // namespace veyla
