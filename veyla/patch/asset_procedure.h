#pragma once
// AssetProcedure (ResourceNameProcess): asks the shop server for the names
// of the packages, for the manager's shop (all packages when none).
//
// With a shop X the body's "shopName" is the JSON text of the shop-name
// record, {"shopName":"X"}, and the URL carries the same record as a query,
// "?shopName=X" (values percent-encoded, so that a name cannot add
// parameters of its own). Each name of the answer becomes lower(name) +
// ".zip" in the records request that follows.
//
// Thread rule: main thread only.

#include <string>

#include "veyla/patch/base_procedure.h"
#include "veyla/shop/shop_records.h"

namespace veyla {

class AssetProcedure : public BaseProcedure {
public:
    explicit AssetProcedure(PatchManager& manager);

    // The shop the names are asked for (empty: all).
    std::string strJsonWeb;

    std::string GetUrl() const override;
    PatchProcess GetType() const override { return PatchProcess::ResourceNameProcess; }
    void OnInitialize() override;
    std::optional<platform::net::HttpRequest> CreateWebRequest() override;
    void OnResponseSuccess(const std::string& text) override;

    // "shopName=<value>", the value percent-encoded.
    static std::string QueryOf(const ANShopName& record);
};

}  // namespace veyla
