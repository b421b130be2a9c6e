#pragma once
// The device control records: orders that the host of a meeting sends
// straight to other members' clients, on their own per-room topics.
//
//   AudioControlMessage           audio topic: mute or unmute the listed members
//   CameraControlMessage          camera topic: invite one member to share
//   CameraControlCallbackMessage  camera callback topic: another client kind's
//                                 answer to an invitation (read, not acted on)
//
// JSON member names are the field names, written in this order and read
// without regard to case, e.g. {"SenderId":7,"AudioEnable":false,"Users":[42]}.
//
// Thread rule: plain values; no shared state.

#include <cstdint>
#include <vector>

#include "kavrin/core/json_fields.h"
#include "kavrin/core/meeting_types.h"

namespace kavrin {

struct AudioControlMessage : IMqttMessage {
    uint32_t SenderId = 0;
    bool AudioEnable = false;  // the new microphone state
    std::vector<uint32_t> Users;

    uint32_t senderId() const override { return SenderId; }
    KAVRIN_JSON_FIELDS(AudioControlMessage, SenderId, AudioEnable, Users)
};

struct CameraControlMessage : IMqttMessage {
    uint32_t SenderId = 0;
    uint32_t User = 0;  // the invited member

    uint32_t senderId() const override { return SenderId; }
    KAVRIN_JSON_FIELDS(CameraControlMessage, SenderId, User)
};

struct CameraControlCallbackMessage : IMqttMessage {
    uint32_t SenderId = 0;
    uint32_t User = 0;
    int32_t Callback = 0;  // the answer; this client gives it no meaning

    uint32_t senderId() const override { return SenderId; }
    KAVRIN_JSON_FIELDS(CameraControlCallbackMessage, SenderId, User, Callback)
};

}  // namespace kavrin
