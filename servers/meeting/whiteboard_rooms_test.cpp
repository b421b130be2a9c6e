// The whiteboard rooms over real HTTP: strokes reach every open stream, a
// late page gets the history, undo and clear, an ended meeting's room goes,
// and what is refused.

#include "servers/meeting/whiteboard_rooms.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace servers::meeting {
namespace {

using nlohmann::json;

// Reads a room's event stream on a thread of its own.
class Stream {
public:
    // The thread starts in the constructor body, not the initializer list, because it uses members
    // declared after m_thread. Its 20 s read timeout exceeds the default 15 s keep-alive, so an
    // idle stream stays open.
    Stream(int port, const std::string& id) : m_client("127.0.0.1", port) {
        m_thread = std::thread([this, id] {
            m_client.set_read_timeout(std::chrono::seconds(20));
            m_client.Get("/whiteboard/" + id + "/events", [&](const char* data, size_t size) {
                std::lock_guard lock(m_mutex);
                m_text.append(data, size);
                // Returning false cancels the request.
                return !m_stop.load();
            });
            m_ended = true;
        });
    }
    // Stopping the client unblocks a read that is waiting for data; the join must follow before
    // the members go away.
    ~Stream() {
        m_stop = true;
        m_client.stop();
        m_thread.join();
    }
    // The data of every event named `name` so far.
    std::vector<json> Events(const std::string& name) {
        std::lock_guard lock(m_mutex);
        std::vector<json> found;
        size_t at = 0;
        // For "undo" this finds "event: undo", a line break and "data: ", and the JSON parsed is
        // what follows up to the next line break. The search covers all text received, so repeated
        // calls return earlier events again.
        const std::string marker = "event: " + name + "\ndata: ";
        while ((at = m_text.find(marker, at)) != std::string::npos) {
            at += marker.size();
            found.push_back(json::parse(m_text.substr(at, m_text.find('\n', at) - at)));
        }
        return found;
    }
    // Waits until the server ends the stream (fails after 5 s).
    void WaitUntilEnded() {
        for (int i = 0; i < 500 && !m_ended.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(m_ended.load()) << "the stream is still open";
    }
    // Polls for about 4 s, because events arrive on the stream's thread some time after the post
    // has been answered. A timeout returns false and leaves the failure to the caller.
    bool WaitFor(const std::string& name, size_t count) {
        for (int i = 0; i < 400; ++i) {
            if (Events(name).size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    httplib::Client m_client;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_text;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ended{false};
};

// Runs a real server on a free port, with a set of ids standing for the live meetings. Tests end a
// meeting by removing its id.
class WhiteboardRoomsTest : public ::testing::Test {
protected:
    void SetUp() override {
        rooms = std::make_unique<WhiteboardRooms>(
            WhiteboardSettings{.port = 0,
                               .isLive = [this](const std::string& id) {
                                   // The server calls this on its worker threads while a test may
                                   // be changing the set.
                                   std::lock_guard lock(liveMutex);
                                   return live.count(id) > 0;
                               }},
            [this](const std::string& line) {
                std::lock_guard lock(liveMutex);
                log.push_back(line);
            });
        ASSERT_TRUE(rooms->Start());
        client = std::make_unique<httplib::Client>("127.0.0.1", rooms->port());
    }
    int Post(const std::string& path, const json& body) {
        auto res = client->Post(path, body.dump(), "text/plain");
        // -1 means that no answer came at all, which no HTTP status can be mistaken for.
        return res ? res->status : -1;
    }
    static json Stroke(const std::string& id, uint32_t user) {
        return {{"id", id}, {"user", user}, {"color", "#ff0000"}, {"width", 4}, {"points", {{0.1, 0.2}, {0.5, 0.5}}}};
    }
    void End(const std::string& id) {
        std::lock_guard lock(liveMutex);
        live.erase(id);
    }
    bool Logged(const std::string& line) {
        std::lock_guard lock(liveMutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::mutex liveMutex;
    std::set<std::string> live{"wb1", "wb2"};  // the whiteboards of live meetings
    std::vector<std::string> log;
    // Declared after the set, the log and their mutex, so it is destroyed before them and its
    // workers can't call into dead members.
    std::unique_ptr<WhiteboardRooms> rooms;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(WhiteboardRoomsTest, StrokesReachOpenStreamsAndLatePagesGetTheHistory) {
    auto early = std::make_unique<Stream>(rooms->port(), "wb1");
    // Waiting for the history proves that the page is subscribed, so the strokes below must arrive
    // as events of their own.
    ASSERT_TRUE(early->WaitFor("history", 1));
    EXPECT_TRUE(early->Events("history")[0]["strokes"].empty());

    EXPECT_EQ(Post("/whiteboard/wb1/strokes", Stroke("s1", 7)), 200);
    EXPECT_EQ(Post("/whiteboard/wb1/strokes", Stroke("s2", 8)), 200);
    EXPECT_EQ(Post("/whiteboard/wb1/strokes", Stroke("s3", 7)), 200);
    ASSERT_TRUE(early->WaitFor("stroke", 3));
    EXPECT_EQ(early->Events("stroke")[0]["id"], "s1");
    EXPECT_EQ(early->Events("stroke")[0]["points"], json::parse("[[0.1,0.2],[0.5,0.5]]"));

    // Undo takes the member's own last stroke only.
    EXPECT_EQ(Post("/whiteboard/wb1/undo", {{"user", 7}}), 200);
    ASSERT_TRUE(early->WaitFor("undo", 1));
    EXPECT_EQ(early->Events("undo")[0]["id"], "s3");

    Stream late(rooms->port(), "wb1");
    ASSERT_TRUE(late.WaitFor("history", 1));
    const json history = late.Events("history")[0]["strokes"];
    // With s3 undone, s1 and s2 remain, and the history must keep their drawing order.
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]["id"], "s1");
    EXPECT_EQ(history[1]["id"], "s2");

    EXPECT_EQ(Post("/whiteboard/wb1/clear", json::object()), 200);
    ASSERT_TRUE(late.WaitFor("clear", 1));
    ASSERT_TRUE(early->WaitFor("clear", 1));
    EXPECT_EQ(rooms->StrokeCount("wb1"), 0u);
    // This page leaves from its own side, while the late one is ended by the server, so both ways
    // of closing a stream are run.
    early.reset();
    rooms->Stop();  // ends the late page's open stream too
}

// Ending the meeting alone changes nothing in the server; the room stays until a request for a
// room not yet held starts the sweep.
TEST_F(WhiteboardRoomsTest, AnEndedMeetingsRoomGoesWithItsStrokesAndStreams) {
    Stream page(rooms->port(), "wb1");
    ASSERT_TRUE(page.WaitFor("history", 1));
    EXPECT_EQ(Post("/whiteboard/wb1/strokes", Stroke("s1", 7)), 200);
    ASSERT_TRUE(page.WaitFor("stroke", 1));
    End("wb1");
    // The next room opened drops it.
    EXPECT_EQ(Post("/whiteboard/wb2/strokes", Stroke("t1", 8)), 200);
    // No waiting is needed: the sweep runs before the wb2 post is answered, so the count and the
    // log line are already settled.
    EXPECT_EQ(rooms->StrokeCount("wb1"), 0u);
    EXPECT_EQ(rooms->StrokeCount("wb2"), 1u);
    EXPECT_TRUE(Logged("whiteboard room wb1 dropped: its meeting has ended"));
    // The liveness check refuses this before a handler runs, so the dropped room is not created
    // anew.
    EXPECT_EQ(Post("/whiteboard/wb1/strokes", Stroke("s2", 7)), 404);
    page.WaitUntilEnded();
}

TEST_F(WhiteboardRoomsTest, RefusesUnknownRoomsAndBadStrokes) {
    EXPECT_EQ(Post("/whiteboard/other/strokes", Stroke("s1", 7)), 404);
    EXPECT_EQ(Post("/whiteboard/..%2F/strokes", Stroke("s1", 7)), 404);
    json outside = Stroke("s1", 7);
    outside["points"] = {{0.5, 1.5}};
    json badColor = Stroke("s1", 7);
    badColor["color"] = "red;background:url(x)";
    json badId = Stroke("../s", 7);
    json noUser = Stroke("s1", 7);
    noUser.erase("user");
    // The bodies can share the id s1 because none of them is stored.
    for (const json& bad : {outside, badColor, badId, noUser}) {
        EXPECT_EQ(Post("/whiteboard/wb1/strokes", bad), 400) << bad.dump();
    }
    // Sent directly, since Post takes a json value and could not produce broken text.
    auto res = client->Post("/whiteboard/wb1/strokes", "{not json", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    json many = Stroke("s1", 7);
    many["points"] = json::array();
    // 5000 points exceed the default 4096 but make only about 50 KB of text, so the 413 comes from
    // the point limit and not the body limit.
    for (int i = 0; i < 5000; ++i) many["points"].push_back({0.5, 0.5});
    EXPECT_EQ(Post("/whiteboard/wb1/strokes", many), 413);
    EXPECT_EQ(rooms->StrokeCount("wb1"), 0u);
    // Checked on the 400 answer above: a page needs the header on errors too in order to read the
    // reason.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "*");
}

}  // namespace
}  // namespace servers::meeting
