#include "veyla/shop/shop_records.h"

namespace veyla {

void to_json(json::Json& j, const ANShopName& r) {
    j = json::Json::object();
    j["shopName"] = r.shopName;
}

void from_json(const json::Json& j, ANShopName& r) { json::Read(j, "shopName", r.shopName); }

void to_json(json::Json& j, const REQlocationShopInfo& r) {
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

platform::files::Result<std::string> ResultCodeText(std::string_view text) {
    auto parsed = platform::files::ParseJson<json::Json>(text, json::kAnswerLimits);
    if (!parsed) return platform::files::Fail("the answer cannot be read: " + parsed.error());
    const json::Json& j = *parsed;
    if (!j.is_object()) return platform::files::Fail("the answer is not a JSON object");
    auto it = j.find("resultCode");
    if (it == j.end()) return std::string();
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number()) return it->dump();
    if (it->is_string()) return it->get<std::string>();
    return std::string();
}

}  // namespace veyla
