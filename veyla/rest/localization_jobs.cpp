/*
 * Turns the fields set on a job into its request body and supplies the parser for its answer. A
 * BuildBody fills an SDK request record, serialises it with ToJson and wraps the text with
 * JsonBody, or with BinaryBody when an image goes along. The fields are read when BuildBody is
 * called, so they must be set before the job runs. Jobs that name a map by id share one BuildBody
 * and differ here only in their parser.
 */
#include "veyla/rest/localization_jobs.h"

#include <fstream>
#include <iterator>

namespace veyla {

using platform::files::Fail;
using rest::FloatToWire;
using rest::OJson;

namespace {

// The lambda captures nothing, which is what lets it convert to the plain function pointer
// ResultParser. R must derive from SDKResultBase and offer a static FromJson; whatever FromJson
// throws passes through to the caller.
template <typename R>
JobAsync::ResultParser ParserOf() {
    return [](const OJson& j) -> std::shared_ptr<SDKResultBase> { return std::make_shared<R>(R::FromJson(j)); };
}

// Reads the whole file into memory without looking at its format. An empty file is a success with
// no bytes.
platform::files::Result<platform::files::Bytes> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot open the capture image " + path);
    platform::files::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Fail("cannot read the capture image " + path);
    return bytes;
}

}  // namespace

// The 32-bit pose and intrinsics values go through FloatToWire so that they keep their short
// decimal form. Latitude, longitude and altitude are doubles already and are copied as they are.
SDKImageRequest JobCaptureAsync::Request() const {
    SDKImageRequest r;
    r.run = run;
    r.index = index;
    r.anchor = anchor;
    r.px = FloatToWire(position.x);
    r.py = FloatToWire(position.y);
    r.pz = FloatToWire(position.z);
    // Indices are (row, column), so r01 is row 0, column 1. Swapping them would send the
    // transposed rotation.
    r.r00 = FloatToWire(rotation(0, 0));
    r.r01 = FloatToWire(rotation(0, 1));
    r.r02 = FloatToWire(rotation(0, 2));
    r.r10 = FloatToWire(rotation(1, 0));
    r.r11 = FloatToWire(rotation(1, 1));
    r.r12 = FloatToWire(rotation(1, 2));
    r.r20 = FloatToWire(rotation(2, 0));
    r.r21 = FloatToWire(rotation(2, 1));
    r.r22 = FloatToWire(rotation(2, 2));
    r.fx = FloatToWire(intrinsics[0]);
    r.fy = FloatToWire(intrinsics[1]);
    r.ox = FloatToWire(intrinsics[2]);
    r.oy = FloatToWire(intrinsics[3]);
    r.latitude = latitude;
    r.longitude = longitude;
    r.altitude = altitude;
    return r;
}

// The image is read here and not when imagePath is set, so the file must still exist when the job
// runs.
platform::files::Result<JobAsync::Body> JobCaptureAsync::BuildBody() const {
    auto image = ReadFile(imagePath);
    if (!image) return Fail(image.error());
    return BinaryBody(Request().ToJson(), *image);
}

JobAsync::ResultParser JobCaptureAsync::Parser() const { return ParserOf<SDKImageResult>(); }

platform::files::Result<JobAsync::Body> JobClearAsync::BuildBody() const {
    SDKClearRequest r;
    r.anchor = anchor;
    return JsonBody(r.ToJson());
}

JobAsync::ResultParser JobClearAsync::Parser() const { return ParserOf<SDKClearResult>(); }

platform::files::Result<JobAsync::Body> JobConstructAsync::BuildBody() const {
    SDKConstructRequest r;
    r.name = name;
    r.featureCount = featureCount;
    r.preservePoses = preservePoses;
    r.windowSize = windowSize;
    return JsonBody(r.ToJson());
}

JobAsync::ResultParser JobConstructAsync::Parser() const { return ParserOf<SDKConstructResult>(); }

platform::files::Result<JobAsync::Body> JobMapIdAsync::BuildBody() const {
    SDKMapIdRequest r;
    r.id = id;
    return JsonBody(r.ToJson());
}

JobAsync::ResultParser JobDeleteMapAsync::Parser() const { return ParserOf<SDKDeleteMapResult>(); }
JobAsync::ResultParser JobEcefAsync::Parser() const { return ParserOf<SDKEcefResult>(); }
JobAsync::ResultParser JobLoadMapAsync::Parser() const { return ParserOf<SDKMapResult>(); }
JobAsync::ResultParser JobRestoreMapImagesAsync::Parser() const { return ParserOf<SDKRestoreMapImagesResult>(); }

platform::files::Result<JobAsync::Body> JobListJobsAsync::BuildBody() const {
    // Without GPS the position and radius fields are left out of the request altogether.
    // Endpoint() tests the same flag, so the record and the endpoint agree as long as useGPS does
    // not change between the two calls.
    if (!useGPS) return JsonBody(SDKJobsRequest{}.ToJson());
    SDKGeoJobsRequest r;
    r.latitude = latitude;
    r.longitude = longitude;
    r.radius = radius;
    return JsonBody(r.ToJson());
}

JobAsync::ResultParser JobListJobsAsync::Parser() const { return ParserOf<SDKJobsResult>(); }

platform::files::Result<JobAsync::Body> JobLocalizeServerAsync::BuildBody() const {
    // Fills the members common to both request kinds. It takes the base record by reference, so
    // the geo request can be passed as well.
    auto fill = [this](SDKLocalizeRequest& r) {
        r.fx = FloatToWire(intrinsics[0]);
        r.fy = FloatToWire(intrinsics[1]);
        r.ox = FloatToWire(intrinsics[2]);
        r.oy = FloatToWire(intrinsics[3]);
        r.param1 = param1;
        r.param2 = param2;
        r.param3 = FloatToWire(param3);
        r.param4 = FloatToWire(param4);
    };
    if (useGPS) {
        // mapIds is not copied on this path: a GPS request sends an empty list even when the job
        // holds ids, and the place and radius go instead.
        SDKGeoLocalizeRequest r;
        fill(r);
        r.latitude = latitude;
        r.longitude = longitude;
        r.radius = radius;
        return BinaryBody(r.ToJson(), image);
    }
    SDKLocalizeRequest r;
    fill(r);
    r.mapIds = mapIds;
    return BinaryBody(r.ToJson(), image);
}

JobAsync::ResultParser JobLocalizeServerAsync::Parser() const { return ParserOf<SDKLocalizeResult>(); }

platform::files::Result<JobAsync::Body> JobStatusAsync::BuildBody() const {
    return JsonBody(SDKStatusRequest{}.ToJson());
}

JobAsync::ResultParser JobStatusAsync::Parser() const { return ParserOf<SDKStatusResult>(); }

}  // namespace veyla
