/*
 * Converts the shop server's records to and from JSON and extracts an answer's result code as
 * text. The JSON library finds the to_json and from_json pairs by argument type, so a scene answer
 * is read from the outside in: the shop, then its placements and waypoints, then their vectors.
 * Reading fills in a record that already holds its defaults, and absent keys leave these standing.
 * A value of the wrong kind makes the whole read fail.
 */
#include "veyla/shop/shop_records.h"

#include <stdexcept>

namespace veyla {

void to_json(json::Json& j, const ANShopName& r) {
    j = json::Json::object();
    j["shopName"] = r.shopName;
}

void from_json(const json::Json& j, ANShopName& r) { json::Read(j, "shopName", r.shopName); }

void to_json(json::Json& j, const REQlocationShopInfo& r) {
    // Starting from a fresh object drops whatever j held. Keys are written in the order of the
    // assignments, so reordering these lines changes the text that is sent.
    j = json::Json::object();
    j["longitude"] = json::Float(r.longitude);
    j["latitude"] = json::Float(r.latitude);
    j["shopName"] = r.shopName;
}

void from_json(const json::Json& j, REQlocationShopInfo& r) {
    json::Read(j, "longitude", r.longitude);
    json::Read(j, "latitude", r.latitude);
    json::Read(j, "shopName", r.shopName);
}

namespace {

json::Json VectorJson(const engine::Vector3& v) {
    json::Json j = json::Json::object();
    j["x"] = json::Float(v.x);
    j["y"] = json::Float(v.y);
    j["z"] = json::Float(v.z);
    return j;
}

// An absent or null vector leaves `out` alone, and so does each absent component: {"x":2} read
// into a unit scale gives (2, 1, 1). Any other kind of value, such as [1,2,3], throws, and
// json::ParseRecord hands that on as a failed result.
void ReadVector(const json::Json& j, const char* key, engine::Vector3& out) {
    if (!j.is_object()) return;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    if (!it->is_object()) throw std::runtime_error(std::string("\"") + key + "\" is not a vector");
    json::Read(*it, "x", out.x);
    json::Read(*it, "y", out.y);
    json::Read(*it, "z", out.z);
}

}  // namespace

void to_json(json::Json& j, const ANSshopListsInfo& r) {
    j = json::Json::object();
    j["shopNames"] = r.shopNames;
    j["isLimits"] = r.isLimits;
}

void from_json(const json::Json& j, ANSshopListsInfo& r) {
    // The flags separate an empty list from a missing one: "shopNames":[] sets hasShopNames, while
    // null or no key clears it. contains() is tested first so that the const value is indexed only
    // at a key it has.
    r.hasShopNames = j.is_object() && j.contains("shopNames") && !j["shopNames"].is_null();
    r.hasIsLimits = j.is_object() && j.contains("isLimits") && !j["isLimits"].is_null();
    json::Read(j, "shopNames", r.shopNames);
    json::Read(j, "isLimits", r.isLimits);
}

void to_json(json::Json& j, const PlacementInfo& r) {
    j = json::Json::object();
    j["rotate"] = {{"x", json::Float(r.rotate.x)},
                   {"y", json::Float(r.rotate.y)},
                   {"z", json::Float(r.rotate.z)},
                   {"w", json::Float(r.rotate.w)}};
    j["prefabName"] = r.prefabName;
    j["scale"] = VectorJson(r.scale);
    j["position"] = VectorJson(r.position);
    j["url"] = r.url;
}

void from_json(const json::Json& j, PlacementInfo& r) {
    if (j.is_object()) {
        auto it = j.find("rotate");
        if (it != j.end() && !it->is_null()) {
            // Components are taken as sent, without normalising. One left out keeps its identity
            // value, so {"y":1} gives (0, 1, 0, 1).
            if (!it->is_object()) throw std::runtime_error("\"rotate\" is not a rotation");
            json::Read(*it, "x", r.rotate.x);
            json::Read(*it, "y", r.rotate.y);
            json::Read(*it, "z", r.rotate.z);
            json::Read(*it, "w", r.rotate.w);
        }
    }
    json::Read(j, "prefabName", r.prefabName);
    ReadVector(j, "scale", r.scale);
    ReadVector(j, "position", r.position);
    json::Read(j, "url", r.url);
}

void to_json(json::Json& j, const NavigationInfo& r) {
    j = json::Json::object();
    j["name"] = r.name;
    j["positions"] = VectorJson(r.positions);
    j["waypoints"] = r.waypoints;
}

void from_json(const json::Json& j, NavigationInfo& r) {
    json::Read(j, "name", r.name);
    ReadVector(j, "positions", r.positions);
    json::Read(j, "waypoints", r.waypoints);
}

void to_json(json::Json& j, const ANSshopInfo& r) {
    j = json::Json::object();
    j["prefab"] = r.prefab;
    j["latitude"] = json::Float(r.latitude);
    j["shopName"] = r.shopName;
    j["mapId"] = r.mapId;
    j["longitude"] = json::Float(r.longitude);
    j["distance"] = r.distance;
    j["isLimit"] = r.isLimit;
    j["url"] = r.url;
    j["md5"] = r.md5;
    j["waypointList"] = r.waypointList;
    j["shopIconUrl"] = r.shopIconUrl;
    j["signature"] = r.signature;
}

void from_json(const json::Json& j, ANSshopInfo& r) {
    json::Read(j, "prefab", r.prefab);
    json::Read(j, "latitude", r.latitude);
    json::Read(j, "shopName", r.shopName);
    json::Read(j, "mapId", r.mapId);
    json::Read(j, "longitude", r.longitude);
    json::Read(j, "distance", r.distance);
    // Without this key a fresh record stays at 0, which means that the shop cannot be used here.
    json::Read(j, "isLimit", r.isLimit);
    json::Read(j, "url", r.url);
    json::Read(j, "md5", r.md5);
    json::Read(j, "waypointList", r.waypointList);
    json::Read(j, "shopIconUrl", r.shopIconUrl);
    json::Read(j, "signature", r.signature);
}

// Looks only at the envelope, so a caller can learn the code without "data" having to fit a
// record. The size and depth limits apply to this parse too.
platform::files::Result<std::string> ResultCodeText(std::string_view text) {
    auto parsed = platform::files::ParseJson<json::Json>(text, json::kAnswerLimits);
    if (!parsed) return platform::files::Fail("the answer cannot be read: " + parsed.error());
    const json::Json& j = *parsed;
    if (!j.is_object()) return platform::files::Fail("the answer is not a JSON object");
    auto it = j.find("resultCode");
    // No code is an empty string and still a success; failure is kept for text that is not a JSON
    // object.
    if (it == j.end()) return std::string();
    // Integers, fractions and strings go separate ways: 200 gives "200", 200.5 is dumped as
    // "200.5", and the string "400" gives 400 without its quotes, which a dump would keep.
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number()) return it->dump();
    if (it->is_string()) return it->get<std::string>();
    return std::string();
}

}  // namespace veyla
