/*
 * Converts the patch chain's records to and from JSON through overloads chosen by record type. The
 * two functions of a pair must use the same keys, or a value written by one is not found by the
 * other.
 */
#include "veyla/patch/resource_records.h"

namespace veyla {

void to_json(json::Json& j, const GetAssetProcess& r) {
    // Starting from an empty object drops whatever j held before.
    j = json::Json::object();
    j["shopName"] = r.shopName;
}
void from_json(const json::Json& j, GetAssetProcess& r) { json::Read(j, "shopName", r.shopName); }

void to_json(json::Json& j, const AllResourceName& r) {
    j = json::Json::object();
    j["id"] = r.id;
    j["resourceNameList"] = r.resourceNameList;
}
void from_json(const json::Json& j, AllResourceName& r) {
    json::Read(j, "id", r.id);
    json::Read(j, "resourceNameList", r.resourceNameList);
}

void to_json(json::Json& j, const ResourceNames& r) {
    j = json::Json::object();
    j["names"] = r.names;
}
void from_json(const json::Json& j, ResourceNames& r) { json::Read(j, "names", r.names); }

void to_json(json::Json& j, const ResourceInfo& r) {
    j = json::Json::object();
    j["path"] = r.path;
    j["signature"] = r.signature;
    j["name"] = r.name;
    j["type"] = r.type;
    j["url"] = r.url;
    j["size"] = r.size;
}
void from_json(const json::Json& j, ResourceInfo& r) {
    json::Read(j, "path", r.path);
    json::Read(j, "signature", r.signature);
    json::Read(j, "name", r.name);
    json::Read(j, "type", r.type);
    json::Read(j, "url", r.url);
    // Read into 64 bits: 3,000,000,000 bytes would not fit a 32-bit integer, whose limit is
    // 2,147,483,647.
    json::Read(j, "size", r.size);
}

}  // namespace veyla
