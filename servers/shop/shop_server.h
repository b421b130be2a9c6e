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
// answers start with the public base address (ShopServerOptions::publicBase,
// by default "http://<host>:<port>/"); what a client writes in its Host
// header never changes them.
//
// Hostile clients: request bodies above maxBodyBytes are refused (413); a
// connection that sends nothing for readTimeout is dropped, and so is a
// reader that takes nothing for writeTimeout. A request must be in whole
// (head and body) within requestTimeout of its first byte, however steadily
// its bytes trickle in, or its connection is dropped; a source address may
// hold maxConnectionsPerSource connections at once, and one more is answered
// 503 and closed. Requests are served by a pool of `threads` workers, so a
// few slow clients cannot hold every worker for long.
//
// With `admin` on, POST admin/faults (ShopFaults::Apply) and GET
// admin/requests (the request log as JSON) are served too; they are meant
// for tests on loopback.
//
// Every request is logged as one line and kept in Requests() in the order
// the requests arrived (method, target, the first kLoggedBodyBytes of the
// body and the body's size, status); the last kMaxRecords are kept. Faults
// (ShopFaults) make it misbehave on purpose.
//
// Thread rule: Start and Stop from one owning thread; faults(), Requests()
// and the accessors from any thread. Requests are served on the HTTP
// library's worker threads. Ownership: owns its listening thread; the
// destructor stops it. A stopped server can be started again, on the same
// port when SetPort(port()) was called.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
struct Request;
}

namespace servers::shop {

struct ShopServerOptions {
    std::filesystem::path content;
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    bool admin = false;
    // The address clients reach the server at, "http://name:port/"; empty:
    // "http://<host>:<port>/" of the listening socket.
    std::string publicBase;
    std::size_t maxBodyBytes = std::size_t{256} << 10;
    std::chrono::milliseconds readTimeout{5000};
    std::chrono::milliseconds writeTimeout{5000};
    std::chrono::milliseconds requestTimeout{10000};
    int maxConnectionsPerSource = 16;  // 0: no limit
    int threads = 64;
};

struct RequestRecord {
    std::string method;
    std::string target;  // path and query, as sent
    std::string path;
    std::string body;  // the first kLoggedBodyBytes of the body
    std::size_t bodySize = 0;
    int status = 0;  // 0 until the answer is made
};

class ShopServer {
public:
    static constexpr std::size_t kLoggedBodyBytes = 4096;
    static constexpr std::size_t kMaxRecords = 10000;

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
    // Where download URLs in answers start: the public base address.
    std::string PublicBase() const;

    ShopFaults& faults() { return m_faults; }
    std::vector<RequestRecord> Requests() const;
    void ClearRequests();

    // The port the next Start binds (0: a free one).
    void SetPort(int port) { m_options.port = port; }

private:
    void Route(httplib::Server& server);
    // The request log: a slot is taken when a request's headers are in, and
    // filled when its answer is made (on the same worker thread).
    void RecordArrival(const httplib::Request& req);
    void RecordAnswer(const httplib::Request& req, int status);
    // Counts a connection of `address` open; false (and nothing counted)
    // when that source holds its most already.
    bool OpenConnection(const std::string& address);
    void CloseConnection(const std::string& address);

    class GuardedServer;
    friend class GuardedServer;

    ShopServerOptions m_options;
    LogSink m_log;
    ShopContent m_content;
    ShopFaults m_faults;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::deque<RequestRecord> m_requests;   // guarded by m_mutex
    std::uint64_t m_firstRecord = 0;        // guarded by m_mutex: sequence number of m_requests.front()
    std::map<std::string, int> m_openBySource;  // guarded by m_mutex: connections open per source address
};

}  // namespace servers::shop
