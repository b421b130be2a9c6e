#pragma once
// WhiteboardRooms: the whiteboard pages' sync server beside the meeting
// server. A room is keyed by the whiteboard id that the meeting's channel
// status carries ("whiteBoardId"); only ids of live meetings are served.
//
//   GET  /whiteboard/<id>/events      server-sent events of the room: first
//                                     "history" with every stroke drawn so far
//                                     ({"strokes": [...]}), then "stroke",
//                                     "undo" ({"id"}) and "clear" ({}) as they
//                                     happen; a comment line every 15 s keeps
//                                     the connection open
//   POST /whiteboard/<id>/strokes     a stroke {"id", "user", "color", "width",
//                                     "points": [[x, y], ...]} (x, y in 0 … 1
//                                     of the page) -> {"seq": n}
//   POST /whiteboard/<id>/undo        {"user"}: removes that member's last stroke
//   POST /whiteboard/<id>/clear       removes every stroke
//
// Bodies are JSON (sent as text/plain by the pages, so that no preflight is
// needed); they are checked field by field and strokes are stored as rebuilt
// from their checked fields, never as sent. Limits: 256 KiB per body, 4096
// points per stroke, 20000 strokes per room. Answers carry
// "Access-Control-Allow-Origin: *": the pages are local files. Errors are
// {"error": reason} with 400, 404 (no such meeting), 413 (over a limit).
//
// A room is dropped, with its strokes, and its open streams ended, once its
// meeting has ended: the ended rooms go when a room is next opened, so the
// rooms held are those of live meetings and of meetings ended since then.
//
// Logging: one line per request (method, path, status).
//
// Thread rule: Start, Stop and the destructor from one owning thread; the
// handlers run on the HTTP server's worker threads, the rooms under a mutex.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/result.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace servers::meeting {

struct WhiteboardSettings {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: a free port
    // Whether `id` is the whiteboard id of a meeting that exists now.
    std::function<bool(const std::string& id)> isLive;
    int maxStrokesPerRoom = 20000;
    int maxPointsPerStroke = 4096;
    std::size_t maxBodyBytes = 256 * 1024;
    int keepAliveSeconds = 15;
};

class WhiteboardRooms {
public:
    using LogSink = std::function<void(const std::string& line)>;

    explicit WhiteboardRooms(WhiteboardSettings settings, LogSink log = {});
    ~WhiteboardRooms();
    WhiteboardRooms(const WhiteboardRooms&) = delete;
    WhiteboardRooms& operator=(const WhiteboardRooms&) = delete;

    platform::files::Status Start();
    // Ends every event stream and the server; idempotent.
    void Stop();
    int port() const { return m_port; }

    // The strokes a room holds now (tests).
    std::size_t StrokeCount(const std::string& id) const;

private:
    struct Subscriber {
        std::deque<std::string> queue;  // formatted events, guarded by m_mutex
        bool closed = false;            // the room is gone; guarded by m_mutex
    };
    struct Room {
        std::vector<std::pair<std::string, std::string>> strokes;  // stroke id, JSON text
        std::set<std::shared_ptr<Subscriber>> subscribers;
        std::uint64_t seq = 0;
    };

    void Routes();
    void Events(const std::string& id, httplib::Response& res);
    void PostStroke(const std::string& id, const httplib::Request& req, httplib::Response& res);
    void Undo(const std::string& id, const httplib::Request& req, httplib::Response& res);
    void Clear(const std::string& id, httplib::Response& res);
    // Drops the rooms whose meeting has ended (m_mutex not held: isLive asks
    // the meeting server).
    void ForgetEndedRooms();
    // Precondition: m_mutex held.
    void Broadcast(Room& room, const std::string& event, const std::string& data);

    const WhiteboardSettings m_settings;
    const LogSink m_log;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Room> m_rooms;  // guarded by m_mutex
    bool m_stopping = false;              // guarded by m_mutex
};

}  // namespace servers::meeting

namespace servers::meeting {

class MeetingServer;

// Starts the whiteboard rooms of `server`'s meetings on `port` (0: a free
// one), logging to stderr as "meeting-server: whiteboard listening on
// 127.0.0.1:<port>". Null when it cannot listen.
std::unique_ptr<WhiteboardRooms> StartWhiteboardRooms(MeetingServer& server, int port);

}  // namespace servers::meeting
