// The meeting server's side of the RPC: request texts from any client of the
// broker, read and applied to the rooms as the server's request handler does
// (methods 1 to 8, the alive message), with every answer written.
//
// Input: one message a line, all for room "R1"; a line starting with "!" is
// an alive message (the rest of the line), any other a request.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "servers/meeting/room_state.h"
#include "servers/meeting/rpc_messages.h"

namespace meeting = servers::meeting;
using meeting::RpcMethod;

namespace {

// Looks at the first character only: an empty text or one starting with "[" aborts, while the rest
// of an object is not parsed.
void Answer(const std::string& text) {
    // Every answer is one JSON object.
    if (text.empty() || text.front() != '{') std::abort();
}

// Writes the room's status only after a real change, and only if there is a status to write.
void PushStatus(const meeting::Outcome& outcome) {
    if (outcome.changed && outcome.status) Answer(meeting::StatusAnswer(outcome.status));
}

// Plays one request against the rooms. A text that does not parse, a join that cannot be read and
// an unlisted method end without an answer; the other methods answer even when their data is
// unreadable.
void HandleRequest(meeting::RoomState& rooms, const std::string& room, std::string_view text) {
    auto request = meeting::ParseRequest(text);
    if (!request) return;
    const nlohmann::json& data = request->data;
    // Stands in for an outcome when the data cannot be read: it carries the room's status as it is
    // at the call, so an answer can still be built, and its false flag keeps PushStatus silent.
    auto unchanged = [&] { return meeting::Outcome{false, rooms.Status(room)}; };
    switch (static_cast<RpcMethod>(request->method)) {
        case RpcMethod::JoinChannel: {
            auto join = meeting::ReadJoin(data);
            if (!join) return;
            meeting::JoinOutcome joined = rooms.Join(room, *join);
            // A refused join gets only the refusal; no status follows.
            if (joined.result == meeting::JoinResult::Full) {
                Answer(meeting::JoinRefusal(join->id));
                return;
            }
            // After a successful join the status is written whether or not the outcome is marked
            // as changed, which is why PushStatus is not used here.
            Answer(meeting::JoinAnswer(join->id, joined.joinNum));
            Answer(meeting::StatusAnswer(joined.outcome.status));
            return;
        }
        case RpcMethod::QuitChannel: {
            auto ids = meeting::ReadIdList(data);
            // An unreadable id list leaves the room alone but is still answered, with an empty
            // list of those who left.
            if (!ids) {
                Answer(meeting::QuitAnswer({}));
                return;
            }
            meeting::QuitOutcome quit = rooms.Quit(room, *ids);
            Answer(meeting::QuitAnswer(quit.left));
            PushStatus(quit.outcome);
            return;
        }
        case RpcMethod::ChannelStatus:
            Answer(meeting::StatusAnswer(rooms.Status(room)));
            return;
        case RpcMethod::ChannelModelChange: {
            auto change = meeting::ReadModeChange(data);
            meeting::Outcome outcome =
                change ? rooms.SetMode(room, change->channelModel, change->shareId) : unchanged();
            // The status can be empty, so this check has to come before the fields are read
            // through it below.
            if (!outcome.status) return Answer(meeting::StatusAnswer(std::nullopt));
            Answer(meeting::ModeAnswer(outcome.status->channelModel, outcome.status->shareId));
            PushStatus(outcome);
            return;
        }
        case RpcMethod::ShareChange:
        case RpcMethod::MasterChange:
        // These three share a path because each reads a single value from the data and answers
        // with a single value from the resulting status.
        case RpcMethod::VideoEncode: {
            const auto method = static_cast<RpcMethod>(request->method);
            meeting::Outcome outcome;
            if (method == RpcMethod::VideoEncode) {
                auto index = meeting::ReadInt(data);
                outcome = index ? rooms.SetVideoEncode(room, *index) : unchanged();
            } else {
                auto id = meeting::ReadId(data);
                outcome = !id                                 ? unchanged()
                          : method == RpcMethod::ShareChange ? rooms.SetSharer(room, *id)
                                                             : rooms.SetHost(room, *id);
            }
            if (!outcome.status) return Answer(meeting::StatusAnswer(std::nullopt));
            // The server logs the request data as it came.
            (void)data.dump();
            // The value is taken from the status after the call, not from the request, so a
            // request that changed nothing is answered with the value still in force.
            const std::int64_t value = method == RpcMethod::VideoEncode ? outcome.status->videoEncode
                                       : method == RpcMethod::ShareChange ? outcome.status->shareId
                                                                          : outcome.status->masterId;
            Answer(meeting::ValueAnswer(method, value));
            PushStatus(outcome);
            return;
        }
        default:
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The limit of three lets a few join lines fill the room. The clock returns the same instant
    // at each call, so no time passes between messages and a run depends on its input alone.
    meeting::RoomState rooms(meeting::RoomSettings{.memberLimit = 3},
                             [] { return std::chrono::steady_clock::time_point{}; });
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string room = "R1";
    std::size_t start = 0;
    // With "<=" an empty input still gives one pass with an empty line. For "a\n" the passes start
    // at 0 and 2, the second being empty; start then becomes 3 and the loop ends.
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        // The empty test guards front(); an empty line goes on to HandleRequest as an empty
        // request text.
        if (!line.empty() && line.front() == '!') {
            // The room comes from the alive message itself, so it may name one that no request has
            // touched.
            if (auto alive = meeting::ParseAlive(line.substr(1))) (void)rooms.Alive(alive->roomCode, alive->id);
        } else {
            HandleRequest(rooms, room, line);
        }
        start = end + 1;
    }
    (void)rooms.ExpireSilent();
    return 0;
}
