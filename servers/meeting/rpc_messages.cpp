/*
 * Turns broker text into checked values and results back into answer text. ParseRequest and
 * ParseAlive parse the whole text first; a request's data then goes on, still as JSON, to the
 * reader that fits its method, such as ReadJoin or ReadModeChange. Numbers go through ReadId or
 * ReadInt, and bad input comes back as a failed Result. Answers take the other way: a builder
 * fills an ordered tree, wraps it with Envelope and prints it through Text.
 */
#include "servers/meeting/rpc_messages.h"

#include <charconv>
#include <limits>

namespace servers::meeting {

using platform::files::Fail;
using platform::files::Result;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

namespace {

// Decimal text of an integer, as some clients send numbers.
template <typename T>
Result<T> ParseDecimal(const std::string& text) {
    // from_chars skips no leading blank and takes a minus sign only for a signed T, so "-1" reads
    // as an int but not as an id.
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars stops quietly at the first character that is no digit: "4x" gives 4 with ptr on
    // the x. Comparing ptr with end is what refuses such text.
    if (text.empty() || ec != std::errc() || ptr != end) return Fail(Describe(Json(text)) + " is not a number in range");
    return value;
}

constexpr std::size_t kDescribeLimit = 64;

// Treats a null member like a missing one, so callers test one pointer. It points into `object`
// and holds only while that tree lives unchanged.
const Json* Member(const Json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Text from outside (nick names, file names) is valid UTF-8 when it was read
// from JSON, but an HTTP side may hand in anything: never throw while writing.
std::string Text(const OrderedJson& value) {
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// An ordered tree prints members in the order they were added. The join answers rely on this:
// "status", added after the call, comes last.
OrderedJson Envelope(RpcMethod method, OrderedJson data) {
    OrderedJson answer;
    answer["method"] = static_cast<std::uint32_t>(method);
    answer["data"] = std::move(data);
    return answer;
}

}  // namespace

std::string Describe(const Json& value) {
    // The value came through a bounded parse, so dumping it cannot recurse
    // deeply; only its length needs cutting for a log line.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() <= kDescribeLimit) return text;
    // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back, so no character is split: one that fills bytes 63 to 65 moves the cut to 63 and is
    // left out whole.
    std::size_t cut = kDescribeLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

Topics::Topics(std::string appId)
    : m_requestPrefix("kavrin/" + appId + "/rpc/request/"),
      m_responsePrefix("kavrin/" + appId + "/rpc/response/"),
      m_aliveTopic("kavrin/" + appId + "/rpc/alive") {}

// A room code is exactly one topic level. For app1, ".../request/A1" gives A1, while an empty rest
// or "A1/x" gives none.
std::optional<std::string> Topics::RoomOfRequest(std::string_view topic) const {
    if (!topic.starts_with(m_requestPrefix)) return std::nullopt;
    std::string_view room = topic.substr(m_requestPrefix.size());
    if (room.empty() || room.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(room);
}

// The parser stores a whole number without a minus sign as unsigned, so negatives and fractions
// fall through to the last refusal. The range check must come before the cast, which would turn
// 4294967296 into 0.
Result<std::uint32_t> ReadId(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max()) return Fail(Describe(value) + " is out of range");
        return static_cast<std::uint32_t>(number);
    }
    if (value.is_string()) return ParseDecimal<std::uint32_t>(value.get<std::string>());
    return Fail(Describe(value) + " is not an id");
}

Result<int> ReadInt(const Json& value) {
    // Unsigned values must be handled first, because is_number_integer is true for them too. Read
    // as a signed 64-bit number, 18446744073709551615 would become -1 and pass the range check
    // below.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return Fail(Describe(value) + " is out of range");
        }
        return static_cast<int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
            return Fail(Describe(value) + " is out of range");
        }
        return static_cast<int>(number);
    }
    if (value.is_string()) return ParseDecimal<int>(value.get<std::string>());
    return Fail(Describe(value) + " is not an integer");
}

Result<RpcRequest> ParseRequest(std::string_view text) {
    Result<Json> parsed = platform::files::ParseJson<Json>(text, kRequestLimits);
    if (!parsed) return Fail(parsed.error());
    if (!parsed->is_object()) return Fail("not a JSON object");
    const Json* method = Member(*parsed, "method");
    if (method == nullptr) return Fail("no \"method\"");
    // The method may be text such as "3", and a number outside RpcMethod still passes; sorting
    // that out is left to the caller.
    Result<std::uint32_t> number = ReadId(*method);
    if (!number) return Fail("\"method\": " + number.error());
    RpcRequest request;
    request.method = *number;
    // Moved, not copied: the request owns the one tree that was parsed.
    if (auto data = parsed->find("data"); data != parsed->end() && !data->is_null()) {
        request.data = std::move(*data);
    }
    return request;
}

Result<AliveMessage> ParseAlive(std::string_view text) {
    Result<Json> parsed = platform::files::ParseJson<Json>(text, kAliveLimits);
    if (!parsed) return Fail(parsed.error());
    if (!parsed->is_object()) return Fail("not a JSON object");
    const Json* id = Member(*parsed, "id");
    const Json* room = Member(*parsed, "roomCode");
    if (id == nullptr || room == nullptr) return Fail("needs \"id\" and \"roomCode\"");
    Result<std::uint32_t> number = ReadId(*id);
    if (!number) return Fail("\"id\": " + number.error());
    if (!room->is_string() || room->get<std::string>().empty()) return Fail("\"roomCode\" is not a room code");
    return AliveMessage{*number, room->get<std::string>()};
}

// Only "id" is required. A missing or null optional member leaves the JoinRequest default in
// place, while one of the wrong type refuses the whole join.
Result<JoinRequest> ReadJoin(const Json& data) {
    if (!data.is_object()) return Fail("join data is not an object");
    JoinRequest request;
    const Json* id = Member(data, "id");
    if (id == nullptr) return Fail("join data has no \"id\"");
    Result<std::uint32_t> number = ReadId(*id);
    if (!number) return Fail("\"id\": " + number.error());
    request.id = *number;
    if (const Json* nick = Member(data, "nickName")) {
        if (!nick->is_string()) return Fail("\"nickName\" is not text");
        request.nickName = nick->get<std::string>();
    }
    if (const Json* platform = Member(data, "platform")) {
        Result<int> code = ReadInt(*platform);
        if (!code) return Fail("\"platform\": " + code.error());
        request.platform = *code;
    }
    if (const Json* master = Member(data, "isMaster")) {
        // The flag may be a JSON boolean or exactly the text "true" or "false"; the number 1 is
        // refused.
        if (master->is_boolean()) {
            request.isMaster = master->get<bool>();
        } else if (master->is_string() && (*master == "true" || *master == "false")) {
            request.isMaster = *master == "true";
        } else {
            return Fail("\"isMaster\" is not a flag");
        }
    }
    return request;
}

// All or nothing: one bad item refuses the list, so [42,"x"] yields no ids. An empty array is a
// valid empty list; order and duplicates are kept.
Result<std::vector<std::uint32_t>> ReadIdList(const Json& data) {
    if (!data.is_array()) return Fail("quit data is not an array of ids");
    std::vector<std::uint32_t> ids;
    for (const Json& item : data) {
        Result<std::uint32_t> id = ReadId(item);
        if (!id) return Fail(id.error());
        ids.push_back(*id);
    }
    return ids;
}

// The mode may be negative, the sharer may not. Which modes exist is not checked here.
Result<ModeChange> ReadModeChange(const Json& data) {
    if (!data.is_object()) return Fail("mode data is not an object");
    const Json* model = Member(data, "channelModel");
    const Json* share = Member(data, "shareId");
    if (model == nullptr || share == nullptr) return Fail("mode data needs \"channelModel\" and \"shareId\"");
    Result<int> mode = ReadInt(*model);
    if (!mode) return Fail("\"channelModel\": " + mode.error());
    Result<std::uint32_t> sharer = ReadId(*share);
    if (!sharer) return Fail("\"shareId\": " + sharer.error());
    return ModeChange{*mode, *sharer};
}

std::string JoinAnswer(std::uint32_t id, int joinNum) {
    OrderedJson data;
    data["id"] = id;
    data["joinNum"] = joinNum;
    OrderedJson answer = Envelope(RpcMethod::JoinChannel, std::move(data));
    answer["status"] = 0;
    return Text(answer);
}

std::string JoinRefusal(std::uint32_t id) {
    OrderedJson data;
    data["id"] = id;
    OrderedJson answer = Envelope(RpcMethod::JoinChannel, std::move(data));
    answer["status"] = 1;
    return Text(answer);
}

std::string QuitAnswer(const std::vector<std::uint32_t>& left) {
    // Starts as an explicit array, since a default tree is null and an empty list would print as
    // null instead of [].
    OrderedJson ids = OrderedJson::array();
    for (std::uint32_t id : left) ids.push_back(id);
    return Text(Envelope(RpcMethod::QuitChannel, std::move(ids)));
}

std::string StatusAnswer(const std::optional<ChannelStatus>& status) {
    OrderedJson data;
    // Set before `status` is tested, so an absent room still answers with "user":[] and no other
    // member.
    data["user"] = OrderedJson::array();
    if (status) {
        for (const MemberView& member : status->users) {
            OrderedJson user;
            user["id"] = member.id;
            user["nickName"] = member.nickName;
            user["platform"] = member.platform;
            user["joinNum"] = member.joinNum;
            data["user"].push_back(std::move(user));
        }
        data["channelModel"] = status->channelModel;
        data["shareId"] = status->shareId;
        data["masterId"] = status->masterId;
        data["videoEncode"] = status->videoEncode;
        data["resources"] = OrderedJson::array();
        for (const ShareResource& resource : status->resources) {
            OrderedJson file;
            file["url"] = resource.url;
            file["nickName"] = resource.nickName;
            file["uploader"] = resource.uploader;
            file["fileName"] = resource.fileName;
            data["resources"].push_back(std::move(file));
        }
        data["whiteBoardId"] = status->whiteBoardId;
    }
    return Text(Envelope(RpcMethod::ChannelStatus, std::move(data)));
}

std::string ModeAnswer(int channelModel, std::uint32_t shareId) {
    OrderedJson data;
    data["channelModel"] = channelModel;
    data["shareId"] = shareId;
    return Text(Envelope(RpcMethod::ChannelModelChange, std::move(data)));
}

// A 64-bit value covers the full id range: 4294967295 would not fit an int.
std::string ValueAnswer(RpcMethod method, std::int64_t value) {
    return Text(Envelope(method, value));
}

}  // namespace servers::meeting
