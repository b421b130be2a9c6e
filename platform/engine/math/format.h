#pragma once
// Internal to the math library's .cpp files: the number formatting behind the
// ToString() methods. Not part of the library's interface.

#include <string>

namespace engine::math_detail {

// Fixed-point with `decimals` (clamped to [0, 9]) digits after the point,
// locale-independent. The exact binary value is rounded, ties to even: 0.005f
// (really 0.00499999988) prints "0.00", 0.125f prints "0.12". Never "-0.00"
// (values that round to zero print unsigned); NaN and infinities print as
// "NaN", "Infinity" and "-Infinity".
void AppendFixed(std::string& out, float value, int decimals);

// "(a, b, ...)" of the given values.
std::string FormatTuple(const float* values, int count, int decimals);

}  // namespace engine::math_detail
