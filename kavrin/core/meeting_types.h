#pragma once
// The identity records of a meeting: who the local user is and which room this
// is, and the play model.

#include <cstdint>
#include <string>

#include "kavrin/core/json_fields.h"

namespace kavrin {

enum class PlayModel : int32_t { Demo = 0, Meeting = 1 };

// One member's identity; `id` is also the RTC uid. JSON member names are the
// field names.
struct User {
    uint32_t id = 0;
    int32_t joinNum = 0;
    std::string nickName;
    // 0 Android (and anything but iOS), 1 iOS; other client kinds send other
    // values.
    int32_t platform = 0;
    std::string tel;
    std::string token;

    KAVRIN_JSON_FIELDS(User, id, joinNum, nickName, platform, tel, token)
};

// The room: `code` names the RTC channel and ends every per-room MQTT topic.
struct Channel {
    std::string code;
    std::string token;           // RTC channel token
    std::string whiteBoradCode;  // from the channel status "whiteBoardId"
};

// Message records that carry their sender, so that a client can ignore the
// echoes of what it published itself.
class IMqttMessage {
public:
    virtual ~IMqttMessage() = default;
    virtual uint32_t senderId() const = 0;
};

}  // namespace kavrin
