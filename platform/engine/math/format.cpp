/*
 * Turns floats into fixed-point text appended to a caller's string. FormatTuple adds the brackets
 * and separators and hands each value to AppendFixed, which deals with NaN and infinities before
 * it formats digits.
 */
#include "platform/engine/math/format.h"

#include <charconv>
#include <cmath>

namespace engine::math_detail {

void AppendFixed(std::string& out, float value, int decimals) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? "Infinity" : "-Infinity";
        return;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    // Largest float is ~3.4e38: 39 digits, sign, point and 9 decimals fit.
    // to_chars is locale-independent and rounds the exact binary value.
    char buf[64];
    // One byte is held back because to_chars writes no terminator; that keeps the write to buf[n]
    // below in bounds.
    const auto result = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed,
                                      decimals);
    const int n = static_cast<int>(result.ptr - buf);
    buf[n] = '\0';
    const char* text = buf;
    // A minus sign followed by nothing but zeros is skipped: -0.001f at two decimals gives "-0.00"
    // here and is appended as "0.00".
    if (buf[0] == '-') {
        bool allZero = true;
        for (int i = 1; i < n; ++i) {
            if (buf[i] != '0' && buf[i] != '.') {
                allZero = false;
                break;
            }
        }
        if (allZero) ++text;
    }
    out += text;
}

std::string FormatTuple(const float* values, int count, int decimals) {
    std::string out = "(";
    // A count of zero skips the loop and gives "()".
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        AppendFixed(out, values[i], decimals);
    }
    out += ')';
    return out;
}

}  // namespace engine::math_detail
