#pragma once
// LocalizationService: the reference localization service, over HTTP, on a
// workspace folder (workspace.h).
//
// Every call is a POST to "/<endpoint>". JSON bodies are one object; the
// "capture", "localize" and "geolocalize" bodies are a JSON header, one zero
// byte, then a JPEG image. Every answer is a JSON object whose "error" is
// "none" on success and a short reason otherwise; a body that does not
// parse (not JSON, a member of the wrong type, no zero byte, an image that
// does not decode, values out of range) gets status 400 with the reason in
// "error". Members missing from a request take their zero value. "bank"
// selects the capture folder (0 … bankMax − 1); "token" is not checked.
//
//   capture      store one posed image        → "path"
//   clear        drop the bank's captures (with "anchor": the anchor
//                images too)
//   construct    build a map of the bank's captures in the background
//                → "id", "size"; the map shows in the job list as "pending",
//                "processing", then "done" or "failed"
//   delete       remove a map (not while it is being built)
//   ecef         → "ecef": the map's 13-double mapToEcef
//   list         → "count", "jobs": the bank's maps
//   geolist      the same, only maps within "radius" metres of
//                ("latitude", "longitude")
//   mapb64       → "sha256_al" (lower-case hex), "b64": the map file
//   localize     localize the image against "mapIds" → "success", "map",
//                "px" … "pz", "r00" … "r22"
//   geolocalize  the same against the maps within "radius" metres
//   restore      copy a map's images back into the bank's captures
//   status       → "imageCount", "bankMax", "imageMax", "eulaAccepted"
//
// Frames: capture poses arrive in the service frame of the mapping tool
// (z mirrored: position (x, y, −z), rotation F·R·F with F = diag(1, 1, −1))
// and are stored in the engine frame that maps and results use: a
// localization result is the camera's pose in the map, engine frame.
//
// Hostile bodies: a body longer than maxBodyBytes, or one without a
// Content-Length, is refused with 413 before it is read; the JSON header
// goes through the bounded parser (maxHeaderBytes, a shallow nesting); an
// image whose JPEG header states more than maxImagePixels pixels is refused
// with 400 before any pixel is decoded, so a small file cannot make the
// service allocate what it claims.
//
// Every request is logged as one line. Thread rule: Start and Stop from one
// owning thread; requests are served on the HTTP library's worker threads
// and construction runs on a thread of its own. Ownership: owns both; the
// destructor stops them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files/result.h"
#include "platform/poseplugin/localization_map.h"
#include "servers/localization/map_constructor.h"
#include "servers/localization/workspace.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace servers::localization {

struct ServiceOptions {
    std::filesystem::path workspace;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    int bankMax = 8;
    int imageMax = 10000;
    std::size_t maxBodyBytes = std::size_t{32} << 20;
    // The JSON header of a body (a map list of thousands fits).
    std::size_t maxHeaderBytes = std::size_t{1} << 20;
    // The largest image a capture or a localization may carry, in pixels.
    std::int64_t maxImagePixels = std::int64_t{4096} * 4096;
    // The shortest capture list a map is built from.
    std::size_t minImages = 2;
};

class LocalizationService {
  public:
    using LogSink = std::function<void(const std::string& line)>;

    // `log` defaults to stderr.
    explicit LocalizationService(ServiceOptions options, LogSink log = {});
    ~LocalizationService();
    LocalizationService(const LocalizationService&) = delete;
    LocalizationService& operator=(const LocalizationService&) = delete;

    // Opens the workspace, binds and starts serving; returns once
    // connections are accepted.
    platform::files::Status Start();
    void Stop();

    int port() const { return m_port; }
    // "http://<host>:<port>": the clients' localization server setting.
    std::string BaseUrl() const;

    Workspace& workspace() { return m_workspace; }

  private:
    void Route(httplib::Server& server);
    void Handle(const httplib::Request& req, httplib::Response& res);
    std::shared_ptr<const platform::poseplugin::LocalizationMap> LoadMap(std::int32_t id, std::string& error);

    ServiceOptions m_options;
    LogSink m_log;
    Workspace m_workspace;
    MapConstructor m_constructor;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_cacheMutex;
    std::map<std::int32_t, std::shared_ptr<const platform::poseplugin::LocalizationMap>> m_cache;  // guarded by m_cacheMutex
};

}  // namespace servers::localization
