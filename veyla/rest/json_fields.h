#pragma once
// Reading and writing the localization service's JSON records.
//
// Writing: records keep their members in declaration order
// (nlohmann::ordered_json). Values that started life as 32-bit floats are
// carried as the double of their shortest decimal form (FloatToWire), so
// 0.1f goes out as 0.1 rather than 0.10000000149011612.
//
// Reading: a member is looked up by its exact name first, then without
// regard to case; a missing or null member leaves the field as it was; a
// member of the wrong type is an error (JsonFieldError) that names it.
//
// Pure functions; safe from any thread.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace veyla::rest {

using OJson = nlohmann::ordered_json;

class JsonFieldError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The double whose shortest decimal form is that of `value`.
double FloatToWire(float value);

// The member `name` of `object`, or null when there is none.
const OJson* FindMember(const OJson& object, std::string_view name);

void ReadField(const OJson& object, std::string_view name, std::string& out);
void ReadField(const OJson& object, std::string_view name, bool& out);
void ReadField(const OJson& object, std::string_view name, std::int32_t& out);
void ReadField(const OJson& object, std::string_view name, float& out);
void ReadField(const OJson& object, std::string_view name, double& out);
void ReadField(const OJson& object, std::string_view name, std::vector<double>& out);

}  // namespace veyla::rest
