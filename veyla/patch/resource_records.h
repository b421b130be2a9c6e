#pragma once
// The JSON records of the patch chain's requests and answers (keys in this
// order; the envelope is Baseclass<T>, veyla/shop/shop_records.h).
//
//   GetAssetProcess  the names request body: shopName
//   AllResourceName  the names answer's data: id, resourceNameList
//   ResourceNames    the records request body: names
//   ResourceInfo     one package: path, signature (upper-case hexadecimal
//                    SHA-256 of the zip), name (the zip's file name), type,
//                    url (download URL), size (bytes)
//
// Thread rule: plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "veyla/shop/record_json.h"

namespace veyla {

struct GetAssetProcess {
    std::string shopName;
};

struct AllResourceName {
    std::string id;
    std::vector<std::string> resourceNameList;
};

struct ResourceNames {
    std::vector<std::string> names;
};

struct ResourceInfo {
    std::string path;
    std::string signature;
    std::string name;
    std::string type;
    std::string url;
    int64_t size = 0;
    bool operator==(const ResourceInfo&) const = default;
};

void to_json(json::Json& j, const GetAssetProcess& r);
void from_json(const json::Json& j, GetAssetProcess& r);
void to_json(json::Json& j, const AllResourceName& r);
void from_json(const json::Json& j, AllResourceName& r);
void to_json(json::Json& j, const ResourceNames& r);
void from_json(const json::Json& j, ResourceNames& r);
void to_json(json::Json& j, const ResourceInfo& r);
void from_json(const json::Json& j, ResourceInfo& r);

}  // namespace veyla
