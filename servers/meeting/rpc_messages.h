#pragma once
// The meeting's wire format as the server speaks it: topic names, the RPC
// envelope {"method": n, "data": v}, the request data of each method, the
// alive message and the answers.
//
// Reading is lenient where the clients are: numbers may come as JSON numbers
// or as decimal text, and any JSON layout is accepted. Writing uses JSON
// numbers, compact text and the members in their documented order.
//
// Thread rule: free functions and value types; no shared state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/bounded_json.h"
#include "platform/files/result.h"
#include "servers/meeting/room_state.h"

namespace servers::meeting {

// The "method" number of every request and answer.
enum class RpcMethod : std::uint32_t {
    None = 0,
    JoinChannel = 1,
    QuitChannel = 2,
    ChannelStatus = 3,
    ChannelModelChange = 4,
    ShareChange = 5,
    MasterChange = 6,
    VideoEncode = 7,
    KeepAlive = 8,
};

// The application id that names the topics unless configured otherwise.
inline constexpr std::string_view kDefaultAppId = "7f1c9e42b0a86d35e4c2a91f06b8d7e3";

// Bounds on what the server reads from the broker, checked on the raw text
// before anything is parsed. A request is a small envelope (a join with its
// nick name is about 120 bytes, a quit lists at most a room's members) and
// two levels deep; an alive message is one flat object of about 40 bytes.
inline constexpr platform::files::JsonLimits kRequestLimits{.maxBytes = 64 * 1024, .maxDepth = 8};
inline constexpr platform::files::JsonLimits kAliveLimits{.maxBytes = 4 * 1024, .maxDepth = 4};

// The topics of one application id.
class Topics {
public:
    explicit Topics(std::string appId);

    // Subscription filter covering every room's request topic.
    std::string RequestFilter() const { return m_requestPrefix + "+"; }
    std::string RequestTopic(std::string_view room) const { return m_requestPrefix + std::string(room); }
    std::string ResponseTopic(std::string_view room) const { return m_responsePrefix + std::string(room); }
    const std::string& AliveTopic() const { return m_aliveTopic; }
    // The room code of a request topic; none for any other topic.
    std::optional<std::string> RoomOfRequest(std::string_view topic) const;

private:
    std::string m_requestPrefix;
    std::string m_responsePrefix;
    std::string m_aliveTopic;
};

struct RpcRequest {
    std::uint32_t method = 0;  // as sent; may be outside RpcMethod
    nlohmann::json data;       // null when absent
};

struct ModeChange {
    int channelModel = 0;
    std::uint32_t shareId = 0;
};

struct AliveMessage {
    std::uint32_t id = 0;
    std::string roomCode;
};

// Both refuse a text over its limits (kRequestLimits, kAliveLimits).
platform::files::Result<RpcRequest> ParseRequest(std::string_view text);
platform::files::Result<AliveMessage> ParseAlive(std::string_view text);

// A short text of a value for log lines and errors (at most about 64 bytes).
std::string Describe(const nlohmann::json& value);

// Readers of one method's request data.
platform::files::Result<std::uint32_t> ReadId(const nlohmann::json& value);
platform::files::Result<int> ReadInt(const nlohmann::json& value);
platform::files::Result<JoinRequest> ReadJoin(const nlohmann::json& data);
platform::files::Result<std::vector<std::uint32_t>> ReadIdList(const nlohmann::json& data);
platform::files::Result<ModeChange> ReadModeChange(const nlohmann::json& data);

// Answers, as the text published on a room's response topic.
std::string JoinAnswer(std::uint32_t id, int joinNum);
// The member-limit refusal: "status" 1. The refused id rides along in "data"
// so that a client can tell whom the refusal is for.
std::string JoinRefusal(std::uint32_t id);
std::string QuitAnswer(const std::vector<std::uint32_t>& left);
// None: the room does not exist, which is told as an empty member list.
std::string StatusAnswer(const std::optional<ChannelStatus>& status);
std::string ModeAnswer(int channelModel, std::uint32_t shareId);
// Methods whose answer data is one number (sharer, host, encoder index).
std::string ValueAnswer(RpcMethod method, std::int64_t value);

}  // namespace servers::meeting
