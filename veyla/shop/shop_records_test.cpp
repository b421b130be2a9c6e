#include "veyla/shop/shop_records.h"

#include <vector>

#include <gmock/gmock.h>

#include "veyla/shop/url_define.h"

namespace veyla {
namespace {

TEST(ShopRecordsTest, FloatsGoOutInTheirShortestForm) {
    REQlocationShopInfo r{116.5f, 0.1f, "Shop A"};
    EXPECT_EQ(json::ToText(r), R"({"longitude":116.5,"latitude":0.1,"shopName":"Shop A"})");
    EXPECT_EQ(json::FloatText(39.25f), "39.25");
}

TEST(ShopRecordsTest, EnvelopeReadsAbsentFieldsAsDefaults) {
    auto b = json::ParseRecord<Baseclass<std::vector<ANShopName>>>(R"({"resultCode":200})");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->resultCode, 200);
    EXPECT_FALSE(b->hasData);
    auto c = json::ParseRecord<Baseclass<ANShopName>>(R"({"resultDesc":"ok","data":{"shopName":"X"}})");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->hasData);
    EXPECT_EQ(c->data.shopName, "X");
    EXPECT_FALSE(json::ParseRecord<Baseclass<ANShopName>>(R"({"resultCode":"x"})"));
    EXPECT_FALSE(json::ParseRecord<Baseclass<ANShopName>>("not json"));
}

TEST(ShopRecordsTest, ResultCodeAsText) {
    EXPECT_EQ(*ResultCodeText(R"({"resultCode":200})"), "200");
    EXPECT_EQ(*ResultCodeText(R"({"resultCode":"400"})"), "400");
    EXPECT_EQ(*ResultCodeText(R"({"data":1})"), "");
    EXPECT_FALSE(ResultCodeText("[1]"));
}

TEST(ShopRecordsTest, AnswersBeyondTheBoundsAreNotParsed) {
    // Nested far deeper than any record: refused before a tree is built.
    const std::string deep =
        R"({"resultCode":200,"data":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_FALSE(ResultCodeText(deep));
    auto record = json::ParseRecord<Baseclass<ANShopName>>(deep);
    ASSERT_FALSE(record);
    EXPECT_THAT(record.error(), ::testing::HasSubstr("nested deeper"));
    const std::string huge = R"({"resultCode":200,"resultDesc":")" + std::string(json::kAnswerLimits.maxBytes, 'x') + "\"}";
    EXPECT_FALSE(ResultCodeText(huge));
}

TEST(ShopRecordsTest, EndpointsFollowTheDomain) {
    UrlDefine::SetDomain("http://127.0.0.1:1234/api");
    EXPECT_EQ(UrlDefine::ResourceNameUrl(), "http://127.0.0.1:1234/api/sdkApi/sdkForApp/v2/queryResourceName");
    EXPECT_EQ(UrlDefine::ResourceInfoUrl(), "http://127.0.0.1:1234/api/sdkApi/sdkForApp/getResource");
    UrlDefine::SetDomain(UrlDefine::kDefaultDomain);
}

}  // namespace
}  // namespace veyla
