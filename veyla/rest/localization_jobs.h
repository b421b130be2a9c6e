#pragma once
// The localization service jobs: one small class per service call, each
// with the fields it sends (job_async.h runs them).
//
//   job                        endpoint                 body    result
//   JobCaptureAsync            "capture"                binary  SDKImageResult
//   JobClearAsync              "clear"                  JSON    SDKClearResult
//   JobConstructAsync          "construct"              JSON    SDKConstructResult
//   JobDeleteMapAsync          "delete"                 JSON    SDKDeleteMapResult
//   JobEcefAsync               "ecef"                   JSON    SDKEcefResult
//   JobListJobsAsync           "geolist" / "list"       JSON    SDKJobsResult
//   JobLoadMapAsync            "mapb64"                 JSON    SDKMapResult
//   JobLocalizeServerAsync     "geolocalize"/"localize" binary  SDKLocalizeResult
//   JobRestoreMapImagesAsync   "restore"                JSON    SDKRestoreMapImagesResult
//   JobStatusAsync             "status"                 JSON    SDKStatusResult
//
// Binary bodies are the request's JSON text, one zero byte, then the
// encoded image (the capture's file, or the localize job's `image`).
//
// Thread rule: main thread only, as JobAsync.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/math/matrix4x4.h"
#include "platform/engine/math/quaternion.h"
#include "platform/engine/math/vector3.h"
#include "veyla/rest/job_async.h"
#include "veyla/rest/sdk_requests.h"

namespace veyla {

class JobCaptureAsync : public JobAsync {
  public:
    std::int32_t run = 0;
    std::int32_t index = 0;
    bool anchor = false;
    std::array<float, 4> intrinsics{};  // fx, fy, ox, oy
    engine::Matrix4x4 rotation;         // r00 … r22 are its rows and columns
    engine::Vector3 position;
    double latitude = 0, longitude = 0, altitude = 0;
    std::string imagePath;  // the file holding the encoded image

    SDKImageRequest Request() const;
    std::string ClassName() const override { return "JobCaptureAsync"; }
    std::string Endpoint() const override { return "capture"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    ResultParser Parser() const override;
};

class JobClearAsync : public JobAsync {
  public:
    bool anchor = false;

    std::string ClassName() const override { return "JobClearAsync"; }
    std::string Endpoint() const override { return "clear"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    ResultParser Parser() const override;
};

class JobConstructAsync : public JobAsync {
  public:
    std::string name;
    std::int32_t featureCount = 0;
    std::int32_t windowSize = 0;
    bool preservePoses = false;

    std::string ClassName() const override { return "JobConstructAsync"; }
    std::string Endpoint() const override { return "construct"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    ResultParser Parser() const override;
};

// The jobs that name one map by its service id.
class JobMapIdAsync : public JobAsync {
  public:
    std::int32_t id = 0;
    platform::files::Result<Body> BuildBody() const override;
};

class JobDeleteMapAsync : public JobMapIdAsync {
  public:
    std::string ClassName() const override { return "JobDeleteMapAsync"; }
    std::string Endpoint() const override { return "delete"; }

  protected:
    ResultParser Parser() const override;
};

class JobEcefAsync : public JobMapIdAsync {
  public:
    std::string ClassName() const override { return "JobEcefAsync"; }
    std::string Endpoint() const override { return "ecef"; }

  protected:
    std::string RawAnswerPrefix() const override { return "ECEF: "; }
    ResultParser Parser() const override;
};

class JobLoadMapAsync : public JobMapIdAsync {
  public:
    std::string ClassName() const override { return "JobLoadMapAsync"; }
    std::string Endpoint() const override { return "mapb64"; }

  protected:
    ResultParser Parser() const override;
};

class JobRestoreMapImagesAsync : public JobMapIdAsync {
  public:
    std::string ClassName() const override { return "JobRestoreMapImagesAsync"; }
    std::string Endpoint() const override { return "restore"; }

  protected:
    ResultParser Parser() const override;
};

class JobListJobsAsync : public JobAsync {
  public:
    double latitude = 0, longitude = 0, radius = 0;
    bool useGPS = false;

    std::string ClassName() const override { return "JobListJobsAsync"; }
    std::string Endpoint() const override { return useGPS ? "geolist" : "list"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    ResultParser Parser() const override;
};

class JobLocalizeServerAsync : public JobAsync {
  public:
    // Kept for the caller; they travel nowhere.
    engine::Vector3 position;
    engine::Quaternion rotation;
    std::array<float, 4> intrinsics{};
    std::int32_t param1 = 0;
    std::int32_t param2 = 12;
    float param3 = 0;
    float param4 = 2;
    double latitude = 0, longitude = 0, radius = 0;
    bool useGPS = false;
    std::vector<SDKMapId> mapIds;
    platform::files::Bytes image;  // the encoded image

    std::string ClassName() const override { return "JobLocalizeServerAsync"; }
    std::string Endpoint() const override { return useGPS ? "geolocalize" : "localize"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    ResultParser Parser() const override;
};

class JobStatusAsync : public JobAsync {
  public:
    std::string ClassName() const override { return "JobStatusAsync"; }
    std::string Endpoint() const override { return "status"; }
    platform::files::Result<Body> BuildBody() const override;

  protected:
    bool LogsBanner() const override { return false; }
    ResultParser Parser() const override;
};

}  // namespace veyla
