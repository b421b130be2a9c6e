/*
 * Turns each request record into the JSON object that is sent for it. An override starts from the
 * object its parent class builds and then adds its own members, so `token` and `bank` come first
 * and a derived request extends what it inherits. The records are only read here, so converting
 * one leaves it unchanged.
 */
#include "veyla/rest/sdk_requests.h"

namespace veyla {

using rest::OJson;

OJson SDKRequestBase::ToJson() const {
    OJson j = OJson::object();
    j["token"] = token;
    j["bank"] = bank;
    return j;
}

OJson SDKImageRequest::ToJson() const {
    // The qualified call bypasses virtual dispatch; a plain ToJson() would enter this override
    // again without end.
    OJson j = SDKRequestBase::ToJson();
    j["run"] = run;
    j["index"] = index;
    j["anchor"] = anchor;
    j["px"] = px;
    j["py"] = py;
    j["pz"] = pz;
    j["r00"] = r00;
    j["r01"] = r01;
    j["r02"] = r02;
    j["r10"] = r10;
    j["r11"] = r11;
    j["r12"] = r12;
    j["r20"] = r20;
    j["r21"] = r21;
    j["r22"] = r22;
    j["fx"] = fx;
    j["fy"] = fy;
    j["ox"] = ox;
    j["oy"] = oy;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["altitude"] = altitude;
    return j;
}

OJson SDKClearRequest::ToJson() const {
    OJson j = SDKRequestBase::ToJson();
    j["anchor"] = anchor;
    return j;
}

OJson SDKConstructRequest::ToJson() const {
    OJson j = SDKRequestBase::ToJson();
    j["name"] = name;
    j["featureCount"] = featureCount;
    j["preservePoses"] = preservePoses;
    j["windowSize"] = windowSize;
    return j;
}

OJson SDKMapIdRequest::ToJson() const {
    OJson j = SDKRequestBase::ToJson();
    j["id"] = id;
    return j;
}

OJson SDKGeoJobsRequest::ToJson() const {
    // SDKJobsRequest declares no ToJson of its own, so this resolves to the base version and
    // yields just `token` and `bank`.
    OJson j = SDKJobsRequest::ToJson();
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["radius"] = radius;
    return j;
}

OJson SDKLocalizeRequest::ToJson() const {
    OJson j = SDKRequestBase::ToJson();
    j["fx"] = fx;
    j["fy"] = fy;
    j["ox"] = ox;
    j["oy"] = oy;
    j["param1"] = param1;
    j["param2"] = param2;
    j["param3"] = param3;
    j["param4"] = param4;
    // Starting from an explicit array keeps an empty `mapIds` as [] instead of null. Ids 3 and 8
    // become [{"id":3},{"id":8}].
    OJson ids = OJson::array();
    for (const SDKMapId& m : mapIds) ids.push_back(OJson{{"id", m.id}});
    j["mapIds"] = std::move(ids);
    return j;
}

OJson SDKGeoLocalizeRequest::ToJson() const {
    OJson j = SDKLocalizeRequest::ToJson();
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["radius"] = radius;
    return j;
}

}  // namespace veyla
