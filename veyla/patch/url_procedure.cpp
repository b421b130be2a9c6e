#include "veyla/patch/url_procedure.h"

#include <filesystem>
#include <stdexcept>

#include "platform/engine/debug.h"
#include "platform/files/file_names.h"
#include "veyla/patch/data_manage.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/shop/shop_records.h"
#include "veyla/shop/url_define.h"

namespace veyla {

using engine::Debug;

namespace {

using RecordList = std::vector<ResourceInfo>;

// Why a record cannot be used, or empty: its name must stay a plain file
// name in a folder, and name a zip package the way the chain names them
// (the lower-case resource name followed by ".zip"), since the download and
// unzip steps find the record again by that name.
std::string Unusable(const ResourceInfo& r) {
    if (auto ok = platform::files::ConfineName("", r.name); !ok) return ok.error();
    if (r.name != ToLower(ResourceNameOf(r.name)) + ".zip") {
        return "not a zip package name (a lower-case name followed by \".zip\")";
    }
    return {};
}

// Drops the records that cannot be used; those from the server are refused
// one by one on the manager, and the others go on.
RecordList Confined(RecordList records, const char* from, PatchManager* manager) {
    RecordList out;
    for (ResourceInfo& r : records) {
        if (std::string why = Unusable(r); !why.empty()) {
            Debug::LogError(std::string("refused package record from ") + from + ": \"" + r.name + "\": " + why);
            if (manager) manager->RefusePackage(r.name, "refused record: " + why);
            continue;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

void ApplyResourceRecords(PatchManager& manager, const std::string& text, PatchProcess whenDiffering) {
    auto answer = json::ParseRecord<Baseclass<RecordList>>(text);
    if (!answer) throw std::runtime_error("the resource records answer cannot be read: " + answer.error());
    if (answer->resultCode != 200) return;
    RecordList newList = Confined(std::move(answer->data), "the server", &manager);

    DataManage& data = DataManage::Instance();
    const std::filesystem::path installDir = data.ResZipPath();
    std::error_code ec;
    std::filesystem::create_directories(installDir, ec);
    RecordList installed;
    const std::filesystem::path infoFile = installDir / "ResourceInfo.txt";
    if (std::filesystem::exists(infoFile, ec)) {
        auto line = PatchManager::ReadOutTxt(infoFile.string());
        if (!line) throw std::runtime_error("ResourceInfo.txt cannot be read: " + line.error());
        auto saved = json::ParseRecord<Baseclass<RecordList>>(*line);
        if (!saved) throw std::runtime_error("ResourceInfo.txt cannot be read: " + saved.error());
        installed = Confined(std::move(saved->data), "ResourceInfo.txt", nullptr);
    }
    for (const ResourceInfo& record : installed) {
        PatchManager::AddFileResourceInfo(record);
        PatchManager::AddResourceListInfo(ResourceNameOf(record.name));
    }
    for (const ResourceInfo& record : newList) PatchManager::AddResourceInfo(record);

    manager.differRes = manager.CompareSignature(newList, installed);
    Debug::Log("<color=blue>differRes.Length</color>:" + std::to_string(manager.differRes.size()));
    if (!manager.differRes.empty()) {
        manager.needUpdateNum = static_cast<int32_t>(manager.differRes.size());
        manager.ChangeProcessType(whenDiffering);
    } else {
        manager.ChangeProcessType(PatchProcess::UnzipoProcess);
    }
}

UrlProcedure::UrlProcedure(PatchManager& manager) : BaseProcedure(manager) { url = GetUrl(); }

std::string UrlProcedure::GetUrl() const { return UrlDefine::ResourceInfoUrl(); }

void UrlProcedure::OnInitialize() {
    BaseProcedure::OnInitialize();
    strJsonWeb = manager().strJsonWeb;
}

std::optional<platform::net::HttpRequest> UrlProcedure::CreateWebRequest() {
    Debug::Log("<color=blue>外部请求资源信息, UrlProcess：url = </color>" + url);
    auto request = platform::net::HttpRequest::Post(url);
    request.SetBytes(platform::files::ToBytes(strJsonWeb), "application/json");
    return request;
}

void UrlProcedure::OnResponseSuccess(const std::string& text) {
    ApplyResourceRecords(manager(), text, PatchProcess::LoadNetWorkProcess);
}

}  // namespace veyla
