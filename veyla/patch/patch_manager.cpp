/*
 * Runs the patch chain from a map of procedures keyed by process type, with a raw pointer to the
 * one that is current. OnInitialize clears the previous run and fills the map, LoadAssetList or
 * LoadRegionAssetList picks the entry step, and ChangeProcessType disposes the current step before
 * it starts the routine of the next. OnInitialize has to come first, because ChangeProcessType
 * does nothing while the map is empty. The pointer borrows from the map, so code that replaces or
 * clears entries must drop it too. The other functions check digests, forward to DataManage and
 * the static events, or handle text files.
 */
#include "veyla/patch/patch_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/files/digest.h"
#include "veyla/patch/asset_procedure.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/file_operation.h"
#include "veyla/patch/load_network_procedure.h"
#include "veyla/patch/region_procedure.h"
#include "veyla/patch/unzip_procedure.h"
#include "veyla/patch/url_procedure.h"

namespace veyla {

namespace fs = std::filesystem;
using engine::Debug;
using platform::files::Fail;

PatchEvent<int32_t, int32_t> PatchManager::intEvent;
PatchEvent<int32_t, int32_t> PatchManager::inUnzip;
PatchEvent<std::string> PatchManager::OnToast;

namespace {

// The events are static, so callbacks stay registered when a manager is destroyed; this gives
// engine::Statics a function that empties all three.
const bool kEventsReset = engine::Statics::Register("PatchManager", [] {
    PatchManager::intEvent.Clear();
    PatchManager::inUnzip.Clear();
    PatchManager::OnToast.Clear();
});

}  // namespace

// Naming the constant here only makes it count as used; its value does not matter.
PatchManager::PatchManager() { (void)kEventsReset; }

PatchManager::~PatchManager() = default;

void PatchManager::Awake() { engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep); }

// The answer to the permission request is not awaited, so setup goes on whether or not it is
// granted.
void PatchManager::OnInstance() {
    const std::string permission = platform::android::kExternalStorageWrite;
    if (platform::android::Permission::HasUserAuthorizedPermission(permission)) {
        Debug::Log("it has RequestUserPermission: " + permission);
    } else {
        platform::android::Permission::RequestUserPermission(permission);
        Debug::Log("add RequestUserPermission: " + permission);
    }
    IsNearBy = false;
    IsNearBySuccess = false;
    // Leaves the map empty, so a process change does nothing until OnInitialize registers the
    // steps.
    DisposeProcedures();
}

// The HTTP client goes last, after the routines and the procedures that send their requests
// through it.
void PatchManager::OnDestroy() {
    StopAllCoroutines();
    DisposeProcedures();
    m_http.reset();
}

// Created on first use, without a lock, which relies on the main-thread rule. The reference stays
// valid until OnDestroy resets the client.
platform::net::HttpClient& PatchManager::http() {
    if (!m_http) m_http = std::make_unique<platform::net::HttpClient>();
    return *m_http;
}

void PatchManager::DisposeProcedures() {
    // Routines of the procedures run on the manager; none may outlive them.
    StopAllCoroutines();
    for (auto& [type, procedure] : tbProcedureList) procedure->Dispose();
    if (pCurProcedure) {
        // The current step is public and may be set to one outside the map. The loop above has
        // already disposed a registered step, so this check keeps it from being disposed twice.
        bool registered = false;
        for (auto& [type, procedure] : tbProcedureList) registered = registered || procedure.get() == pCurProcedure;
        if (!registered) pCurProcedure->Dispose();
    }
    // Cleared before the map, which destroys the procedures the pointer may refer to.
    pCurProcedure = nullptr;
    tbProcedureList.clear();
    strCurShop.clear();
    strJsonWeb.clear();
}

void PatchManager::RegisterProcedure(std::unique_ptr<BaseProcedure> procedure) {
    // The type is read before the move, which leaves the parameter null. Assigning to an occupied
    // key destroys the procedure there, so it must no longer be the current one.
    PatchProcess type = procedure->GetType();
    tbProcedureList[type] = std::move(procedure);
}

void PatchManager::OnInitialize(bool bNearBy) {
    Debug::Log("Orvel:PatchManager: OnInitialize");
    S_filestoragepath = FileOperation::FileTempStoragepath();
    Debug::Log("PatchManager:TempStoragepath = " + S_filestoragepath);
    DataManage::Instance().SetResZipPath(FileOperation::FileStoragepath());
    Debug::Log("PatchManager: ResZipPath = " + DataManage::Instance().ResZipPath());
    IsNearBy = bNearBy;
    DisposeProcedures();
    differRes.clear();
    needUpdateNum = 0;
    haveUpdateNum = 0;
    m_halt = PatchHalt::None;
    m_refused.clear();
    // No region step is registered here, since it needs a position and a shop; LoadRegionAssetList
    // creates it.
    RegisterProcedure(std::make_unique<AssetProcedure>(*this));
    RegisterProcedure(std::make_unique<UrlProcedure>(*this));
    RegisterProcedure(std::make_unique<LoadNetWorkProcedure>(*this));
    RegisterProcedure(std::make_unique<UnzipProcedure>(*this));
}

void PatchManager::LoadAssetList(const std::string& shop) {
    // Shop and load type are set before the process change, which already starts the names step's
    // routine.
    strCurShop = shop;
    LoadType = engine::Application::platform() == engine::RuntimePlatform::Android && IsNearBy
                   ? LoadAssetType::NearBy
                   : LoadAssetType::NetWork;
    ChangeProcessType(PatchProcess::ResourceNameProcess);
}

void PatchManager::LoadRegionAssetList(float lon, float lat, const std::string& shop) {
    // Without a shop the position is neither stored nor sent, and the chain begins at the names
    // step instead.
    if (shop.empty()) {
        LoadAssetList("");
        return;
    }
    longitude = lon;
    latitude = lat;
    LoadType = engine::Application::platform() == engine::RuntimePlatform::Android && IsNearBy
                   ? LoadAssetType::NearBy
                   : LoadAssetType::NetWork;
    // A region step already running is replaced by the new one (a region
    // step that is registered but no longer current goes with its routines
    // when the new one takes its place).
    if (pCurProcedure && pCurProcedure->GetType() == PatchProcess::RegionInfoProcess) {
        pCurProcedure->Dispose();
        // If the pointer stayed set, RegisterProcedure would destroy the step under it and
        // ChangeProcessType would then read freed memory.
        pCurProcedure = nullptr;
    }
    RegisterProcedure(std::make_unique<RegionProcedure>(*this, lon, lat, shop));
    ChangeProcessType(PatchProcess::RegionInfoProcess);
}

void PatchManager::ChangeProcessType(PatchProcess type) {
    Debug::Log("PatchManager:ChangeProcessType(), type(" + std::string(PatchProcessName(type)) + ")");
    if (tbProcedureList.empty()) return;
    // Asking for the type that is already current does not restart it. To run a step of the same
    // type again, the pointer has to be cleared first, as LoadRegionAssetList does.
    if (pCurProcedure && pCurProcedure->GetType() == type) return;
    if (pCurProcedure) {
        pCurProcedure->Dispose();
        pCurProcedure = nullptr;
    }
    auto it = tbProcedureList.find(type);
    // The old step is disposed by now, so an unregistered type leaves no step current.
    if (it == tbProcedureList.end()) return;
    pCurProcedure = it->second.get();
    pCurProcedure->OnInitialize();
    pCurProcedure->StartRoutine(pCurProcedure->RunPatch());
}

void PatchManager::Update() {
    if (pCurProcedure) pCurProcedure->OnUpdate();
}

void PatchManager::OnApplicationFocus(bool focused) {
    if (pCurProcedure) pCurProcedure->OnFocusChanged(focused);
}

void PatchManager::RefusePackage(const std::string& name, const std::string& reason) {
    Debug::LogError("refused package \"" + name + "\": " + reason);
    m_refused.push_back({name, reason});
}

void PatchManager::CalLoadResNum(int32_t n) {
    // The atomic addition yields the total after this call, so have belongs to this very step:
    // with 1 of 3 counted, adding 1 reports (2, 3).
    int32_t have = haveUpdateNum += n;
    int32_t need = needUpdateNum;
    Debug::Log("haveUpdateNum:" + std::to_string(have) + "   needUpdateNum:" + std::to_string(need));
    intEvent.Invoke(have, need);
}

void PatchManager::OnRecordnUnzipNum(int32_t have, int32_t need) { inUnzip.Invoke(have, need); }

void PatchManager::LoadAssetNameToast(const std::string& text) { OnToast.Invoke(text); }

void PatchManager::AddResourceInfo(const ResourceInfo& record) { DataManage::Instance().AddResourceInfo(record); }

void PatchManager::AddFileResourceInfo(const ResourceInfo& record) {
    DataManage::Instance().AddFileResourceInfo(record);
}

void PatchManager::AddFileResourceInfo(const std::string& packageName) {
    DataManage::Instance().AddFileResourceInfo(packageName);
}

void PatchManager::AddResourceListInfo(const std::string& name) { DataManage::Instance().AddResourceListInfo(name); }

// An installed record with the same signature settles the matter without looking at a file.
// Otherwise the digest of a downloaded file can still show that the package needs no download.
std::vector<std::string> PatchManager::CompareSignature(const std::vector<ResourceInfo>& ResourceInfoList,
                                                        const std::vector<ResourceInfo>& LastResourceInfoList) {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives no files instead of an exception.
    // An entry whose status cannot be read is left out in the same way.
    for (const auto& entry : fs::directory_iterator(S_filestoragepath, ec)) {
        std::error_code fileEc;
        if (entry.is_regular_file(fileEc)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    Debug::Log("<color=yellow>CompareSignature(), </color>, sFile.Length = " + std::to_string(files.size()) +
               ", ResourceInfoList.Length = " + std::to_string(ResourceInfoList.size()) +
               ", LastResourceInfoList.Length = " + std::to_string(LastResourceInfoList.size()));
    // A downloaded file counts for a record only under exactly its name.
    auto downloaded = [&](const std::string& name) -> const fs::path* {
        for (const fs::path& f : files) {
            // The pointer stays valid because the list is not changed after sorting.
            if (f.filename() == name) return &f;
        }
        return nullptr;
    };
    std::vector<std::string> differ;
    for (const ResourceInfo& n : ResourceInfoList) {
        // A record counts as different until a signature or a digest proves otherwise.
        bool differs = true;
        if (!LastResourceInfoList.empty()) {
            auto installed = std::find_if(LastResourceInfoList.begin(), LastResourceInfoList.end(),
                                          [&](const ResourceInfo& r) { return r.name == n.name; });
            if (installed != LastResourceInfoList.end()) {
                if (installed->signature == n.signature) {
                    differs = false;
                } else if (const fs::path* file = downloaded(n.name)) {
                    differs = !IsCheckFileDone(file->string(), n.signature);
                }
            }
        } else if (const fs::path* file = downloaded(n.name)) {
            std::string path = file->string();
            std::replace(path.begin(), path.end(), '\\', '/');
            differs = !IsCheckFileDone(path, n.signature);
        }
        if (differs) differ.push_back(n.name);
    }
    Debug::Log("<color=yellow>CompareSignature(),  End!!</color>, DifferResInfo.Length(" + std::to_string(differ.size()) +
               ")");
    return differ;
}

bool PatchManager::IsCheckFileDone(const std::string& path, const std::string& digest) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    auto actual = platform::files::FileDigestHex(path, platform::files::DigestAlgorithm::Sha256,
                                                 platform::files::HexCase::Upper);
    // A file that cannot be read is logged and then treated like one with the wrong digest.
    if (!actual) {
        Debug::LogError("<color=red>IsCheckFileDone() is error!!!, localPath = </color>" + path);
        Debug::LogError(actual.error());
        return false;
    }
    return *actual == digest;
}

// Returns the names that fail the check, not those that pass: the ones without a record, and those
// whose file is missing or has another digest.
std::vector<std::string> PatchManager::NearbyVerified(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        auto record = DataManage::Instance().FindResourceInfo(name);
        if (!record || !IsCheckFileDone(S_filestoragepath + "/" + name, record->signature)) out.push_back(name);
    }
    return out;
}

platform::files::Result<std::string> PatchManager::ReadOutTxt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open " + path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read " + path);
    // Searching backwards from position 0 can match only at the start, so a byte order mark
    // elsewhere stays in the text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    // Lines as a line reader gives them: a final line break ends the last
    // line rather than starting an empty one.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t start = text.find_last_of('\n');
    std::string last = start == std::string::npos ? text : text.substr(start + 1);
    if (!last.empty() && last.back() == '\r') last.pop_back();
    return last;
}

platform::files::Status PatchManager::WriteIntoTxt(const std::string& text, const std::string& path) {
    // Append mode keeps earlier lines, and ReadOutTxt then returns the newest.
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) return Fail("cannot open " + path);
    out << text << '\n';
    // Flushing first brings errors from buffered output into the stream state before it is tested.
    out.flush();
    if (!out) return Fail("cannot write " + path);
    return platform::files::Ok();
}

platform::files::Status PatchManager::SaveResInfoTxt(const std::string& path, bool indent) {
    return DataManage::Instance().SaveResInfoTxt(path, indent);
}

}  // namespace veyla
