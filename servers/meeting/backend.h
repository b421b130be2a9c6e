#pragma once
// Backend: the collaboration backend's HTTP side of the meeting server, on
// the same rooms as its MQTT side.
//
//   POST /new/token        form "username", "password", "clientId",
//                          "clientSecret" -> {"status":20000,"message":..,
//                          "data":{"id":..,"token":..}}
//   POST /new/user/upload  multipart: file part "files", fields "clientId",
//                          "clientSecret", "roomCode"; "Authorization:
//                          Bearer <token>" -> {"status":20000,"data":
//                          {"fileName","uploader","nickName","url"}}; the
//                          file is stored under the room's folder and listed
//                          in the room, which pushes a fresh channel status
//   GET  /new/files/<room>/<name>  the stored file, with the token and the
//                          client credentials (form fields or headers of the
//                          same names)
//
// Every call must carry a known client id with its secret, and every call but
// the login a token this backend issued; otherwise 401. A room's files go only
// to tokens of that room's current members, and only a member uploads into a
// room (403 otherwise). Names from requests (room codes, file names) are
// reduced to plain names inside the storage folder; anything else is refused
// (400) and nothing outside the folder is ever read or written. A stored file
// takes a free name ("a.jpg", "a(1).jpg", ...), so nothing is overwritten.
// Failed answers are {"status": <HTTP status * 100>, "message": ...}.
//
// Logging: one line per request (method, path, status); no secret, password
// or token is ever logged.
//
// Thread rule: Start, Stop and the destructor from one owning thread; the
// handlers run on the HTTP server's worker threads (tokens under a mutex).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files/result.h"
#include "servers/meeting/room_state.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace servers::meeting {

struct BackendUser {
    std::string username;
    std::string password;
    std::uint32_t id = 0;
    std::string nickName;
    // A token issued in advance (for clients started with one); empty: none.
    std::string token;
};

struct BackendClient {
    std::string clientId;
    std::string clientSecret;
};

// The users and client credentials file:
//   {"clients": [{"clientId": .., "clientSecret": ..}],
//    "users": [{"username": .., "password": .., "id": .., "nickName": ..,
//               "token": .. (optional, issued in advance, at least 16 characters)}]}
struct BackendAccounts {
    std::vector<BackendClient> clients;
    std::vector<BackendUser> users;
};
platform::files::Result<BackendAccounts> ParseBackendAccounts(std::string_view text);
platform::files::Result<BackendAccounts> LoadBackendAccounts(const std::string& path);

struct BackendSettings {
    std::string host = "127.0.0.1";
    int port = 6009;  // 0 picks a free port
    BackendAccounts accounts;
    std::filesystem::path storage;
    std::size_t maxUploadBytes = 64 * 1024 * 1024;
};

// What the backend needs of the rooms.
struct BackendRooms {
    std::function<std::optional<ChannelStatus>(const std::string& room)> status;
    // Lists the file and pushes the fresh channel status.
    std::function<bool(const std::string& room, const ShareResource& resource)> addResource;
};

class Backend {
public:
    using LogSink = std::function<void(const std::string& line)>;

    Backend(BackendSettings settings, BackendRooms rooms, LogSink log);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    // Binds and starts serving; fails when the port cannot be bound or the
    // storage folder cannot be made.
    platform::files::Status Start();
    void Stop();
    int port() const { return m_port; }

private:
    struct Caller {
        std::uint32_t id = 0;
        std::string nickName;
    };
    void Routes();
    bool ClientKnown(const httplib::Request& req) const;
    std::optional<Caller> Authorized(const httplib::Request& req) const;
    bool IsMember(const std::string& room, std::uint32_t id) const;
    void Login(const httplib::Request& req, httplib::Response& res);
    void Upload(const httplib::Request& req, httplib::Response& res);
    void Serve(const httplib::Request& req, httplib::Response& res);
    std::string NewToken();

    const BackendSettings m_settings;
    const BackendRooms m_rooms;
    const LogSink m_log;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::map<std::string, Caller> m_tokens;  // guarded by m_mutex
    std::mutex m_storageMutex;               // one upload picks a free name at a time
    std::random_device m_seed;
};

}  // namespace servers::meeting
