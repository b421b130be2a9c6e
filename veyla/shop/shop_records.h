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

// An answer's "resultCode" as text: a number in decimal, a string as it
// stands, empty when absent or of another type. Fails when `text` is not a
// JSON object.
platform::files::Result<std::string> ResultCodeText(std::string_view text);

}  // namespace veyla
