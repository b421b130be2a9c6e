#pragma once
// The result records of the localization service, parsed from its JSON
// answers by member name (json_fields.h: exact name first, then without
// regard to case; missing members keep their defaults). "error" is "none"
// on success; callers treat anything else as a failed call.
//
// FromJson throws JsonFieldError for a member of the wrong type.
// Plain values; safe to copy between threads.

#include <cstdint>
#include <string>
#include <vector>

#include "veyla/rest/json_fields.h"

namespace veyla {

struct SDKResultBase {
    std::string error;
    virtual ~SDKResultBase() = default;
    bool Succeeded() const { return error == "none"; }

  protected:
    void ReadBase(const rest::OJson& j);
};

struct SDKImageResult : SDKResultBase {
    std::string path;
    static SDKImageResult FromJson(const rest::OJson& j);
};

struct SDKClearResult : SDKResultBase {
    static SDKClearResult FromJson(const rest::OJson& j);
};

struct SDKDeleteMapResult : SDKResultBase {
    static SDKDeleteMapResult FromJson(const rest::OJson& j);
};

struct SDKRestoreMapImagesResult : SDKResultBase {
    static SDKRestoreMapImagesResult FromJson(const rest::OJson& j);
};

struct SDKConstructResult : SDKResultBase {
    std::int32_t id = 0;    // the new map
    std::int32_t size = 0;  // images used
    static SDKConstructResult FromJson(const rest::OJson& j);
};

struct SDKEcefResult : SDKResultBase {
    std::vector<double> ecef;  // the map's 13-double mapToEcef
    static SDKEcefResult FromJson(const rest::OJson& j);
};

struct SDKMapResult : SDKResultBase {
    std::string sha256_al;  // hex SHA-256 of the map file
    std::string b64;        // the map file in Base64
    static SDKMapResult FromJson(const rest::OJson& j);
};

struct SDKJob {
    std::int32_t id = 0, size = 0, bank = 0;
    std::string work, status, server, name;
    double latitude = 0, longitude = 0, altitude = 0;
    std::string created, modified;
    static SDKJob FromJson(const rest::OJson& j);
};

struct SDKJobsResult : SDKResultBase {
    std::int32_t count = 0;
    std::vector<SDKJob> jobs;
    static SDKJobsResult FromJson(const rest::OJson& j);
};

// The camera's pose in the map: rotation rows r0*, r1*, r2*, translation
// (px, py, pz).
struct SDKLocalizeResult : SDKResultBase {
    bool success = false;
    std::int32_t map = 0;
    float px = 0, py = 0, pz = 0;
    float r00 = 0, r01 = 0, r02 = 0, r10 = 0, r11 = 0, r12 = 0, r20 = 0, r21 = 0, r22 = 0;
    static SDKLocalizeResult FromJson(const rest::OJson& j);
};

struct SDKStatusResult : SDKResultBase {
    std::int32_t imageCount = 0, bankMax = 0, imageMax = 0;
    bool eulaAccepted = false;
    static SDKStatusResult FromJson(const rest::OJson& j);
};

}  // namespace veyla
