/*
 * Turns control objects and video pictures into length-prefixed byte frames and back. Both
 * encoders let Frame write the length and type, then fill the body from offset 5. On the way in,
 * MessageReader collects stream bytes and Next cuts out whole messages, whose bodies go to
 * ParseControl or ParseVideo. TextOf, FlagOf and UidOf then read single values, with a fallback
 * for a wrong type.
 */
#include "platform/rtc/relay_protocol.h"

#include <cstring>
#include "platform/files/bounded_json.h"

namespace platform::rtc::relay {
namespace {

// Shifting fixes the byte order whatever the host's own order is: 720 is written as 0, 0, 2, 208.
void PutU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutU64(uint8_t* p, uint64_t v) {
    PutU32(p, static_cast<uint32_t>(v >> 32));
    PutU32(p + 4, static_cast<uint32_t>(v));
}

uint32_t GetU32(const uint8_t* p) {
    // Each byte is widened to uint32_t before the shift; as a plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint64_t GetU64(const uint8_t* p) { return (static_cast<uint64_t>(GetU32(p)) << 32) | GetU32(p + 4); }

std::vector<uint8_t> Frame(MessageType type, size_t bodySize) {
    std::vector<uint8_t> frame(5 + bodySize);
    // The stated length counts the type byte but not itself: a 10-byte body gives a 15-byte frame
    // that states 11.
    PutU32(frame.data(), static_cast<uint32_t>(1 + bodySize));
    frame[4] = static_cast<uint8_t>(type);
    return frame;
}

}  // namespace

std::vector<uint8_t> EncodeControl(const nlohmann::json& message) {
    // The replace handler puts a substitute character where a string is not valid UTF-8; the
    // default handler would throw.
    const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::vector<uint8_t> frame = Frame(MessageType::Control, text.size());
    std::memcpy(frame.data() + 5, text.data(), text.size());
    return frame;
}

std::vector<uint8_t> EncodeVideo(const VideoHeader& h, std::span<const uint8_t> jpeg) {
    std::vector<uint8_t> frame = Frame(MessageType::Video, kVideoHeaderBytes + jpeg.size());
    uint8_t* p = frame.data() + 5;
    PutU32(p, h.uid);
    PutU32(p + 4, h.width);
    PutU32(p + 8, h.height);
    // The cast keeps the bits of a negative timestamp, and ParseVideo casts them back, so -5
    // survives the trip.
    PutU64(p + 12, static_cast<uint64_t>(h.timestamp));
    PutU64(p + 20, h.sequence);
    // An empty span may have a null data(), which memcpy must not be given even for 0 bytes.
    if (!jpeg.empty()) std::memcpy(p + kVideoHeaderBytes, jpeg.data(), jpeg.size());
    return frame;
}

// The uid is the first header field, right after the 4 length bytes and the type byte, so nothing
// else changes.
void StampVideoUid(std::vector<uint8_t>& frame, uint32_t uid) { PutU32(frame.data() + 5, uid); }

files::Result<nlohmann::json> ParseControl(std::span<const uint8_t> body) {
    // Control messages are small flat objects; the relay is outside input.
    auto read = files::ParseJson(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), {.maxBytes = 64 * 1024, .maxDepth = 8});
    if (!read) return files::Fail("control message is not JSON: " + read.error());
    nlohmann::json parsed = std::move(*read);
    if (!parsed.is_object()) return files::Fail("control message is not a JSON object");
    // contains comes first because operator[] on this non-const object would insert a missing key.
    if (!parsed.contains("type") || !parsed["type"].is_string()) return files::Fail("control message has no type");
    return parsed;
}

files::Result<VideoView> ParseVideo(std::span<const uint8_t> body) {
    // A body of exactly 28 bytes is a header without a picture and is refused too; 29 is the
    // shortest that passes.
    if (body.size() <= kVideoHeaderBytes) return files::Fail("video message too short");
    VideoView view;
    const uint8_t* p = body.data();
    view.header.uid = GetU32(p);
    view.header.width = GetU32(p + 4);
    view.header.height = GetU32(p + 8);
    view.header.timestamp = static_cast<int64_t>(GetU64(p + 12));
    view.header.sequence = GetU64(p + 20);
    if (view.header.width == 0 || view.header.height == 0 || view.header.width > 4096 ||
        view.header.height > 4096) {
        return files::Fail("video message states an impossible size");
    }
    // The picture is not copied: the view points into `body`, which must outlive it.
    view.jpeg = body.subspan(kVideoHeaderBytes);
    return view;
}

void MessageReader::Append(std::span<const uint8_t> bytes) {
    // Keep the buffer from growing without end: drop what was consumed once
    // it is most of the buffer.
    if (m_offset > 0 && m_offset * 2 >= m_buffer.size()) {
        // At this point the unread rest is no longer than what is dropped, so an erase moves at
        // most as many bytes as were consumed. With 1000 bytes buffered, an offset of 400 waits
        // and one of 500 erases.
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset));
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
}

files::Result<std::optional<Message>> MessageReader::Next() {
    const size_t available = m_buffer.size() - m_offset;
    if (available < 4) return std::optional<Message>();
    const uint32_t length = GetU32(m_buffer.data() + m_offset);
    // Checked before waiting for the body, so an oversized length fails at once and is not
    // buffered towards. The offset stays put, so a later call meets the same error.
    if (length == 0 || length > kMaxMessageBytes) {
        return files::Fail("message length " + std::to_string(length) + " out of range");
    }
    // Nothing is consumed until the message is whole; the next call reads the same length again.
    if (available < 4 + static_cast<size_t>(length)) return std::optional<Message>();
    const uint8_t type = m_buffer[m_offset + 4];
    if (type != static_cast<uint8_t>(MessageType::Control) && type != static_cast<uint8_t>(MessageType::Video)) {
        return files::Fail("unknown message type " + std::to_string(type));
    }
    Message message;
    message.type = static_cast<MessageType>(type);
    const auto begin = m_buffer.begin() + static_cast<std::ptrdiff_t>(m_offset + 5);
    // The length includes the type byte, hence the minus 1: a stated 8 gives a body of 7.
    message.body.assign(begin, begin + static_cast<std::ptrdiff_t>(length - 1));
    m_offset += 4 + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return std::optional<Message>(std::move(message));
}

std::string TextOf(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool FlagOf(const nlohmann::json& message, const char* key, bool fallback) {
    auto it = message.find(key);
    return it != message.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<uint32_t> UidOf(const nlohmann::json& message, const char* key) {
    auto it = message.find(key);
    if (it == message.end() || !it->is_number_integer()) return std::nullopt;
    // The JSON library keeps signed and unsigned integers apart: parsed text such as 42 is
    // unsigned, while a value built from a C++ int is signed. Both are range-checked before
    // narrowing, so 4294967296 is refused and does not turn into 0.
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<uint32_t>(v);
    }
    const auto v = it->get<int64_t>();
    if (v < 0 || v > 0xFFFFFFFFll) return std::nullopt;
    return static_cast<uint32_t>(v);
}

}  // namespace platform::rtc::relay
