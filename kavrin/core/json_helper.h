#pragma once
// JsonHelper: the JSON conversions of the collaboration messages.
//
// Records describe their members once in a field table (json_fields.h); every
// conversion here is derived from that table.
//
//   ToJson(value)           compact JSON (no whitespace) of a record, list or
//                           single value: members under their table names, in
//                           table order. float members are written in their
//                           shortest decimal form (0.1f is 0.1); vectors and
//                           colours as their text forms ("0.25,0.5"), which
//                           is how messages carry them and what the mapper
//                           reads back; enums as integers; empty optionals as
//                           null; nested records as objects; lists as arrays.
//   FromJson<T>(text)       the whole text read into a T. Member names match
//                           without regard to ASCII case (an exact match wins),
//                           unknown members are ignored, missing ones keep
//                           their defaults. Integers are range-checked and
//                           take no fraction (2.0 is 2, 2.5 an error);
//                           numbers, booleans and enums are also read from
//                           texts that hold them ("12", "true"); a
//                           vector or colour from its text form or from an
//                           object {"x":..,"y":..} / {"r":..,...}; null leaves
//                           a record or list empty, an optional empty, a
//                           string empty. Any member that cannot be read fails
//                           the whole conversion, with the member's path in the
//                           error.
//   ToObject<T>(text)       the text parsed as a JSON object and mapped by
//                           ParuseToObject<T>.
//   ParuseToObject<T>(obj)  the lenient member-by-member mapper of the operate
//                           messages: see below.
//   ToJson(x, y)            the vector text form "x,y".
//   ToVector2/3, ToColor    a text form read back.
//
// ParuseToObject<T> visits the table's members in order and takes those whose
// exact name (case included) is a member of the object. It converts by the
// member's type: Vector2, Vector3 and Color from their text forms (a JSON
// string); float, int32, int64 and bool (plain or optional) and std::string by
// plain JSON value conversion (as FromJson does); enums from their integer
// value; JsonText receives the member's JSON text as it arrived (see below); records are mapped
// recursively from nested objects (null leaves them at their defaults). Lists
// and every other type (unsigned integers, double, ...) are skipped and keep
// their defaults. A member that fails to convert logs the error "序列化错误："
// followed by the member's path and the reason, keeps its default, and the
// mapping goes on. Only input that is not a JSON object fails the whole call.
//
// Text forms: a 2-vector is "x,y", a 3-vector "x,y,z", a colour "r,g,b,a":
// decimal numbers with "." as decimal point whatever the locale, joined by
// commas without spaces, each written in its shortest form. Reading splits at
// commas; a text with a different number of parts, or a part that is not a
// decimal number (blanks around a part and a leading "+" are tolerated), is
// an error value, which the mapper logs as above.
//
// Parsing refuses documents nested deeper than kMaxDepth arrays or objects, so
// hostile input cannot exhaust the stack; the overloads that take
// platform::files::JsonLimits also bound the size (and may bound the depth
// tighter): messages from outside use those, with their kind's limits.
//
// JsonText members keep the text they arrived as: the reader and the mapper
// cut the member's own substring out of the document's text (an iterative
// scan), so a value carried on is never rebuilt by a recursive dump. Only a
// tree given without its text (ParuseToObject(object)) falls back to its
// compact dump, which the depth bound keeps shallow.
//
// Thread rule: safe from any thread (no shared state; the mapper's error log
// is safe from any thread too).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kavrin/core/json_fields.h"
#include "kavrin/core/result.h"
#include "platform/engine/debug.h"
#include "platform/files/bounded_json.h"
#include "platform/engine/math/color.h"
#include "platform/engine/math/vector2.h"
#include "platform/engine/math/vector3.h"

namespace kavrin {
namespace json {

// Member order of the written and parsed documents follows the text.
using Json = nlohmann::ordered_json;

inline constexpr int kMaxDepth = 256;

// The log prefix of a member that the mapper could not convert.
inline constexpr std::string_view kMapErrorPrefix = "序列化错误：";

namespace detail {

// Where a conversion failed ("controlData.ImgWidth") and why.
struct Problem {
    std::string path;
    std::string reason;

    void Enter(std::string_view member);
    void EnterIndex(std::size_t index);
    std::string Text() const;
};

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};

template <class V>
struct IsList : std::false_type {};
template <class V, class A>
struct IsList<std::vector<V, A>> : std::true_type {};

template <class V>
inline constexpr bool kIsTextForm = std::is_same_v<V, engine::Vector2> ||
                                    std::is_same_v<V, engine::Vector3> ||
                                    std::is_same_v<V, engine::Color>;

template <class V>
inline constexpr bool kIsCharacter =
    std::is_same_v<V, char> || std::is_same_v<V, wchar_t> || std::is_same_v<V, char8_t> ||
    std::is_same_v<V, char16_t> || std::is_same_v<V, char32_t>;

template <class V>
inline constexpr bool kIsInteger =
    std::is_integral_v<V> && !std::is_same_v<V, bool> && !kIsCharacter<V>;

template <class V>
inline constexpr bool kAlwaysFalse = false;

// Components of a text-form type, in text order, and their object names.
inline std::array<float, 2> ToComponents(const engine::Vector2& v) { return {v.x, v.y}; }
inline std::array<float, 3> ToComponents(const engine::Vector3& v) { return {v.x, v.y, v.z}; }
inline std::array<float, 4> ToComponents(const engine::Color& c) { return {c.r, c.g, c.b, c.a}; }
inline void FromComponents(const std::array<float, 2>& f, engine::Vector2& v) { v = {f[0], f[1]}; }
inline void FromComponents(const std::array<float, 3>& f, engine::Vector3& v) {
    v = {f[0], f[1], f[2]};
}
inline void FromComponents(const std::array<float, 4>& f, engine::Color& c) {
    c = {f[0], f[1], f[2], f[3]};
}
template <class V>
inline constexpr int kComponentCount = 0;
template <>
inline constexpr int kComponentCount<engine::Vector2> = 2;
template <>
inline constexpr int kComponentCount<engine::Vector3> = 3;
template <>
inline constexpr int kComponentCount<engine::Color> = 4;
inline constexpr const char* kXY[] = {"x", "y"};
inline constexpr const char* kXYZ[] = {"x", "y", "z"};
inline constexpr const char* kRGBA[] = {"r", "g", "b", "a"};
template <class V>
inline constexpr const char* const* kComponentNames =
    kComponentCount<V> == 2 ? kXY : (kComponentCount<V> == 3 ? kXYZ : kRGBA);

// Scalar conversions shared by the reader and the mapper (json_helper.cpp).
bool ReadBool(const Json& j, bool& out, Problem& problem);
bool ReadSigned(const Json& j, int bits, std::int64_t& out, Problem& problem);
bool ReadUnsigned(const Json& j, int bits, std::uint64_t& out, Problem& problem);
bool ReadFloat(const Json& j, float& out, Problem& problem);
bool ReadDouble(const Json& j, double& out, Problem& problem);
bool ReadString(const Json& j, std::string& out, Problem& problem);
// A text form of `count` components (a JSON string only).
bool ReadTextForm(const Json& j, float* out, int count, Problem& problem);
// A text form, or an object holding the named components (any case).
bool ReadTextFormOrObject(const Json& j, const char* const* names, float* out, int count,
                          Problem& problem);
bool ParseTextForm(std::string_view text, float* out, int count, std::string& error);
std::string WriteTextForm(const float* components, int count);
Json WriteFloat(float value);
Json WriteJsonText(const JsonText& value);
// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown on.
std::string Dump(const Json& j);
Status Parse(std::string_view text, Json& out);
Status Parse(std::string_view text, Json& out, const platform::files::JsonLimits& limits);

// The raw text of parsed JSON, cut without building anything (iterative, so
// any depth is safe). Each takes the exact text of one value, blanks around it
// allowed; they return nothing when the text is not of that kind.
// The members of an object: decoded names in order of first appearance, each
// with the text of its last value (a repeated name keeps its first place and
// its last value, as the parser does).
std::optional<std::vector<std::pair<std::string, std::string_view>>> RawMembers(std::string_view text);
std::optional<std::vector<std::string_view>> RawElements(std::string_view text);
// The text of the member `name` (exact name) of an object's text.
std::optional<std::string_view> RawMember(std::string_view text, std::string_view name);
// The text of `member`, which points into `object`, cut from `objectText`
// (the text of `object`); empty when that text is unknown or does not match.
std::string_view RawOf(const Json& object, const Json* member, std::string_view objectText);
// The member `name`: exactly, or else (when `ignoreCase`) the first member
// whose name differs only in ASCII case. Null when absent.
const Json* FindMember(const Json& object, std::string_view name, bool ignoreCase);
std::string Describe(const Json& j);

// Reads a text form (with `objectForm`, also an object of named components).
template <class V>
bool ReadComponents(const Json& j, bool objectForm, V& out, Problem& problem) {
    std::array<float, kComponentCount<V>> components{};
    bool ok = objectForm ? ReadTextFormOrObject(j, kComponentNames<V>, components.data(),
                                                kComponentCount<V>, problem)
                         : ReadTextForm(j, components.data(), kComponentCount<V>, problem);
    if (ok) FromComponents(components, out);
    return ok;
}

template <class V>
Json Write(const V& value);

template <class R>
Json WriteRecord(const R& record) {
    Json object = Json::object();
    std::apply(
        [&](const auto&... field) {
            ((object[std::string(field.name)] = Write(field.Get(record))), ...);
        },
        R::JsonFields());
    return object;
}

template <class V>
Json Write(const V& value) {
    if constexpr (std::is_same_v<V, bool>) {
        return Json(value);
    } else if constexpr (std::is_enum_v<V>) {
        return Write(static_cast<std::underlying_type_t<V>>(value));
    } else if constexpr (kIsInteger<V> && std::is_signed_v<V>) {
        return Json(static_cast<std::int64_t>(value));
    } else if constexpr (kIsInteger<V>) {
        return Json(static_cast<std::uint64_t>(value));
    } else if constexpr (std::is_same_v<V, float>) {
        return WriteFloat(value);
    } else if constexpr (std::is_same_v<V, double>) {
        return Json(value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        return Json(value);
    } else if constexpr (std::is_same_v<V, JsonText>) {
        return WriteJsonText(value);
    } else if constexpr (kIsTextForm<V>) {
        auto components = ToComponents(value);
        return Json(WriteTextForm(components.data(), kComponentCount<V>));
    } else if constexpr (IsOptional<V>::value) {
        return value ? Write(*value) : Json(nullptr);
    } else if constexpr (IsList<V>::value) {
        Json array = Json::array();
        for (const auto& item : value) array.push_back(Write(item));
        return array;
    } else if constexpr (HasJsonFields<V>) {
        return WriteRecord(value);
    } else {
        static_assert(kAlwaysFalse<V>, "this member type has no JSON form (see json_fields.h)");
    }
}

// `raw` is the text `j` was parsed from, when known (empty otherwise); it
// gives JsonText members their text as it arrived.
template <class V>
bool Read(const Json& j, V& out, Problem& problem, std::string_view raw = {});

// Reads the integer `j` into the integer type V, range-checked.
template <class V>
bool ReadInteger(const Json& j, V& out, Problem& problem) {
    constexpr int bits = static_cast<int>(sizeof(V) * 8);
    if constexpr (std::is_signed_v<V>) {
        std::int64_t value = 0;
        if (!ReadSigned(j, bits, value, problem)) return false;
        out = static_cast<V>(value);
    } else {
        std::uint64_t value = 0;
        if (!ReadUnsigned(j, bits, value, problem)) return false;
        out = static_cast<V>(value);
    }
    return true;
}

template <class R>
bool ReadRecord(const Json& j, R& out, Problem& problem, std::string_view raw = {}) {
    if (!j.is_object()) {
        problem.reason = "expected a JSON object, got " + Describe(j);
        return false;
    }
    bool ok = true;
    auto readField = [&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::Value;
        const Json* member = FindMember(j, field.name, true);
        if (!member) return true;
        if constexpr (HasJsonFields<V>) {
            if (member->is_null()) return true;  // no nested record: keep the default
        }
        V value{};
        if (!Read(*member, value, problem, RawOf(j, member, raw))) {
            problem.Enter(field.name);
            return false;
        }
        field.Set(out, std::move(value));
        return true;
    };
    std::apply([&](const auto&... field) { ((ok = ok && readField(field)), ...); },
               R::JsonFields());
    return ok;
}

template <class V>
bool Read(const Json& j, V& out, Problem& problem, std::string_view raw) {
    if constexpr (std::is_same_v<V, bool>) {
        return ReadBool(j, out, problem);
    } else if constexpr (std::is_enum_v<V>) {
        std::underlying_type_t<V> raw{};
        if (!ReadInteger(j, raw, problem)) return false;
        out = static_cast<V>(raw);
        return true;
    } else if constexpr (kIsInteger<V>) {
        return ReadInteger(j, out, problem);
    } else if constexpr (std::is_same_v<V, float>) {
        return ReadFloat(j, out, problem);
    } else if constexpr (std::is_same_v<V, double>) {
        return ReadDouble(j, out, problem);
    } else if constexpr (std::is_same_v<V, std::string>) {
        return ReadString(j, out, problem);
    } else if constexpr (std::is_same_v<V, JsonText>) {
        out.text = raw.empty() ? Dump(j) : std::string(raw);
        return true;
    } else if constexpr (kIsTextForm<V>) {
        return ReadComponents(j, true, out, problem);
    } else if constexpr (IsOptional<V>::value) {
        if (j.is_null()) {
            out.reset();
            return true;
        }
        typename V::value_type value{};
        if (!Read(j, value, problem, raw)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (IsList<V>::value) {
        out.clear();
        if (j.is_null()) return true;
        if (!j.is_array()) {
            problem.reason = "expected a JSON array, got " + Describe(j);
            return false;
        }
        out.reserve(j.size());
        std::optional<std::vector<std::string_view>> items;
        if (!raw.empty()) items = RawElements(raw);
        if (items && items->size() != j.size()) items.reset();
        for (std::size_t i = 0; i < j.size(); ++i) {
            typename V::value_type item{};
            if (!Read(j[i], item, problem, items ? (*items)[i] : std::string_view())) {
                problem.EnterIndex(i);
                return false;
            }
            out.push_back(std::move(item));
        }
        return true;
    } else if constexpr (HasJsonFields<V>) {
        if (j.is_null()) return true;
        return ReadRecord(j, out, problem, raw);
    } else {
        static_assert(kAlwaysFalse<V>, "this member type has no JSON form (see json_fields.h)");
    }
}

// The member types the mapper converts; every other member is skipped.
template <class V>
inline constexpr bool kMappedScalar =
    kIsTextForm<V> || std::is_same_v<V, float> || std::is_same_v<V, bool> ||
    std::is_same_v<V, std::string> ||
    (kIsInteger<V> && std::is_signed_v<V> && (sizeof(V) == 4 || sizeof(V) == 8));

template <class V>
inline constexpr bool kMappedOptional = false;
template <class V>
inline constexpr bool kMappedOptional<std::optional<V>> =
    std::is_same_v<V, float> || std::is_same_v<V, bool> ||
    (kIsInteger<V> && std::is_signed_v<V> && (sizeof(V) == 4 || sizeof(V) == 8));

template <class V>
inline constexpr bool kMapped = kMappedScalar<V> || kMappedOptional<V> || std::is_enum_v<V> ||
                                std::is_same_v<V, JsonText> || HasJsonFields<V>;

template <class R>
void MapRecord(const Json& object, R& out, const std::string& path, std::string_view raw = {});

template <class V>
bool MapValue(const Json& j, V& out, Problem& problem, const std::string& path, std::string_view raw) {
    if constexpr (kIsTextForm<V>) {
        return ReadComponents(j, false, out, problem);
    } else if constexpr (HasJsonFields<V>) {
        if (!j.is_object()) {
            problem.reason = "expected a JSON object, got " + Describe(j);
            return false;
        }
        MapRecord(j, out, path, raw);
        return true;
    } else {
        // Plain JSON value conversion, as FromJson does.
        return Read(j, out, problem, raw);
    }
}

template <class R>
void MapRecord(const Json& object, R& out, const std::string& path, std::string_view raw) {
    auto mapField = [&](const auto& field) {
        using V = typename std::remove_cvref_t<decltype(field)>::Value;
        if constexpr (kMapped<V>) {
            const Json* member = FindMember(object, field.name, false);
            if (!member) return;
            if constexpr (HasJsonFields<V>) {
                if (member->is_null()) return;
            }
            std::string memberPath = path.empty() ? std::string(field.name)
                                                  : path + "." + std::string(field.name);
            V value{};
            Problem problem;
            if (MapValue(*member, value, problem, memberPath, RawOf(object, member, raw))) {
                field.Set(out, std::move(value));
            } else {
                problem.path = problem.path.empty() ? memberPath : memberPath + "." + problem.path;
                engine::Debug::LogError(std::string(kMapErrorPrefix) + problem.Text());
            }
        }
    };
    std::apply([&](const auto&... field) { (mapField(field), ...); }, R::JsonFields());
}

}  // namespace detail
}  // namespace json

class JsonHelper {
public:
    using Json = json::Json;

    // Precondition (compile time): T has a JSON form (json_fields.h).
    template <class T>
    static std::string ToJson(const T& value) {
        return json::detail::Dump(json::detail::Write(value));
    }

    template <class T>
    static Result<T> FromJson(std::string_view text) {
        Json document;
        Status parsed = json::detail::Parse(text, document);
        if (!parsed) return Fail(parsed.error());
        return FromDocument<T>(document, text);
    }
    // For text from outside: refused unread when it breaks `limits`.
    template <class T>
    static Result<T> FromJson(std::string_view text, const platform::files::JsonLimits& limits) {
        Json document;
        Status parsed = json::detail::Parse(text, document, limits);
        if (!parsed) return Fail(parsed.error());
        return FromDocument<T>(document, text);
    }

    template <json::HasJsonFields T>
    static Result<T> ToObject(std::string_view text) {
        Json document;
        Status parsed = json::detail::Parse(text, document);
        if (!parsed) return Fail(parsed.error());
        return ParuseToObject<T>(document, text);
    }

    // The document of text from outside, within `limits`.
    static Result<Json> Parse(std::string_view text, const platform::files::JsonLimits& limits) {
        Json document;
        Status parsed = json::detail::Parse(text, document, limits);
        if (!parsed) return Fail(parsed.error());
        return document;
    }
    // The text of the member `name` of an object's text (see RawMember).
    static std::optional<std::string_view> RawMember(std::string_view objectText, std::string_view name) {
        return json::detail::RawMember(objectText, name);
    }

    // Fails only when `object` is not a JSON object; member failures are
    // logged and leave those members at their defaults.
    // `raw`, when given, is the text `object` was parsed from: JsonText
    // members then keep their text as it arrived.
    template <json::HasJsonFields T>
    static Result<T> ParuseToObject(const Json& object, std::string_view raw = {}) {
        if (!object.is_object()) {
            return Fail("expected a JSON object, got " + json::detail::Describe(object));
        }
        T value{};
        json::detail::MapRecord(object, value, std::string(), raw);
        return value;
    }
    template <json::HasJsonFields T>
    static Result<T> ParuseToObject(const nlohmann::json& object) {
        return ParuseToObject<T>(Json(object));
    }

    // "x,y" in shortest decimal form: ToJson(0.25f, 0.5f) == "0.25,0.5".
    static std::string ToJson(float x, float y);
    static std::string ToText(const engine::Vector2& v);
    static std::string ToText(const engine::Vector3& v);
    static std::string ToText(const engine::Color& c);

    static Result<engine::Vector2> ToVector2(std::string_view text);
    static Result<engine::Vector3> ToVector3(std::string_view text);
    static Result<engine::Color> ToColor(std::string_view text);

private:
    template <class T>
    static Result<T> FromDocument(const Json& document, std::string_view text) {
        T value{};
        json::detail::Problem problem;
        if (!json::detail::Read(document, value, problem, text)) return Fail(problem.Text());
        return value;
    }
};

}  // namespace kavrin
