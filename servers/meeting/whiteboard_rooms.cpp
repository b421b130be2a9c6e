/*
 * Serves shared whiteboards over HTTP: pages post strokes, undos and clears, and open event
 * streams carry the changes to the pages. A request first passes the gate in Routes, which checks
 * the id and whether its meeting is live; then a handler changes the room under m_mutex and hands
 * the event to Broadcast. Broadcast only fills the subscribers' queues, while the stream callbacks
 * set up in Events wake on m_changed and write to the network without the lock. Start binds the
 * port before its thread runs, and Stop has to wake the streams before it joins that thread.
 */
#include "servers/meeting/whiteboard_rooms.h"

#include <httplib.h>

#include <cmath>
#include <regex>

#include <nlohmann/json.hpp>

#include "platform/files/bounded_json.h"

namespace servers::meeting {
namespace {

using nlohmann::json;
using platform::files::Fail;

void Answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& reason) { Answer(res, status, {{"error", reason}}); }

// Allows only letters, digits, '-' and '_', so "wb1" passes and "../s" fails at its first dot. The
// cast matters because isalnum is undefined for a negative char, which a non-ASCII byte can be.
bool PlainId(const std::string& text, std::size_t maxLength) {
    if (text.empty() || text.size() > maxLength) return false;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

// Accepts only a non-negative JSON integer that fits 32 bits: 7 passes, while -1, 7.0, "7" and
// 4294967296 give nullopt. Reading 64 bits first lets the range check see a large value before the
// cast would wrap it.
std::optional<std::uint32_t> UserOf(const json& body) {
    if (!body.contains("user") || !body["user"].is_number_unsigned()) return std::nullopt;
    const auto user = body["user"].get<std::uint64_t>();
    if (user > 0xffffffffu) return std::nullopt;
    return static_cast<std::uint32_t>(user);
}

}  // namespace

WhiteboardRooms::WhiteboardRooms(WhiteboardSettings settings, LogSink log)
    : m_settings(std::move(settings)),
      m_log(log ? std::move(log) : LogSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); })),
      m_server(std::make_unique<httplib::Server>()) {
    // Every page of a room holds one worker while its stream is open.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    Routes();
}

WhiteboardRooms::~WhiteboardRooms() { Stop(); }

// Binding happens on the caller's thread, so a port in use is reported here and port() is already
// right when this returns. Only the accept loop moves to m_thread.
platform::files::Status WhiteboardRooms::Start() {
    m_server->set_payload_max_length(m_settings.maxBodyBytes);
    if (m_settings.port == 0) {
        m_port = m_server->bind_to_any_port(m_settings.host);
    } else {
        m_port = m_server->bind_to_port(m_settings.host, m_settings.port) ? m_settings.port : -1;
    }
    if (m_port <= 0) return Fail("cannot listen on " + m_settings.host + ":" + std::to_string(m_settings.port));
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    return platform::files::Ok();
}

void WhiteboardRooms::Stop() {
    {
        // The flag changes under the mutex so that a stream between testing its condition and
        // going to sleep can't miss the wake-up. Nothing resets it, so streams opened after a Stop
        // end at once.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (!m_thread.joinable()) return;
    // The streams are woken before this point because their workers would otherwise sleep out the
    // keep-alive interval, and the join would wait for them.
    m_server->stop();
    m_thread.join();
}

std::size_t WhiteboardRooms::StrokeCount(const std::string& id) const {
    std::lock_guard lock(m_mutex);
    // Uses find, since operator[] would create a room for an id that was merely asked about.
    auto room = m_rooms.find(id);
    return room == m_rooms.end() ? 0 : room->second.strokes.size();
}

void WhiteboardRooms::Routes() {
    // Runs on the worker threads, so the log sink must cope with concurrent calls.
    m_server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        m_log("whiteboard " + req.method + " " + req.path + " -> " + std::to_string(res.status));
    });
    m_server->set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    m_server->Options(R"(/whiteboard/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        res.status = 204;
    });
    // The gate in front of the four room routes: it answers 404 itself and returns nullopt, or
    // returns the checked id. isLive is called with m_mutex free, and an unset isLive refuses
    // every id.
    auto room = [this](const httplib::Request& req, httplib::Response& res) -> std::optional<std::string> {
        const std::string id = req.matches[1];
        if (!PlainId(id, 64) || !m_settings.isLive || !m_settings.isLive(id)) {
            Refuse(res, 404, "no meeting has this whiteboard");
            return std::nullopt;
        }
        bool known = false;
        {
            std::lock_guard lock(m_mutex);
            known = m_rooms.count(id) > 0;
        }
        // A room exists only once a handler has touched it, so the sweep runs for the first
        // request to an id and not for each stroke. It calls isLive unchecked, which holds because
        // the gate above has already tested it.
        if (!known) ForgetEndedRooms();
        return id;
    };
    m_server->Get(R"(/whiteboard/([^/]+)/events)", [this, room](const httplib::Request& req, httplib::Response& res) {
        if (auto id = room(req, res)) Events(*id, res);
    });
    m_server->Post(R"(/whiteboard/([^/]+)/strokes)", [this, room](const httplib::Request& req, httplib::Response& res) {
        if (auto id = room(req, res)) PostStroke(*id, req, res);
    });
    m_server->Post(R"(/whiteboard/([^/]+)/undo)", [this, room](const httplib::Request& req, httplib::Response& res) {
        if (auto id = room(req, res)) Undo(*id, req, res);
    });
    m_server->Post(R"(/whiteboard/([^/]+)/clear)", [this, room](const httplib::Request& req, httplib::Response& res) {
        if (auto id = room(req, res)) Clear(*id, res);
    });
}

// Works in three steps so that isLive runs without the lock: copy the ids, ask about each, then
// lock again and erase.
void WhiteboardRooms::ForgetEndedRooms() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_rooms) ids.push_back(entry.first);
    }
    std::vector<std::string> ended;
    for (const std::string& id : ids) {
        if (!m_settings.isLive(id)) ended.push_back(id);
    }
    if (ended.empty()) return;
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& id : ended) {
            auto room = m_rooms.find(id);
            // Another worker may have dropped the room while the lock was free.
            if (room == m_rooms.end()) continue;
            // The streams share ownership of their subscribers, so these outlive the erased room
            // and the flag is how a stream learns that it must end.
            for (const auto& subscriber : room->second.subscribers) subscriber->closed = true;
            m_rooms.erase(room);
        }
    }
    m_changed.notify_all();
    for (const std::string& id : ended) m_log("whiteboard room " + id + " dropped: its meeting has ended");
}

// Strokes, undos and clears share one counter: two strokes and an undo carry ids 1, 2 and 3. The
// data must stay on one line, as a line break would cut the event short; dump() without
// indentation ensures that. The notify wakes the streams of every room, and those with an empty
// queue go back to sleep.
void WhiteboardRooms::Broadcast(Room& room, const std::string& event, const std::string& data) {
    ++room.seq;
    const std::string text = "id: " + std::to_string(room.seq) + "\nevent: " + event + "\ndata: " + data + "\n\n";
    for (const auto& subscriber : room.subscribers) subscriber->queue.push_back(text);
    m_changed.notify_all();
}

void WhiteboardRooms::Events(const std::string& id, httplib::Response& res) {
    auto subscriber = std::make_shared<Subscriber>();
    {
        // History and subscription happen under one lock. A stroke posted meanwhile is therefore
        // either in the history or queued behind it, never lost or sent twice.
        std::lock_guard lock(m_mutex);
        Room& room = m_rooms[id];
        // A page that joins late starts from everything drawn so far.
        std::string strokes = "[";
        for (std::size_t i = 0; i < room.strokes.size(); ++i) {
            if (i) strokes += ",";
            strokes += room.strokes[i].second;
        }
        strokes += "]";
        subscriber->queue.push_back("id: " + std::to_string(room.seq) + "\nevent: history\ndata: {\"strokes\":" + strokes +
                                    "}\n\n");
        room.subscribers.insert(subscriber);
    }
    res.set_header("Cache-Control", "no-cache");
    const auto keepAlive = std::chrono::seconds(m_settings.keepAliveSeconds);
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, subscriber, keepAlive](std::size_t, httplib::DataSink& sink) {
            // Called again as long as it returns true. The queue is swapped out under the lock and
            // written after it is released, so a slow page doesn't hold up the other rooms.
            std::deque<std::string> out;
            {
                std::unique_lock lock(m_mutex);
                const bool ready = m_changed.wait_for(
                    lock, keepAlive, [&] { return m_stopping || subscriber->closed || !subscriber->queue.empty(); });
                // Closing wins over delivery: events still queued at that moment are not sent.
                if (m_stopping || subscriber->closed) return false;
                if (ready) out.swap(subscriber->queue);
            }
            // A line starting with a colon is a comment in an event stream, which pages ignore.
            // Writing it also shows whether the connection still works.
            if (out.empty()) out.push_back(": keep-alive\n\n");
            for (const std::string& text : out) {
                if (!sink.write(text.data(), text.size())) return false;
            }
            return true;
        },
        [this, id, subscriber](bool) {
            std::lock_guard lock(m_mutex);
            // The room may be gone by now, so it is looked up and not created. If a new room has
            // taken the id, erasing an unknown subscriber does nothing.
            auto room = m_rooms.find(id);
            if (room != m_rooms.end()) room->second.subscribers.erase(subscriber);
        });
}

// All field checks run before the lock is taken, so a refused body neither creates a room nor
// delays other requests.
void WhiteboardRooms::PostStroke(const std::string& id, const httplib::Request& req, httplib::Response& res) {
    auto body = platform::files::ParseJson(req.body, {.maxBytes = m_settings.maxBodyBytes, .maxDepth = 4});
    if (!body || !body->is_object()) return Refuse(res, 400, "a stroke is a JSON object");
    const json& in = *body;
    const auto user = UserOf(in);
    if (!user) return Refuse(res, 400, "\"user\" must be a user id");
    if (!in.contains("id") || !in["id"].is_string() || !PlainId(in["id"].get<std::string>(), 64)) {
        return Refuse(res, 400, "\"id\" must be a plain name");
    }
    static const std::regex kColor("^#[0-9a-fA-F]{6}$");
    if (!in.contains("color") || !in["color"].is_string() || !std::regex_match(in["color"].get<std::string>(), kColor)) {
        return Refuse(res, 400, "\"color\" must be #rrggbb");
    }
    // A missing or non-numeric width falls back to 4, but a number outside the range is refused,
    // not clamped.
    const double width = in.contains("width") && in["width"].is_number() ? in["width"].get<double>() : 4.0;
    if (!std::isfinite(width) || width <= 0 || width > 100) return Refuse(res, 400, "\"width\" out of range");
    if (!in.contains("points") || !in["points"].is_array() || in["points"].empty()) {
        return Refuse(res, 400, "\"points\" must be a list of [x, y]");
    }
    if (in["points"].size() > static_cast<std::size_t>(m_settings.maxPointsPerStroke)) {
        return Refuse(res, 413, "too many points");
    }
    // Points are rebuilt as pairs of doubles, so [0, 1] is stored as [0.0,1.0].
    json points = json::array();
    for (const json& p : in["points"]) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
            return Refuse(res, 400, "a point is [x, y]");
        }
        const double x = p[0].get<double>(), y = p[1].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y) || x < 0 || x > 1 || y < 0 || y > 1) {
            return Refuse(res, 400, "points lie in 0 … 1");
        }
        points.push_back({x, y});
    }
    const json stroke = {{"id", in["id"]}, {"user", *user}, {"color", in["color"]}, {"width", width}, {"points", points}};
    std::lock_guard lock(m_mutex);
    Room& room = m_rooms[id];
    if (room.strokes.size() >= static_cast<std::size_t>(m_settings.maxStrokesPerRoom)) {
        return Refuse(res, 413, "the whiteboard is full");
    }
    const std::string strokeId = in["id"].get<std::string>();
    for (const auto& [existing, text] : room.strokes) {
        // Makes a retry harmless: nothing is stored or broadcast twice. The answer carries the
        // room's current seq, so repeating s1 after s2 gives 2, not 1. Ids are compared across
        // members, and an undone or cleared id can be used again.
        if (existing == strokeId) return Answer(res, 200, {{"seq", room.seq}});  // a repeated post
    }
    const std::string text = stroke.dump();
    room.strokes.emplace_back(strokeId, text);
    Broadcast(room, "stroke", text);
    Answer(res, 200, {{"seq", room.seq}});
}

// Searches from the newest stroke back and parses each one, since the user is kept only inside the
// stored JSON text.
void WhiteboardRooms::Undo(const std::string& id, const httplib::Request& req, httplib::Response& res) {
    auto body = platform::files::ParseJson(req.body, {.maxBytes = 4096, .maxDepth = 2});
    if (!body || !body->is_object()) return Refuse(res, 400, "an undo is a JSON object");
    const auto user = UserOf(*body);
    if (!user) return Refuse(res, 400, "\"user\" must be a user id");
    std::lock_guard lock(m_mutex);
    Room& room = m_rooms[id];
    for (auto it = room.strokes.rbegin(); it != room.strokes.rend(); ++it) {
        const json stroke = json::parse(it->second);
        if (stroke["user"].get<std::uint32_t>() != *user) continue;
        // Copied because the erase destroys the string that the iterator refers to.
        const std::string strokeId = it->first;
        // base() points one element past a reverse iterator's own, hence the step: with s1, s2, s3
        // and it at s3, it.base() is end() and next(it).base() is s3.
        room.strokes.erase(std::next(it).base());
        Broadcast(room, "undo", json{{"id", strokeId}}.dump());
        return Answer(res, 200, {{"id", strokeId}});
    }
    // Having nothing to undo is a success with a null id, and no event goes out.
    Answer(res, 200, {{"id", nullptr}});
}

// Removes the strokes of all members. The seq keeps counting, so event ids never go backwards
// within a room.
void WhiteboardRooms::Clear(const std::string& id, httplib::Response& res) {
    std::lock_guard lock(m_mutex);
    Room& room = m_rooms[id];
    room.strokes.clear();
    Broadcast(room, "clear", "{}");
    Answer(res, 200, json::object());
}

}  // namespace servers::meeting

#include "servers/meeting/meeting_server.h"

namespace servers::meeting {

// The isLive callback keeps a reference to the server, so the server must outlive the returned
// rooms. It runs on the HTTP workers.
std::unique_ptr<WhiteboardRooms> StartWhiteboardRooms(MeetingServer& server, int port) {
    WhiteboardSettings settings;
    settings.port = port;
    settings.isLive = [&server](const std::string& id) {
        const nlohmann::json rooms = server.Rooms().SaveRooms();
        for (const auto& [code, room] : rooms.items()) {
            // The object test comes first because value() throws on any other JSON type.
            if (room.is_object() && room.value("whiteBoardId", "") == id) return true;
        }
        return false;
    };
    auto rooms = std::make_unique<WhiteboardRooms>(
        std::move(settings), [](const std::string& line) { std::fprintf(stderr, "meeting-server: %s\n", line.c_str()); });
    if (!rooms->Start()) return nullptr;
    std::fprintf(stderr, "meeting-server: whiteboard listening on 127.0.0.1:%d\n", rooms->port());
    return rooms;
}

}  // namespace servers::meeting
