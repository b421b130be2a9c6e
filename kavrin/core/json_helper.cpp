/*
 * Converts between JSON values and C++ scalars, vectors and colours, and finds the raw text of
 * members inside a JSON document. The Read functions return false and put a reason in a Problem,
 * to which Enter and EnterIndex add the location. Parse bounds the nesting depth before a tree is
 * built, and Dump is the common way back to text, also for values quoted in error messages. The
 * scanner behind RawMembers and RawElements returns views into the caller's text instead of
 * copies. The JsonHelper methods at the end wrap the comma-separated text forms for engine types.
 */
#include "kavrin/core/json_helper.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/files/bounded_json.h"

namespace kavrin {
namespace json::detail {
namespace {

// Longest value text, in bytes, that Describe puts in a message before cutting it.
constexpr std::size_t kDescribeLimit = 64;

std::string_view Trim(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The whole of `text` (blanks around it and a leading "+" allowed) as a
// number of type N, read the same way whatever the locale.
template <class N>
bool ParseNumber(std::string_view text, N& out) {
    text = Trim(text);
    // from_chars takes a minus sign but no plus, so "+5" is read as "5". "+-5" keeps its plus and
    // is therefore refused.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    std::from_chars_result result;
    if constexpr (std::is_floating_point_v<N>) {
        result = std::from_chars(text.data(), end, out, std::chars_format::general);
    } else {
        result = std::from_chars(text.data(), end, out);
    }
    // Requiring the end of the text refuses "12px", and ec reports a number too large for N. In
    // the "12px" case `out` has already been written, so its value means nothing after false.
    return result.ec == std::errc() && result.ptr == end;
}

// Folds only A to Z, independent of the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The default stands for four components, the remaining form in use here.
const char* FormName(int count) {
    switch (count) {
        case 2: return "x,y";
        case 3: return "x,y,z";
        default: return "r,g,b,a";
    }
}

// Going through Dump escapes quotes and control characters, so any input can be shown in a
// message.
std::string Quote(std::string_view text) { return Dump(Json(std::string(text))); }

// Returns false so that a reader can fail in a single return statement. The path is left for the
// callers to fill in.
bool Reject(Problem& problem, std::string reason) {
    problem.reason = std::move(reason);
    return false;
}

std::string OutOfRange(const Json& j, int bits, bool isSigned) {
    return Describe(j) + " is out of range for " + (isSigned ? "a signed " : "an unsigned ") +
           std::to_string(bits) + "-bit integer";
}

}  // namespace

// The path grows from the inside out while a failure travels up. Enter("x"), EnterIndex(2) and
// Enter("items") give "x", then "[2].x", then "items[2].x".
void Problem::Enter(std::string_view member) {
    if (path.empty()) {
        path = std::string(member);
    } else {
        path = std::string(member) + (path.front() == '[' ? "" : ".") + path;
    }
}

void Problem::EnterIndex(std::size_t index) {
    // Built by appending: g++ 12 misreports `"[" + string` under -O3 (-Wrestrict).
    std::string step;
    step.append("[").append(std::to_string(index)).append("]");
    // No dot goes between two indexes: "[0]" inside element 1 becomes "[1][0]".
    path = path.empty() ? step : step + (path.front() == '[' ? "" : ".") + path;
}

std::string Problem::Text() const { return path.empty() ? reason : path + ": " + reason; }

// Accepts a JSON boolean, or the words true and false as a string in any letter case with blanks
// around them. Numbers, including 0 and 1, are refused, and `out` is untouched on failure.
bool ReadBool(const Json& j, bool& out, Problem& problem) {
    if (j.is_boolean()) {
        out = j.get<bool>();
        return true;
    }
    if (j.is_string()) {
        std::string_view text = Trim(j.get_ref<const std::string&>());
        if (EqualsIgnoreCase(text, "true") || EqualsIgnoreCase(text, "false")) {
            out = EqualsIgnoreCase(text, "true");
            return true;
        }
    }
    return Reject(problem, "expected true or false, got " + Describe(j));
}

// Each accepted form is first brought to 64 bits and then checked against the range for `bits`;
// `out` is written only after that check.
bool ReadSigned(const Json& j, int bits, std::int64_t& out, Problem& problem) {
    // With 8 bits this gives 127, and the line below gives -128. 64 bits is a separate case
    // because the shifted value less one could not be formed that way without signed overflow.
    const std::int64_t max =
        bits >= 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (bits - 1)) - 1;
    const std::int64_t min = -max - 1;
    std::int64_t value = 0;
    // Must come before the integer test, since is_number_integer is also true for unsigned
    // storage. The comparison is made unsigned because a value above the signed maximum would turn
    // negative in the cast.
    if (j.is_number_unsigned()) {
        std::uint64_t u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(max)) return Reject(problem, OutOfRange(j, bits, true));
        value = static_cast<std::int64_t>(u);
    } else if (j.is_number_integer()) {
        value = j.get<std::int64_t>();
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        // 3.0 passes as 3, while 3.5, infinities and NaN are refused.
        if (!std::isfinite(d) || d != std::trunc(d)) {
            return Reject(problem, "expected an integer, got " + Describe(j));
        }
        // 2^63 itself is not representable; anything at or above it is out of range.
        if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
            return Reject(problem, OutOfRange(j, bits, true));
        }
        value = static_cast<std::int64_t>(d);
    } else if (j.is_string()) {
        // A string too large even for 64 bits fails here as "expected an integer". One such as
        // "300" for an 8-bit field parses and is reported as out of range below.
        if (!ParseNumber(j.get_ref<const std::string&>(), value)) {
            return Reject(problem, "expected an integer, got " + Describe(j));
        }
    } else {
        return Reject(problem, "expected an integer, got " + Describe(j));
    }
    if (value < min || value > max) return Reject(problem, OutOfRange(j, bits, true));
    out = value;
    return true;
}

bool ReadUnsigned(const Json& j, int bits, std::uint64_t& out, Problem& problem) {
    // Shifting a 64-bit value by 64 is undefined, so the full width takes its maximum from
    // numeric_limits. 8 bits gives 255.
    const std::uint64_t max = bits >= 64 ? std::numeric_limits<std::uint64_t>::max()
                                         : (std::uint64_t{1} << bits) - 1;
    std::uint64_t value = 0;
    if (j.is_number_unsigned()) {
        value = j.get<std::uint64_t>();
    } else if (j.is_number_integer()) {
        // Signed storage holds negative numbers only.
        return Reject(problem, OutOfRange(j, bits, false));
    } else if (j.is_number_float()) {
        double d = j.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) {
            return Reject(problem, "expected an integer, got " + Describe(j));
        }
        // The upper bound is 2^64, the first double that no longer fits; converting it or anything
        // larger would be undefined. -0.0 is not below zero and becomes 0.
        if (d < 0 || d >= 18446744073709551616.0) {
            return Reject(problem, OutOfRange(j, bits, false));
        }
        value = static_cast<std::uint64_t>(d);
    } else if (j.is_string()) {
        std::string_view text = Trim(j.get_ref<const std::string&>());
        // from_chars accepts no minus sign for unsigned types, so negative text is parsed as
        // signed: "-0" is taken as 0 and "-5" is refused.
        if (!text.empty() && text.front() == '-') {
            std::int64_t negative = 0;
            if (ParseNumber(text, negative) && negative == 0) {
                value = 0;
            } else {
                return Reject(problem, "expected an unsigned integer, got " + Describe(j));
            }
        } else if (!ParseNumber(text, value)) {
            return Reject(problem, "expected an unsigned integer, got " + Describe(j));
        }
    } else {
        return Reject(problem, "expected an unsigned integer, got " + Describe(j));
    }
    if (value > max) return Reject(problem, OutOfRange(j, bits, false));
    out = value;
    return true;
}

bool ReadDouble(const Json& j, double& out, Problem& problem) {
    if (j.is_number()) {
        out = j.get<double>();
        return true;
    }
    // A string must be a number as a whole, with blanks around it allowed.
    if (j.is_string() && ParseNumber(j.get_ref<const std::string&>(), out)) return true;
    return Reject(problem, "expected a number, got " + Describe(j));
}

bool ReadFloat(const Json& j, float& out, Problem& problem) {
    if (j.is_string()) {
        // Text is parsed straight to float, so it is rounded once and not a second time through
        // double.
        if (ParseNumber(j.get_ref<const std::string&>(), out)) return true;
        return Reject(problem, "expected a number, got " + Describe(j));
    }
    double d = 0;
    if (!ReadDouble(j, d, problem)) return false;
    // A finite 1e39 is refused because it has no float counterpart; an infinity or NaN passes
    // through the cast.
    if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
        return Reject(problem, Describe(j) + " is out of range for a float");
    }
    out = static_cast<float>(d);
    return true;
}

// Lenient towards scalars: null becomes an empty text, 12 becomes "12" and true becomes "true".
// Arrays and objects are refused.
bool ReadString(const Json& j, std::string& out, Problem& problem) {
    if (j.is_string()) {
        out = j.get<std::string>();
        return true;
    }
    if (j.is_null()) {
        out.clear();
        return true;
    }
    if (j.is_number() || j.is_boolean()) {
        out = Dump(j);
        return true;
    }
    return Reject(problem, "expected a text, got " + Describe(j));
}

bool ParseTextForm(std::string_view text, float* out, int count, std::string& error) {
    std::string_view rest = text;
    for (int i = 0; i < count; ++i) {
        std::size_t comma = rest.find(',');
        bool last = i == count - 1;
        // Each component but the last needs a comma after it, and the last must have none. For two
        // components, "1" fails in the first round and "1,2,3" in the second.
        if (last != (comma == std::string_view::npos)) {
            error = Quote(text) + " is not a text of " + std::to_string(count) + " numbers \"" +
                    FormName(count) + "\"";
            return false;
        }
        std::string_view part = last ? rest : rest.substr(0, comma);
        // Components are stored as they are read, so after a failure `out` may hold the earlier
        // ones.
        if (!ParseNumber(part, out[i])) {
            error = Quote(text) + " is not a text of " + std::to_string(count) + " numbers \"" +
                    FormName(count) + "\": " + Quote(part) + " is not a decimal number";
            return false;
        }
        if (!last) rest.remove_prefix(comma + 1);
    }
    return true;
}

bool ReadTextForm(const Json& j, float* out, int count, Problem& problem) {
    if (!j.is_string()) {
        return Reject(problem, std::string("expected a text \"") + FormName(count) + "\", got " +
                                     Describe(j));
    }
    std::string error;
    if (!ParseTextForm(j.get_ref<const std::string&>(), out, count, error)) {
        return Reject(problem, std::move(error));
    }
    return true;
}

// Takes the text form or an object with one member per component. Member names match in any letter
// case, and a missing one counts as 0: with the names x and y, {"X":1} gives 1 and 0.
bool ReadTextFormOrObject(const Json& j, const char* const* names, float* out, int count,
                          Problem& problem) {
    if (!j.is_object()) return ReadTextForm(j, out, count, problem);
    for (int i = 0; i < count; ++i) {
        out[i] = 0.0f;
        const Json* member = FindMember(j, names[i], true);
        if (member && !ReadFloat(*member, out[i], problem)) {
            // ReadFloat knows only the value, so the component's name is added to the path here.
            problem.Enter(names[i]);
            return false;
        }
    }
    return true;
}

std::string WriteTextForm(const float* components, int count) {
    std::string text;
    char buffer[32];
    for (int i = 0; i < count; ++i) {
        if (i > 0) text.push_back(',');
        auto result = std::to_chars(buffer, buffer + sizeof buffer, components[i]);
        text.append(buffer, result.ptr);
    }
    return text;
}

Json WriteFloat(float value) {
    if (!std::isfinite(value)) return Json(static_cast<double>(value));  // written as null
    // The double nearest to the float's shortest decimal form is what the
    // writer prints back as that form: 0.1f goes out as 0.1.
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Casting 0.1f directly to double would print 0.10000000149011612.
    double shortest = 0;
    std::from_chars(buffer, written.ptr, shortest);
    return Json(shortest);
}

Json WriteJsonText(const JsonText& value) {
    if (value.text.empty()) return Json(nullptr);
    Json parsed;
    // Text nested deeper than kMaxDepth fails to parse as well, and so is written as a JSON
    // string.
    if (Parse(value.text, parsed)) return parsed;
    return Json(value.text);
}

// An indent of -1 gives one compact line. The replace handler puts U+FFFD in place of invalid
// UTF-8, where the default handler would throw.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Status Parse(std::string_view text, Json& out) {
    return Parse(text, out, {.maxBytes = std::numeric_limits<std::size_t>::max(), .maxDepth = kMaxDepth});
}

Status Parse(std::string_view text, Json& out, const platform::files::JsonLimits& limits) {
    // The tree is built and later walked recursively, so its depth is checked
    // on the raw text first.
    platform::files::JsonLimits bounded = limits;
    // A caller can tighten the depth limit but cannot raise it above kMaxDepth.
    bounded.maxDepth = std::min(bounded.maxDepth, kMaxDepth);
    auto parsed = platform::files::ParseJson<Json>(text, bounded);
    // `out` is assigned only on success and keeps its former value when parsing fails.
    if (!parsed) return Fail(parsed.error());
    out = std::move(*parsed);
    return Ok();
}

// ---- raw text ----------------------------------------------------------------
//
// The scanner below reads text that the parser has already accepted, so it
// only has to find where things are; it still checks every step and gives up
// (nothing) on anything unexpected rather than trusting that.

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void SkipBlanks(std::string_view text, std::size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
}

// `at` on the opening quote; moves past the closing one.
bool SkipString(std::string_view text, std::size_t& at) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
        // Steps over the escaped character together with the loop's own increment, so \" does not
        // end the string.
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            ++at;
            return true;
        }
    }
    return false;
}

// `at` on the first character of a value; moves past its end.
bool SkipValue(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return false;
    const char first = text[at];
    if (first == '"') return SkipString(text, at);
    if (first == '[' || first == '{') {
        // Counts both bracket kinds together without pairing them. The first character is an
        // opener, so depth is at least 1 when the first closer arrives.
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            // Strings are skipped whole, so a bracket inside one, as in ["]"], does not change the
            // depth.
            if (c == '"') {
                if (!SkipString(text, at)) return false;
                continue;
            }
            if (c == '[' || c == '{') ++depth;
            if (c == ']' || c == '}') {
                if (--depth == 0) {
                    ++at;
                    return true;
                }
            }
            ++at;
        }
        return false;
    }
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}') ++at;
    // A number, true, false or null needs at least one character; this is what refuses the missing
    // item in "[1,]".
    return at > start;
}

std::string_view TrimBlanks(std::string_view text) {
    std::size_t start = 0;
    SkipBlanks(text, start);
    std::size_t end = text.size();
    while (end > start && IsBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// The items of an array or object text, calling `item(at)` with `at` on
// each item's first character; the callback moves `at` past the item.
template <class Item>
bool ScanItems(std::string_view text, char open, char close, Item&& item) {
    text = TrimBlanks(text);
    if (text.size() < 2 || text.front() != open || text.back() != close) return false;
    std::size_t at = 1;
    SkipBlanks(text, at);
    // An empty container has no items to report. The closer must also be the last character,
    // otherwise something follows the value.
    if (at < text.size() && text[at] == close) return at + 1 == text.size();
    while (at < text.size()) {
        SkipBlanks(text, at);
        // The callback has to move `at` past its item; the code below expects a comma or the
        // closer there.
        if (!item(text, at)) return false;
        SkipBlanks(text, at);
        if (at >= text.size()) return false;
        if (text[at] == close) return at + 1 == text.size();
        if (text[at] != ',') return false;
        ++at;
    }
    return false;
}

}  // namespace

// Names are decoded copies, but the values are views into `text`, which must outlive the result.
// Anything other than a well-formed object gives nothing.
std::optional<std::vector<std::pair<std::string, std::string_view>>> RawMembers(std::string_view text) {
    std::vector<std::pair<std::string, std::string_view>> members;
    bool ok = ScanItems(text, '{', '}', [&](std::string_view t, std::size_t& at) {
        const std::size_t keyStart = at;
        if (!SkipString(t, at)) return false;
        std::string_view quoted = t.substr(keyStart, at - keyStart);
        std::string name;
        // Without an escape the name is simply what lies between the quotes; only names with a
        // backslash need decoding.
        if (quoted.find('\\') == std::string_view::npos) {
            name = std::string(quoted.substr(1, quoted.size() - 2));
        } else {
            // A flat string: parsing it builds nothing deep.
            Json decoded = Json::parse(quoted, nullptr, false);
            if (!decoded.is_string()) return false;
            name = decoded.get<std::string>();
        }
        SkipBlanks(t, at);
        if (at >= t.size() || t[at] != ':') return false;
        ++at;
        SkipBlanks(t, at);
        const std::size_t valueStart = at;
        if (!SkipValue(t, at)) return false;
        std::string_view value = t.substr(valueStart, at - valueStart);
        // A repeated name keeps its first position but takes the last value: {"a":1,"b":2,"a":3}
        // gives a as 3, then b as 2.
        auto same = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == name; });
        if (same != members.end()) {
            same->second = value;
        } else {
            members.emplace_back(std::move(name), value);
        }
        return true;
    });
    if (!ok) return std::nullopt;
    return members;
}

// The views keep the array's order and point into `text`; an empty array gives an empty vector,
// not nullopt.
std::optional<std::vector<std::string_view>> RawElements(std::string_view text) {
    std::vector<std::string_view> elements;
    bool ok = ScanItems(text, '[', ']', [&](std::string_view t, std::size_t& at) {
        const std::size_t start = at;
        if (!SkipValue(t, at)) return false;
        elements.push_back(t.substr(start, at - start));
        return true;
    });
    if (!ok) return std::nullopt;
    return elements;
}

// Compares names exactly. Nothing is returned both for an absent member and for text that is not
// an object.
std::optional<std::string_view> RawMember(std::string_view text, std::string_view name) {
    auto members = RawMembers(text);
    if (!members) return std::nullopt;
    for (const auto& [key, value] : *members) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::string_view RawOf(const Json& object, const Json* member, std::string_view objectText) {
    if (objectText.empty() || member == nullptr || !object.is_object()) return {};
    for (auto it = object.begin(); it != object.end(); ++it) {
        // The member is recognised by its address, so it must point into `object`, as a result of
        // FindMember does; an equal copy matches nothing. Its key then has the document's own
        // spelling, which the exact lookup in RawMember needs.
        if (&*it != member) continue;
        return RawMember(objectText, it.key()).value_or(std::string_view());
    }
    return {};
}

// An exact match wins over one that differs in case; among several of the latter, the first in
// iteration order is taken. The pointer refers into `object` and is valid only as long as that
// member is.
const Json* FindMember(const Json& object, std::string_view name, bool ignoreCase) {
    if (!object.is_object()) return nullptr;
    auto exact = object.find(std::string(name));
    if (exact != object.end()) return &*exact;
    if (!ignoreCase) return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (EqualsIgnoreCase(it.key(), name)) return &*it;
    }
    return nullptr;
}

std::string Describe(const Json& j) {
    std::string text = Dump(j);
    if (text.size() <= kDescribeLimit) return text;
    // Avoids cutting a UTF-8 character in half: while the first dropped byte is a continuation
    // byte, the cut moves back. A three-byte character at bytes 63 to 65 moves it from 64 to 63.
    std::size_t cut = kDescribeLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

}  // namespace json::detail

// Despite the name the result is the bare "x,y" form, without quotes or brackets.
std::string JsonHelper::ToJson(float x, float y) {
    const float components[] = {x, y};
    return json::detail::WriteTextForm(components, 2);
}

std::string JsonHelper::ToText(const engine::Vector2& v) { return ToJson(v.x, v.y); }

std::string JsonHelper::ToText(const engine::Vector3& v) {
    const float components[] = {v.x, v.y, v.z};
    return json::detail::WriteTextForm(components, 3);
}

// Alpha is always written, as the fourth component.
std::string JsonHelper::ToText(const engine::Color& c) {
    const float components[] = {c.r, c.g, c.b, c.a};
    return json::detail::WriteTextForm(components, 4);
}

// Blanks around a component are allowed, so "1, -2" gives (1, -2). On failure the partly filled
// array is dropped and only the message is returned.
Result<engine::Vector2> JsonHelper::ToVector2(std::string_view text) {
    float f[2] = {};
    std::string error;
    if (!json::detail::ParseTextForm(text, f, 2, error)) return Fail(error);
    return engine::Vector2(f[0], f[1]);
}

Result<engine::Vector3> JsonHelper::ToVector3(std::string_view text) {
    float f[3] = {};
    std::string error;
    if (!json::detail::ParseTextForm(text, f, 3, error)) return Fail(error);
    return engine::Vector3(f[0], f[1], f[2]);
}

// All four components are required, so "1,0,0" fails for want of alpha. Values are passed on as
// read, with no clamping here.
Result<engine::Color> JsonHelper::ToColor(std::string_view text) {
    float f[4] = {};
    std::string error;
    if (!json::detail::ParseTextForm(text, f, 4, error)) return Fail(error);
    return engine::Color(f[0], f[1], f[2], f[3]);
}

}  // namespace kavrin
