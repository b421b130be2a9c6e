#pragma once
// UrlDefine: the shop server's endpoints.
//
// `Domain` is the base URL of the shop server, a setting whose path ends in
// "api/"; each endpoint is Domain followed by its path. The endpoints are
// read through functions so that a Domain set from configuration applies to
// every request made afterwards.
//
// The provider's own address is not part of this code base: the default is
// a reserved name that never resolves, so a run without configuration fails
// visibly instead of talking to a stranger.
//
// Thread rule: SetDomain on the main thread before requests are made; the
// getters are safe from any thread.

#include <string>

namespace veyla {

class UrlDefine {
public:
    static constexpr const char* kDefaultDomain = "https://shop.orvel.invalid/api/";

    static constexpr const char* kGetShopListPath = "sdkApi/sdkForApp/v2/getShopNames/{0}/{1}";
    static constexpr const char* kGetScenePath = "sdkApi/sdkForApp/v2/getScene";
    static constexpr const char* kResourceNamePath = "sdkApi/sdkForApp/v2/queryResourceName";
    static constexpr const char* kResourceInfoPath = "sdkApi/sdkForApp/getResource";
    static constexpr const char* kRegionResourcePath = "sdkApi/sdkForApp/getModelResourceByRegion";

    static std::string Domain();
    // A domain without a final "/" gets one, so that paths join cleanly.
    static void SetDomain(std::string domain);

    static std::string VeylaServerURLGetShopList();
    static std::string VeylaServerURLGetScene();
    static std::string ResourceNameUrl();
    static std::string ResourceInfoUrl();
    static std::string RegionResourceUrl();
};

}  // namespace veyla
