#pragma once
// The RPC envelope of the channel control messages.
//
// Every request and answer between a member and the meeting server is the
// JSON object {"method": number, "data": value}, members in this order;
// answers to a join may add "status". Requests are written indented (one
// member per line, two-space indentation); answers are read in any layout.
//
// Thread rule: plain values; no shared state.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kavrin {

// The "method" number of every request and answer.
enum class RPCMethodCode : uint32_t {
    None = 0,
    JoinChannel = 1,
    QuitChannel = 2,
    ChannelStatus = 3,
    ChannelModelChange = 4,
    ShareChange = 5,
    MasterChange = 6,
    VideoEncode = 7,
    // Liveness goes over the alive topic; no request carries this number.
    KeepAlive = 8,
};

struct MqttMessageModel {
    uint32_t Method = 0;
    nlohmann::ordered_json Data;

    MqttMessageModel() = default;
    MqttMessageModel(RPCMethodCode method, nlohmann::ordered_json data)
        : Method(static_cast<uint32_t>(method)), Data(std::move(data)) {}

    // The indented request text. Text members that are not valid UTF-8 are
    // written with replacement characters rather than failing.
    std::string ToJson() const {
        nlohmann::ordered_json envelope;
        envelope["method"] = Method;
        envelope["data"] = Data;
        return envelope.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
};

}  // namespace kavrin
