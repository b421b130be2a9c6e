/*
 * Converts between the service's JSON members and C++ fields. The ReadField overloads share one
 * path: FindMember locates the member, a missing or null one returns early with the caller's value
 * kept, and a wrong type goes to Mismatch, which throws. FloatToWire serves the other direction,
 * preparing 32-bit floats for sending.
 */
#include "veyla/rest/json_fields.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace veyla::rest {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale; other bytes must match
// exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

[[noreturn]] void Mismatch(std::string_view name, const char* expected) {
    throw JsonFieldError("\"" + std::string(name) + "\" is not " + expected);
}

}  // namespace

// Prints the shortest text that reads back as the same float, then parses that text as a double.
// NaN and infinities skip the text step and are simply widened.
double FloatToWire(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text), value);
    double out = 0;
    std::from_chars(text, written.ptr, out);
    return out;
}

const OJson* FindMember(const OJson& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    const std::string key(name);
    if (auto it = object.find(key); it != object.end()) return &*it;
    // Reached only when no exact match exists, so with both "Error" and "error" present the exact
    // spelling wins. Among several inexact matches the first in document order is taken.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (EqualNoCase(it.key(), name)) return &it.value();
    }
    return nullptr;
}

void ReadField(const OJson& object, std::string_view name, std::string& out) {
    const OJson* v = FindMember(object, name);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_string()) Mismatch(name, "a text");
    out = v->get<std::string>();
}

void ReadField(const OJson& object, std::string_view name, bool& out) {
    const OJson* v = FindMember(object, name);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_boolean()) Mismatch(name, "true or false");
    out = v->get<bool>();
}

void ReadField(const OJson& object, std::string_view name, std::int32_t& out) {
    const OJson* v = FindMember(object, name);
    if (v == nullptr || v->is_null()) return;
    if (v->is_number_integer()) {
        const auto wide = v->get<std::int64_t>();
        // Checked before narrowing: 4294967296 would otherwise become 0 in 32 bits.
        if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max()) {
            Mismatch(name, "a 32-bit integer");
        }
        out = static_cast<std::int32_t>(wide);
        return;
    }
    if (v->is_number_unsigned()) {
        if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            Mismatch(name, "a 32-bit integer");
        }
        out = static_cast<std::int32_t>(v->get<std::uint64_t>());
        return;
    }
    // Numbers with a fraction end here too: 1.5 is refused, not rounded.
    Mismatch(name, "an integer");
}

void ReadField(const OJson& object, std::string_view name, double& out) {
    const OJson* v = FindMember(object, name);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_number()) Mismatch(name, "a number");
    out = v->get<double>();
}

void ReadField(const OJson& object, std::string_view name, float& out) {
    // Seeded with the current value, so a missing member brings the same float back unchanged.
    double wide = out;
    ReadField(object, name, wide);
    out = static_cast<float>(wide);
}

void ReadField(const OJson& object, std::string_view name, std::vector<double>& out) {
    const OJson* v = FindMember(object, name);
    if (v == nullptr || v->is_null()) return;
    if (!v->is_array()) Mismatch(name, "a list of numbers");
    // Collected aside, so a bad item late in the list throws without leaving `out` half filled.
    std::vector<double> values;
    values.reserve(v->size());
    for (const OJson& item : *v) {
        if (!item.is_number()) Mismatch(name, "a list of numbers");
        values.push_back(item.get<double>());
    }
    out = std::move(values);
}

}  // namespace veyla::rest
