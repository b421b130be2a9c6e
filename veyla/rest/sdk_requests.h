#pragma once
// The request records of the localization service. Each is sent as one JSON
// object with all of its members, keys exactly as the member names, base
// members first. "token" and "bank" are never filled by the client (they
// go out as "" and 0); a geo localization carries an empty "mapIds".
//
// Plain values; safe to copy between threads.

#include <cstdint>
#include <string>
#include <vector>

#include "veyla/rest/json_fields.h"

namespace veyla {

struct SDKMapId {
    std::int32_t id = 0;
};

struct SDKRequestBase {
    std::string token;
    std::int32_t bank = 0;
    virtual ~SDKRequestBase() = default;
    virtual rest::OJson ToJson() const;
};

struct SDKImageRequest : SDKRequestBase {
    std::int32_t run = 0;
    std::int32_t index = 0;
    bool anchor = false;
    double px = 0, py = 0, pz = 0;
    double r00 = 0, r01 = 0, r02 = 0, r10 = 0, r11 = 0, r12 = 0, r20 = 0, r21 = 0, r22 = 0;
    double fx = 0, fy = 0, ox = 0, oy = 0;
    double latitude = 0, longitude = 0, altitude = 0;
    rest::OJson ToJson() const override;
};

struct SDKClearRequest : SDKRequestBase {
    bool anchor = false;
    rest::OJson ToJson() const override;
};

struct SDKConstructRequest : SDKRequestBase {
    std::string name;
    std::int32_t featureCount = 0;
    bool preservePoses = false;
    std::int32_t windowSize = 0;
    rest::OJson ToJson() const override;
};

// The requests that name one map.
struct SDKMapIdRequest : SDKRequestBase {
    std::int32_t id = 0;
    rest::OJson ToJson() const override;
};
struct SDKDeleteMapRequest : SDKMapIdRequest {};
struct SDKEcefRequest : SDKMapIdRequest {};
struct SDKMapRequest : SDKMapIdRequest {};
struct SDKRestoreMapImagesRequest : SDKMapIdRequest {};

struct SDKJobsRequest : SDKRequestBase {};

struct SDKGeoJobsRequest : SDKJobsRequest {
    double latitude = 0, longitude = 0, radius = 0;
    rest::OJson ToJson() const override;
};

struct SDKLocalizeRequest : SDKRequestBase {
    double fx = 0, fy = 0, ox = 0, oy = 0;
    std::int32_t param1 = 0, param2 = 0;
    double param3 = 0, param4 = 0;
    std::vector<SDKMapId> mapIds;
    rest::OJson ToJson() const override;
};

struct SDKGeoLocalizeRequest : SDKLocalizeRequest {
    double latitude = 0, longitude = 0, radius = 0;
    rest::OJson ToJson() const override;
};

struct SDKStatusRequest : SDKRequestBase {};

}  // namespace veyla
