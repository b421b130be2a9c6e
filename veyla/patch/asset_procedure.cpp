/*
 * Asks the shop server for package names and prepares the request of the next step from the
 * answer. OnInitialize takes the shop from the manager; the inherited RunPatch then calls
 * CreateWebRequest and, for a good answer, OnResponseSuccess.
 */
#include "veyla/patch/asset_procedure.h"

#include <stdexcept>

#include "platform/engine/debug.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/patch/resource_records.h"
#include "veyla/patch/data_manage.h"
#include "veyla/shop/url_define.h"
#include "platform/files/percent_encode.h"

namespace veyla {

using engine::Debug;


// Set here and not in the base constructor, where the virtual call would reach only the base
// version of GetUrl.
AssetProcedure::AssetProcedure(PatchManager& manager) : BaseProcedure(manager) { url = GetUrl(); }

std::string AssetProcedure::GetUrl() const { return UrlDefine::ResourceNameUrl(); }

void AssetProcedure::OnInitialize() {
    BaseProcedure::OnInitialize();
    strJsonWeb = manager().strCurShop;
}

std::string AssetProcedure::QueryOf(const ANShopName& record) { return "shopName=" + platform::files::PercentEncode(record.shopName); }

std::optional<platform::net::HttpRequest> AssetProcedure::CreateWebRequest() {
    Debug::Log("<color=green>加载资源所有的资源名称, AssetProcess：url = </color>" + url);
    GetAssetProcess body;
    std::string requestUrl = url;
    if (!strJsonWeb.empty()) {
        ANShopName shop{strJsonWeb};
        std::string j = json::ToText(shop);
        body.shopName = j;
        Debug::Log("POST参数" + j);
        requestUrl = url + "?" + QueryOf(shop);
    }
    auto request = platform::net::HttpRequest::Post(requestUrl);
    request.SetBytes(platform::files::ToBytes(json::ToText(body)), "application/json");
    request.SetHeader("Accept", "application/json");
    request.expect100 = false;
    return request;
}

void AssetProcedure::OnResponseSuccess(const std::string& text) {
    auto answer = json::ParseRecord<Baseclass<AllResourceName>>(text);
    // RunPatch catches this, logs the text and halts the chain as an unreadable answer.
    if (!answer) throw std::runtime_error("the resource names answer cannot be read: " + answer.error());
    if (answer->resultCode != 200) return;
    ResourceNames names;
    for (const std::string& name : answer->data.resourceNameList) names.names.push_back(ToLower(name) + ".zip");
    // The names are stored before the switch, so that they are in place when the next step starts.
    // A server name "Shoes" is listed as "shoes.zip".
    manager().strJsonWeb = json::ToText(names);
    manager().ChangeProcessType(PatchProcess::ResourceInfoProcess);
}

}  // namespace veyla
