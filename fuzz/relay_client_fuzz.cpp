// The relay engine's side of the relay protocol: a byte stream from the
// relay cut into frames, control messages read as the engine reads them and
// video messages taken apart and their pictures decoded.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/rtc/frame_decoder.h"
#include "platform/rtc/relay_protocol.h"

namespace relay = platform::rtc::relay;

namespace {

// Branches on the message's "type" text; a type not listed here is ignored.
void ReadControl(const relay::Message& message) {
    auto parsed = relay::ParseControl(message.body);
    if (!parsed) return;
    const nlohmann::json& m = *parsed;
    const std::string type = relay::TextOf(m, "type");
    if (type == "joined") {
        // The list is walked only if it is an array, and entries that are not objects are skipped
        // without giving up the rest.
        if (auto it = m.find("members"); it != m.end() && it->is_array()) {
            for (const auto& member : *it) {
                if (!member.is_object()) continue;
                if (relay::UidOf(member)) {
                    (void)relay::FlagOf(member, "audio");
                    (void)relay::FlagOf(member, "video");
                }
            }
        }
    } else if (type == "refused" || type == "kicked") {
        // The order of the tests matters: indexing a const JSON object with a missing key is
        // undefined, and get<int> throws on a value that is not a number.
        if (m.contains("code") && m["code"].is_number_integer()) (void)m["code"].get<int>();
        (void)relay::TextOf(m, "reason");
    } else if (type == "userJoined" || type == "state") {
        if (relay::UidOf(m)) {
            (void)relay::FlagOf(m, "audio");
            (void)relay::FlagOf(m, "video");
        }
    } else if (type == "userOffline") {
        if (relay::UidOf(m) && m.contains("reason") && m["reason"].is_number_integer()) (void)m["reason"].get<int>();
    } else if (type == "error") {
        (void)relay::TextOf(m, "message");
    }
}

void ReadVideo(const relay::Message& message) {
    auto view = relay::ParseVideo(message.body);
    if (!view) return;
    // A video message that parses must have a nonzero width and height and some picture bytes;
    // anything else aborts.
    if (view->header.width == 0 || view->header.height == 0 || view->jpeg.empty()) std::abort();
    // One decoder serves all messages and inputs of the process. Its result is ignored, since
    // picture bytes that do not decode are an expected input.
    static platform::rtc::FrameDecoder decoder;
    (void)decoder.Decode(view->jpeg.data(), view->jpeg.size(), platform::rtc::VideoPixelFormat::RGBA);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    relay::MessageReader reader;
    // The stream arrives in pieces of any size: the first byte sets the piece.
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64;
    // The first byte sets the piece size and also stays in the stream. A first byte of 200 gives 1
    // + 200 % 64 = 9, so 20 bytes arrive as 9, 9 and 2.
    std::span<const std::uint8_t> stream(data, size);
    while (true) {
        const std::size_t n = std::min(piece, stream.size());
        reader.Append(stream.first(n));
        stream = stream.subspan(n);
        bool broken = false;
        // One piece may complete several messages, so the reader is emptied before more bytes are
        // appended.
        while (true) {
            auto next = reader.Next();
            // Two levels of result: no outer value means the stream is broken, while an outer
            // value with nothing inside means the next message is not complete yet.
            if (!next) {
                broken = true;
                break;
            }
            if (!next->has_value()) break;
            // Refers into next, so the message is used up within this pass.
            const relay::Message& message = **next;
            if (message.type == relay::MessageType::Video) {
                ReadVideo(message);
            } else {
                ReadControl(message);
            }
        }
        // A broken stream drops its remaining bytes. Testing for the end only here gives an empty
        // input one pass too.
        if (broken || stream.empty()) break;
    }
    return 0;
}
