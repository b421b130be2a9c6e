#pragma once
// JSON helpers for the shop server's records.
//
// Records are written with nlohmann::ordered_json so that keys leave in the
// order the record declares them. Reading maps keys to members by exact name
// and leaves a member at its default when its key is absent or null; a key
// of the wrong type is an error (nlohmann::json::exception), which the
// caller turns into a failed parse.
//
// Floats go out in their shortest decimal form (0.1f is written 0.1), as the
// engine's JSON writer does, by way of std::to_chars.
//
// Thread rule: free functions without shared state.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/files/bounded_json.h"
#include "platform/files/result.h"

namespace veyla::json {

using Json = nlohmann::ordered_json;

// The float as the JSON number its shortest decimal text stands for.
inline Json Float(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return Json(static_cast<double>(value));
    Json number = Json::parse(std::string_view(buffer, static_cast<size_t>(end - buffer)), nullptr, false);
    // Infinities and NaN have no JSON form.
    return number.is_discarded() ? Json(nullptr) : number;
}

// The default text form of a 32-bit float ("116.5", "39.25", "1E-05" is not
// produced: shortest round-trip decimal, as std::to_chars writes it).
inline std::string FloatText(float value) {
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{}) return std::to_string(value);
    return std::string(buffer, end);
}

// Sets `out` from j[key] unless the key is absent or null.
template <typename T>
void Read(const Json& j, const char* key, T& out) {
    if (!j.is_object()) return;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    it->get_to(out);
}

// The bounds of a shop server answer (and of the files made from them):
// records and lists of records, never deep.
inline constexpr platform::files::JsonLimits kAnswerLimits{.maxBytes = std::size_t{8} << 20, .maxDepth = 32};

// Parses `text` as T (which has a from_json); fails with the reader's
// message, or without parsing when the text breaks `limits`.
template <typename T>
platform::files::Result<T> ParseRecord(std::string_view text, const platform::files::JsonLimits& limits = kAnswerLimits) {
    auto j = platform::files::ParseJson<Json>(text, limits);
    if (!j) return platform::files::Fail(j.error());
    try {
        T record{};
        j->get_to(record);
        return record;
    } catch (const std::exception& e) {
        return platform::files::Fail(e.what());
    }
}

// The JSON text of a record, compact.
template <typename T>
std::string ToText(const T& record) {
    return Json(record).dump();
}

}  // namespace veyla::json
