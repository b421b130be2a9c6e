#pragma once
// ShopServer: the reference shop server, over HTTP, from a content folder
// (shop_content.h).
//
// API, under the base URL "http://<host>:<port>/api/"; every answer is the
// envelope {"resultCode", "resultDesc", "data"} (200 "success"; 400 for bad
// parameters or an unknown shop; 500 when the content folder cannot be
// read):
//
//   GET  sdkApi/sdkForApp/v2/getShopNames/{lon}/{lat}
//        data {"shopNames": [...], "isLimits": [...]}: every shop, 1 when the
//        position lies within its radius, else 0
//   POST sdkApi/sdkForApp/v2/getScene                  body {"longitude","latitude","shopName"}
//        data: the shop's scene (prefab, latitude, shopName, mapId, longitude,
//        distance, isLimit, url, md5, waypointList, shopIconUrl, signature);
//        url and md5 are the map's download URL and SHA-256 when the map exists
//   POST sdkApi/sdkForApp/v2/queryResourceName         ?shopName=X, body {"shopName": ...}
//        data {"id", "resourceNameList"}: the shop's content names (every
//        package's without a shop). The shop comes from the query, else
//        from the body, whose "shopName" may itself be the JSON text
//        {"shopName":"X"}
//   POST sdkApi/sdkForApp/getResource                  body {"names": ["chair.zip", ...]}
//        data: the records of the named packages that exist, in the order
//        asked: {"path","signature","name","type","url","size"}
//   POST sdkApi/sdkForApp/getModelResourceByRegion     body {"longitude","latitude","shopName"}
//        data: the records of the shop's packages (every package without a shop)
//
// Downloads: GET files/packages/<name> and files/maps/<id>. Download URLs in
// answers are built from the request's Host header, so they work through
// whatever address the client used.
//
// With `admin` on, POST admin/faults (ShopFaults::Apply) and GET
// admin/requests (the request log as JSON) are served too; they are meant
// for tests on loopback.
//
// Every request is logged as one line and kept in Requests() (method,
// target, body, status). Faults (ShopFaults) make it misbehave on purpose.
//
// Thread rule: Start and Stop from one owning thread; faults(), Requests()
// and the accessors from any thread. Requests are served on the HTTP
// library's worker threads. Ownership: owns its listening thread; the
// destructor stops it. A stopped server can be started again, on the same
// port when SetPort(port()) was called.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/result.h"
#include "servers/shop/shop_content.h"
#include "servers/shop/shop_faults.h"

namespace httplib {
class Server;
}

namespace servers::shop {

struct ShopServerOptions {
    std::filesystem::path content;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    bool admin = false;
};

struct RequestRecord {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;
    std::string body;
    int status = 0;
};

class ShopServer {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // `log` defaults to stderr.
    explicit ShopServer(ShopServerOptions options, LogSink log = {});
    ~ShopServer();
    ShopServer(const ShopServer&) = delete;
    ShopServer& operator=(const ShopServer&) = delete;

    // Binds and starts serving; returns once connections are accepted.
    platform::files::Status Start();
    // Stops serving; downloads in flight are dropped.
    void Stop();
    bool running() const { return m_thread.joinable(); }

    int port() const { return m_port; }
    // "http://<host>:<port>/api/"
    std::string BaseUrl() const;
    std::string Url(const std::string& path) const;

    ShopFaults& faults() { return m_faults; }
    std::vector<RequestRecord> Requests() const;
    void ClearRequests();

    // The port the next Start binds (0: a free one).
    void SetPort(int port) { m_options.port = port; }

private:
    void Route(httplib::Server& server);

    ShopServerOptions m_options;
    LogSink m_log;
    ShopContent m_content;
    ShopFaults m_faults;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<RequestRecord> m_requests;  // guarded by m_mutex
};

}  // namespace servers::shop
