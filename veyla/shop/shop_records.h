#pragma once
// Records of the shop server's JSON: the answer envelope and the small
// request records the content patching uses.
//
// Baseclass<T> wraps every answer: {"resultCode": 200, "resultDesc": "...",
// "data": T}. `resultCode` 200 means success; the server also answers 400
// (bad parameters) and 500 (server failure) in the envelope. `hasData` tells
// whether "data" was present and not null when the answer was read (it is
// not written).
//
// Thread rule: plain values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "veyla/shop/record_json.h"

namespace veyla {

template <typename T>
struct Baseclass {
    int32_t resultCode = 0;
    std::string resultDesc;
    T data{};
    bool hasData = false;
};

template <typename T>
void to_json(json::Json& j, const Baseclass<T>& b) {
    j = json::Json::object();
    j["resultCode"] = b.resultCode;
    j["resultDesc"] = b.resultDesc;
    j["data"] = b.data;
}

template <typename T>
void from_json(const json::Json& j, Baseclass<T>& b) {
    json::Read(j, "resultCode", b.resultCode);
    json::Read(j, "resultDesc", b.resultDesc);
    auto it = j.find("data");
    b.hasData = it != j.end() && !it->is_null();
    if (b.hasData) it->get_to(b.data);
}

// The shop name record; the patch chain turns it into a query.
struct ANShopName {
    std::string shopName;
};
void to_json(json::Json& j, const ANShopName& r);
void from_json(const json::Json& j, ANShopName& r);

// A position with an optional shop: the body of the scene and region
// requests.
struct REQlocationShopInfo {
    float longitude = 0;
    float latitude = 0;
    std::string shopName;
};
void to_json(json::Json& j, const REQlocationShopInfo& r);
void from_json(const json::Json& j, REQlocationShopInfo& r);

// The shops at a position: `isLimits` runs parallel to `shopNames`, 1 when
// the shop may be used at this position, 0 when the position does not match
// it. `hasShopNames` and `hasIsLimits` tell whether each list was in the
// answer (they are not written).
struct ANSshopListsInfo {
    std::vector<std::string> shopNames;
    std::vector<int32_t> isLimits;
    bool hasShopNames = false;
    bool hasIsLimits = false;
};
void to_json(json::Json& j, const ANSshopListsInfo& r);
void from_json(const json::Json& j, ANSshopListsInfo& r);

// One content placement in map space. The part of `prefabName` before its
// first "(" names the content package. A vector is {"x","y","z"}, a
// rotation the quaternion {"x","y","z","w"}.
struct PlacementInfo {
    engine::Quaternion rotate = engine::Quaternion::identity;
    std::string prefabName;
    engine::Vector3 scale = engine::Vector3::one;
    engine::Vector3 position;
    std::string url;
};
void to_json(json::Json& j, const PlacementInfo& r);
void from_json(const json::Json& j, PlacementInfo& r);

// One waypoint of a shop and the names of the waypoints it connects to.
struct NavigationInfo {
    std::string name;
    engine::Vector3 positions;
    std::vector<std::string> waypoints;
};
void to_json(json::Json& j, const NavigationInfo& r);
void from_json(const json::Json& j, NavigationInfo& r);

// One shop's scene: its content, its map (id, download URL and `md5`, which
// despite its name is the upper-case hexadecimal SHA-256 of the map text)
// and its waypoints. `isLimit` 0: the shop cannot be used here.
struct ANSshopInfo {
    std::vector<PlacementInfo> prefab;
    float latitude = 0;
    std::string shopName;
    int32_t mapId = 0;
    float longitude = 0;
    std::string distance;
    int32_t isLimit = 0;
    std::string url;
    std::string md5;
    std::vector<NavigationInfo> waypointList;
    std::string shopIconUrl;
    std::string signature;
};
void to_json(json::Json& j, const ANSshopInfo& r);
void from_json(const json::Json& j, ANSshopInfo& r);

// An answer's "resultCode" as text: a number in decimal, a string as it
// stands, empty when absent or of another type. Fails when `text` is not a
// JSON object.
platform::files::Result<std::string> ResultCodeText(std::string_view text);

}  // namespace veyla
