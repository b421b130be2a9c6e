/*
 * Runs ParseJson on texts at either side of its size and depth limits, then checks the error text,
 * a truncated document and member order.
 */
#include "platform/files/bounded_json.h"

#include <string>

#include <gtest/gtest.h>

namespace platform::files {
namespace {

// Nested(2) gives "[[]]": valid JSON, so a refusal can only come from a limit.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BoundedJsonTest, RefusesTextOverItsBoundsBeforeParsing) {
    struct Case {
        std::string text;
        JsonLimits limits;
        bool accepted;
    };
    // Both limits are inclusive. Ten spaces plus "{}" make 12 bytes and fail a limit of 11, while
    // "{}" fits a limit of 2. The 100000-level text is 200000 bytes, under 1 << 20, so depth is
    // what refuses it.
    const Case cases[] = {
        {R"({"a":[1,2,{"b":3}]})", {}, true},
        {Nested(64), {}, true},
        {Nested(65), {}, false},
        {Nested(100000), {.maxBytes = 1 << 20, .maxDepth = 64}, false},
        // Brackets inside strings, escaped quotes included, do not count.
        {"[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", {}, true},
        {std::string(10, ' ') + "{}", {.maxBytes = 11, .maxDepth = 4}, false},
        {"{}", {.maxBytes = 2, .maxDepth = 1}, true},
    };
    for (const auto& c : cases) {
        auto parsed = ParseJson(c.text, c.limits);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.text.substr(0, 40);
    }
}

TEST(BoundedJsonTest, ReportsWhyAndKeepsMemberOrderWhenAsked) {
    auto deep = ParseJson(Nested(70));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "JSON nested deeper than 64 levels");
    EXPECT_FALSE(ParseJson("{\"a\":").has_value());

    // The default nlohmann::json sorts its keys and would put "a" first.
    auto ordered = ParseJson<nlohmann::ordered_json>(R"({"z":1,"a":2})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->begin().key(), "z");
}

}  // namespace
}  // namespace platform::files
