#pragma once
// Names of HTTP status codes in the PascalCase form that logs and callers
// compare against: 200 "OK", 404 "NotFound", 500 "InternalServerError".
// A code without a name is written as its decimal number ("299").
//
// Thread rule: safe from any thread.

#include <string>

namespace platform::net {

std::string HttpStatusName(int code);

}  // namespace platform::net
