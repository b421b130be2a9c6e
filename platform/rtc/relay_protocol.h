#pragma once
// The wire protocol between the relay engine and the RTC relay
// (servers/rtc-relay): one TCP connection per client, carrying framed
// messages both ways.
//
// Frame: a 4-byte big-endian length N (1 … kMaxMessageBytes), then N bytes:
// a type byte and the body.
//   type 1, control: the body is one JSON object (UTF-8) with a "type" key.
//   type 2, video:   the body is a 28-byte header (big-endian: uid u32,
//                    width u32, height u32, timestamp i64, sequence u64)
//                    followed by one JPEG picture, rows top-down. The relay
//                    stamps the sender's uid over whatever the client wrote.
//
// Control messages, client to relay:
//   {"type":"join","appId":s,"channel":s,"uid":n,"token":s,
//    "audio":b,"video":b,"receiveVideo":b}
//       enter a channel; the flags say whether this client sends audio,
//       sends video and wants the others' video.
//   {"type":"state","audio":b,"video":b,"receiveVideo":b}   the flags changed
//   {"type":"leave"}                                        leave the channel
// Relay to client:
//   {"type":"joined","channel":s,"uid":n,"members":[{"uid":n,"audio":b,"video":b}...]}
//       the join was accepted; the members already there (not the client)
//   {"type":"refused","code":n,"reason":s}   the join was refused (ErrorCode)
//   {"type":"kicked","code":n,"reason":s}    the client lost its place
//   {"type":"userJoined","uid":n,"audio":b,"video":b}
//   {"type":"userOffline","uid":n,"reason":n}   UserOfflineReason
//   {"type":"state","uid":n,"audio":b,"video":b}
//   {"type":"error","message":s}              a message that could not be used
//
// Thread rule: plain values and free functions; a MessageReader belongs to
// one thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace platform::rtc::relay {

// Large enough for a 4096 × 4096 JPEG at high quality.
inline constexpr uint32_t kMaxMessageBytes = 16u << 20;
inline constexpr size_t kVideoHeaderBytes = 28;

enum class MessageType : uint8_t { Control = 1, Video = 2 };

struct Message {
    MessageType type = MessageType::Control;
    std::vector<uint8_t> body;
};

struct VideoHeader {
    uint32_t uid = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int64_t timestamp = 0;
    uint64_t sequence = 0;
};

// A whole frame (length, type, body) for a control message.
std::vector<uint8_t> EncodeControl(const nlohmann::json& message);
// A whole frame for a video message.
std::vector<uint8_t> EncodeVideo(const VideoHeader& header, std::span<const uint8_t> jpeg);
// Rewrites the uid of a whole video frame made by EncodeVideo (or read from
// the wire and checked by ParseVideo). Precondition: it is one.
void StampVideoUid(std::vector<uint8_t>& frame, uint32_t uid);

// The JSON object of a control body; fails for anything else.
files::Result<nlohmann::json> ParseControl(std::span<const uint8_t> body);
struct VideoView {
    VideoHeader header;
    std::span<const uint8_t> jpeg;
};
// A video body's header and picture; fails when it is too short, empty or
// states a size of 0 or above 4096.
files::Result<VideoView> ParseVideo(std::span<const uint8_t> body);

// Cuts framed messages out of a byte stream.
class MessageReader {
public:
    void Append(std::span<const uint8_t> bytes);
    // The next whole message, nothing when more bytes are needed, or an error
    // for a length of 0 or above kMaxMessageBytes or an unknown type (the
    // stream cannot be trusted after that).
    files::Result<std::optional<Message>> Next();
    size_t buffered() const { return m_buffer.size() - m_offset; }

private:
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
};

// Reading values of a control message: a missing or mistyped key gives the
// fallback.
std::string TextOf(const nlohmann::json& message, const char* key);
bool FlagOf(const nlohmann::json& message, const char* key, bool fallback = false);
// An unsigned 32-bit number, or nothing.
std::optional<uint32_t> UidOf(const nlohmann::json& message, const char* key = "uid");

}  // namespace platform::rtc::relay
