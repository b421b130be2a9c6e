/*
 * Posts the position and shop name given at construction as one JSON body, then hands the answer's
 * text to ApplyResourceRecords together with the step that should follow.
 */
#include "veyla/patch/region_procedure.h"

#include "platform/engine/debug.h"
#include "veyla/patch/patch_manager.h"
#include "veyla/patch/url_procedure.h"
#include "veyla/shop/shop_records.h"
#include "veyla/shop/url_define.h"

namespace veyla {

RegionProcedure::RegionProcedure(PatchManager& manager, float lon, float lat, std::string shop)
    : BaseProcedure(manager), longitude(lon), latitude(lat), shopName(std::move(shop)) {
    // A virtual call inside a constructor runs this class's GetUrl, even for an object of a
    // derived class.
    url = GetUrl();
}

std::string RegionProcedure::GetUrl() const { return UrlDefine::RegionResourceUrl(); }

std::optional<platform::net::HttpRequest> RegionProcedure::CreateWebRequest() {
    std::string body = json::ToText(REQlocationShopInfo{longitude, latitude, shopName});
    engine::Debug::Log("<color=blue>外部请求区域资源信息, RegionProcedure：url = </color>" + url);
    engine::Debug::Log("<color=purple>外部请求区域资源信息, strJson = </color>" + body);
    auto request = platform::net::HttpRequest::Post(url);
    request.SetBytes(platform::files::ToBytes(body), "application/json");
    return request;
}

void RegionProcedure::OnResponseSuccess(const std::string& text) {
    // LoadType is read when the answer arrives, so a change made while the request is under way
    // still decides the next step.
    ApplyResourceRecords(manager(), text,
                         manager().LoadType == LoadAssetType::NearBy ? PatchProcess::NearByProcess
                                                                     : PatchProcess::LoadNetWorkProcess);
}

}  // namespace veyla
