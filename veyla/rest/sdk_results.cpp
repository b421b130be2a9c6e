/*
 * Parses the service's JSON answers into result records. Each parser first makes sure the answer
 * is an object, then reads `error`, then copies its own members into a fresh record. Parsing does
 * not look at the value of `error`: a failed call still gives a record, with absent members at
 * their defaults, and the caller has to ask Succeeded() before using the rest.
 */
#include "veyla/rest/sdk_results.h"

namespace veyla {

using rest::OJson;
using rest::ReadField;

namespace {

// Rejects a list, a bare text or null up front, so that such an answer is reported as malformed
// and not read as a record with all members missing.
void RequireObject(const OJson& j) {
    if (!j.is_object()) throw rest::JsonFieldError("the answer is not a JSON object");
}

// Serves the results that add nothing to `error`. It repeats the steps of ReadBase because that
// method is protected and out of reach for a free function; a change to one belongs in the other
// too.
template <typename R>
R BaseOnly(const OJson& j) {
    RequireObject(j);
    R r;
    ReadField(j, "error", r.error);
    return r;
}

}  // namespace

void SDKResultBase::ReadBase(const OJson& j) {
    RequireObject(j);
    ReadField(j, "error", error);
}

SDKImageResult SDKImageResult::FromJson(const OJson& j) {
    SDKImageResult r;
    r.ReadBase(j);
    ReadField(j, "path", r.path);
    return r;
}

SDKClearResult SDKClearResult::FromJson(const OJson& j) { return BaseOnly<SDKClearResult>(j); }
SDKDeleteMapResult SDKDeleteMapResult::FromJson(const OJson& j) { return BaseOnly<SDKDeleteMapResult>(j); }
SDKRestoreMapImagesResult SDKRestoreMapImagesResult::FromJson(const OJson& j) {
    return BaseOnly<SDKRestoreMapImagesResult>(j);
}

SDKConstructResult SDKConstructResult::FromJson(const OJson& j) {
    SDKConstructResult r;
    r.ReadBase(j);
    ReadField(j, "id", r.id);
    ReadField(j, "size", r.size);
    return r;
}

SDKEcefResult SDKEcefResult::FromJson(const OJson& j) {
    SDKEcefResult r;
    r.ReadBase(j);
    ReadField(j, "ecef", r.ecef);
    return r;
}

SDKMapResult SDKMapResult::FromJson(const OJson& j) {
    SDKMapResult r;
    r.ReadBase(j);
    ReadField(j, "sha256_al", r.sha256_al);
    ReadField(j, "b64", r.b64);
    return r;
}

// A job is no SDKResultBase and has no `error`, so the object check is made directly here. It
// applies to each list element in SDKJobsResult.
SDKJob SDKJob::FromJson(const OJson& j) {
    RequireObject(j);
    SDKJob r;
    ReadField(j, "id", r.id);
    ReadField(j, "size", r.size);
    ReadField(j, "bank", r.bank);
    ReadField(j, "work", r.work);
    ReadField(j, "status", r.status);
    ReadField(j, "server", r.server);
    ReadField(j, "name", r.name);
    ReadField(j, "latitude", r.latitude);
    ReadField(j, "longitude", r.longitude);
    ReadField(j, "altitude", r.altitude);
    ReadField(j, "created", r.created);
    ReadField(j, "modified", r.modified);
    return r;
}

SDKJobsResult SDKJobsResult::FromJson(const OJson& j) {
    SDKJobsResult r;
    r.ReadBase(j);
    ReadField(j, "count", r.count);
    // A missing or null `jobs` counts as an empty list, while any other non-list is an error. One
    // bad element throws and discards the whole result. `count` is stored as received and may
    // differ from the list's length.
    if (const OJson* jobs = rest::FindMember(j, "jobs"); jobs != nullptr && !jobs->is_null()) {
        if (!jobs->is_array()) throw rest::JsonFieldError("\"jobs\" is not a list");
        for (const OJson& job : *jobs) r.jobs.push_back(SDKJob::FromJson(job));
    }
    return r;
}

SDKLocalizeResult SDKLocalizeResult::FromJson(const OJson& j) {
    SDKLocalizeResult r;
    r.ReadBase(j);
    // Without a pose in the answer the rotation stays all zeros, which is no valid rotation, so
    // `success` must be checked before the pose is used.
    ReadField(j, "success", r.success);
    ReadField(j, "map", r.map);
    ReadField(j, "px", r.px);
    ReadField(j, "py", r.py);
    ReadField(j, "pz", r.pz);
    ReadField(j, "r00", r.r00);
    ReadField(j, "r01", r.r01);
    ReadField(j, "r02", r.r02);
    ReadField(j, "r10", r.r10);
    ReadField(j, "r11", r.r11);
    ReadField(j, "r12", r.r12);
    ReadField(j, "r20", r.r20);
    ReadField(j, "r21", r.r21);
    ReadField(j, "r22", r.r22);
    return r;
}

SDKStatusResult SDKStatusResult::FromJson(const OJson& j) {
    SDKStatusResult r;
    r.ReadBase(j);
    ReadField(j, "imageCount", r.imageCount);
    ReadField(j, "bankMax", r.bankMax);
    ReadField(j, "imageMax", r.imageMax);
    ReadField(j, "eulaAccepted", r.eulaAccepted);
    return r;
}

}  // namespace veyla
