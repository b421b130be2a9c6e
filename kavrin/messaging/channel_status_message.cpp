#include "kavrin/messaging/channel_status_message.h"

#include <cmath>
#include <limits>

#include "kavrin/core/json_helper.h"
#include "kavrin/messaging/message_limits.h"

namespace kavrin {
namespace {

using Json = json::Json;

// The members as the generic reader takes them; the list comes as text and
// is read after its ids have been checked.
struct StatusFields {
    std::optional<json::JsonText> user;
    std::optional<int32_t> channelModel;
    std::optional<uint32_t> shareId;
    std::optional<uint32_t> masterId;
    std::optional<int32_t> videoEncode;
    std::optional<json::JsonText> resources;
    std::optional<std::string> whiteBoardId;
    KAVRIN_JSON_FIELDS(StatusFields, user, channelModel, shareId, masterId, videoEncode, resources, whiteBoardId)
};

constexpr double kLargestId = std::numeric_limits<uint32_t>::max();

// Why `id` is no member id, or empty when it is one.
std::string IdProblem(const Json* id) {
    if (id == nullptr) return "no \"id\"";
    if (id->is_number_unsigned()) {
        return id->get<uint64_t>() <= std::numeric_limits<uint32_t>::max() ? "" : "the id is out of range";
    }
    if (id->is_number_integer()) return "the id is negative";
    if (id->is_number_float()) {
        const double d = id->get<double>();
        if (std::signbit(d)) return "the id is negative";
        if (!std::isfinite(d) || d != std::trunc(d)) return "the id is not a whole number";
        return d <= kLargestId ? "" : "the id is out of range";
    }
    if (id->is_string()) {
        const std::string& text = id->get_ref<const std::string&>();
        if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
            return "the id is not a decimal number";
        }
        return std::stoull(text) <= std::numeric_limits<uint32_t>::max() ? "" : "the id is out of range";
    }
    if (id->is_null()) return "the id is null";
    return "the id is not a number";
}

Result<std::vector<User>> ReadMembers(std::string_view listText) {
    auto list = JsonHelper::Parse(listText, limits::kRpcAnswer);
    if (!list) return Fail("user: " + list.error());
    if (!list->is_array()) return Fail("user: not a list of members");
    for (std::size_t i = 0; i < list->size(); ++i) {
        const Json& entry = (*list)[i];
        std::string problem = entry.is_object() ? IdProblem(json::detail::FindMember(entry, "id", true))
                                                : "not a member object";
        if (!problem.empty()) return Fail("user[" + std::to_string(i) + "]: " + problem);
    }
    auto members = JsonHelper::FromJson<std::vector<User>>(listText, limits::kRpcAnswer);
    if (!members) return Fail("user" + (members.error().starts_with("[") ? "" : std::string(": ")) + members.error());
    return std::move(*members);
}

}  // namespace

Result<ChannelStatusMessage> ChannelStatusMessage::Read(std::string_view dataText) {
    auto fields = JsonHelper::FromJson<StatusFields>(dataText, limits::kRpcAnswer);
    if (!fields) return Fail(fields.error());
    ChannelStatusMessage message;
    if (fields->user) {
        auto members = ReadMembers(fields->user->text);
        if (!members) return Fail(members.error());
        message.user = std::move(*members);
    }
    message.channelModel = fields->channelModel;
    message.shareId = fields->shareId;
    message.masterId = fields->masterId;
    message.videoEncode = fields->videoEncode;
    message.resources = std::move(fields->resources);
    message.whiteBoardId = std::move(fields->whiteBoardId);
    return message;
}

}  // namespace kavrin
