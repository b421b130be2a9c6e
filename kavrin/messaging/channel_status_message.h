#pragma once
// ChannelStatusMessage: the meeting server's channel status ("data" of an
// RPC answer with method 3) as the channel control handler reads it.
//
// Every member is optional: what is absent keeps the meeting's current value.
// The "user" list decides who is in the meeting, and every member the list
// leaves out is removed (the local user leaves), so it is read strictly: an
// entry that is not an object or has no readable id (missing, null, negative,
// "-0", -0.0, fractional, out of the unsigned 32-bit range, or any other
// kind) makes the whole status unreadable, and it is then ignored rather
// than read as a list in which someone is missing. An id may be a JSON
// number (5 or 5.0) or its decimal text ("5"), as elsewhere in the answers.
//
// Thread rule: plain values and a pure function; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavrin/core/json_fields.h"
#include "kavrin/core/meeting_types.h"
#include "kavrin/core/result.h"

namespace kavrin {

struct ChannelStatusMessage {
    std::optional<std::vector<User>> user;
    std::optional<int32_t> channelModel;
    std::optional<uint32_t> shareId;
    std::optional<uint32_t> masterId;
    std::optional<int32_t> videoEncode;
    std::optional<json::JsonText> resources;  // as it arrived, for the file list
    std::optional<std::string> whiteBoardId;

    // Fails with the reason (and the failing member's path) when the text is
    // not a readable channel status. Precondition: `dataText` is within the
    // RPC answer limits (it was cut from an answer read with them).
    static Result<ChannelStatusMessage> Read(std::string_view dataText);
};

}  // namespace kavrin
