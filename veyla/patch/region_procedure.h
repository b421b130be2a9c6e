#pragma once
// RegionProcedure (RegionInfoProcess): asks the shop server for the package
// records of a shop at a position (PatchManager::LoadRegionAssetList) and
// handles them as the records step does; a difference leads to the near-by
// step when the manager loads near-by (no procedure is registered for it,
// so the chain rests there) and to the downloads otherwise.
//
// Thread rule: main thread only.

#include <string>

#include "veyla/patch/base_procedure.h"

namespace veyla {

class RegionProcedure : public BaseProcedure {
public:
    RegionProcedure(PatchManager& manager, float longitude, float latitude, std::string shopName);

    float longitude = 0;
    float latitude = 0;
    std::string shopName;

    std::string GetUrl() const override;
    PatchProcess GetType() const override { return PatchProcess::RegionInfoProcess; }
    std::optional<platform::net::HttpRequest> CreateWebRequest() override;
    void OnResponseSuccess(const std::string& text) override;
};

}  // namespace veyla
