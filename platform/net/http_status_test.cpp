/*
 * Runs HttpStatusName over a table of codes and expected strings, including 0, which is no valid
 * status and must still come back as its digits.
 */
#include "platform/net/http_status.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(HttpStatus, PascalCaseNamesAndNumbersForUnknownCodes) {
    const std::pair<int, const char*> cases[] = {
        {200, "OK"},         {201, "Created"},          {204, "NoContent"},
        {301, "MovedPermanently"}, {304, "NotModified"}, {400, "BadRequest"},
        {401, "Unauthorized"}, {404, "NotFound"},       {408, "RequestTimeout"},
        {413, "RequestEntityTooLarge"}, {500, "InternalServerError"}, {503, "ServiceUnavailable"},
        {505, "HttpVersionNotSupported"}, {299, "299"}, {0, "0"},
    };
    // Streams the code so that a failure names its row.
    for (const auto& [code, name] : cases) EXPECT_EQ(HttpStatusName(code), name) << code;
}

}  // namespace
}  // namespace platform::net
