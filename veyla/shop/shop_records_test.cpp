/*
 * Tests how the shop records are read and written, how a result code becomes text, how oversized
 * answers are refused and how endpoint URLs follow the configured domain. Most cases pass literal
 * JSON through json::ParseRecord and check both the values read and the defaults left in place.
 * The endpoint test changes the process-wide domain and puts the default back at its end.
 */
#include "veyla/shop/shop_records.h"

#include <vector>

#include <gmock/gmock.h>

#include "veyla/shop/url_define.h"

namespace veyla {
namespace {

// 0.1f widened to double would print as 0.10000000149011612; the shortest text that still
// identifies the float is 0.1. The comparison also fixes the key order.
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
    // The reverse case: "data" is there and resultCode is not, which is no error.
    auto c = json::ParseRecord<Baseclass<ANShopName>>(R"({"resultDesc":"ok","data":{"shopName":"X"}})");
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->hasData);
    EXPECT_EQ(c->data.shopName, "X");
    // A field of the wrong type and text that is no JSON both come back as a failed result, not as
    // an exception.
    EXPECT_FALSE(json::ParseRecord<Baseclass<ANShopName>>(R"({"resultCode":"x"})"));
    EXPECT_FALSE(json::ParseRecord<Baseclass<ANShopName>>("not json"));
}

TEST(ShopRecordsTest, ResultCodeAsText) {
    EXPECT_EQ(*ResultCodeText(R"({"resultCode":200})"), "200");
    EXPECT_EQ(*ResultCodeText(R"({"resultCode":"400"})"), "400");
    // A missing code succeeds with empty text, whereas the array below fails because it is no
    // object.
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
    // Checks the reason as well, since an array in place of the record would be refused at any
    // depth.
    EXPECT_THAT(record.error(), ::testing::HasSubstr("nested deeper"));
    // The description alone is maxBytes long, so the JSON around it takes the text over the limit.
    const std::string huge = R"({"resultCode":200,"resultDesc":")" + std::string(json::kAnswerLimits.maxBytes, 'x') + "\"}";
    EXPECT_FALSE(ResultCodeText(huge));
}

TEST(ShopRecordsTest, EndpointsFollowTheDomain) {
    // Given without a final slash, so the expected URLs also show that SetDomain adds one.
    UrlDefine::SetDomain("http://127.0.0.1:1234/api");
    EXPECT_EQ(UrlDefine::ResourceNameUrl(), "http://127.0.0.1:1234/api/sdkApi/sdkForApp/v2/queryResourceName");
    EXPECT_EQ(UrlDefine::ResourceInfoUrl(), "http://127.0.0.1:1234/api/sdkApi/sdkForApp/getResource");
    // The domain outlives the test. The checks above are EXPECT, not ASSERT, so this line is
    // reached even when one of them fails.
    UrlDefine::SetDomain(UrlDefine::kDefaultDomain);
}

}  // namespace
}  // namespace veyla

namespace veyla {
namespace {

TEST(ShopRecordsTest, SceneAnswerReadsEveryRecordAndDefaultsTheRest) {
    // The raw string needs the delimiter x because "Desk(Clone)" contains a closing bracket
    // followed by a quote, which would end a plain R"( literal.
    auto b = json::ParseRecord<Baseclass<ANSshopInfo>>(R"x({"resultCode":200,"data":{
        "prefab":[{"prefabName":"Desk(Clone)","position":{"x":8,"y":0,"z":2.4},"rotate":{"x":0,"y":1,"z":0,"w":0}},
                  {"prefabName":"Lamp"}],
        "latitude":31.25,"shopName":"Demo Store","mapId":7,"longitude":121.5,"distance":"3.2","isLimit":1,
        "url":"http://h/files/maps/7","md5":"AB","waypointList":[{"name":"Door","positions":{"x":1,"y":0,"z":3},
        "waypoints":["Desk"]}],"shopIconUrl":"","signature":"s"}})x");
    ASSERT_TRUE(b) << b.error();
    const ANSshopInfo& s = b->data;
    ASSERT_EQ(s.prefab.size(), 2u);
    EXPECT_EQ(s.prefab[0].prefabName, "Desk(Clone)");
    EXPECT_FLOAT_EQ(s.prefab[0].position.z, 2.4f);
    EXPECT_FLOAT_EQ(s.prefab[0].rotate.y, 1);
    // The answer sends w as 0 while the identity rotation has 1, so this shows that the sent value
    // replaced the default.
    EXPECT_FLOAT_EQ(s.prefab[0].rotate.w, 0);
    // Absent: identity rotation, unit scale, origin.
    EXPECT_FLOAT_EQ(s.prefab[1].rotate.w, 1);
    EXPECT_FLOAT_EQ(s.prefab[1].scale.x, 1);
    EXPECT_FLOAT_EQ(s.prefab[1].position.x, 0);
    EXPECT_EQ(s.mapId, 7);
    EXPECT_EQ(s.isLimit, 1);
    EXPECT_EQ(s.md5, "AB");
    ASSERT_EQ(s.waypointList.size(), 1u);
    EXPECT_EQ(s.waypointList[0].waypoints, std::vector<std::string>{"Desk"});
    // Written back in the record's key order, floats in their shortest form.
    const std::string text = json::ToText(s.waypointList[0]);
    EXPECT_EQ(text, R"({"name":"Door","positions":{"x":1,"y":0,"z":3},"waypoints":["Desk"]})");

    EXPECT_FALSE((json::ParseRecord<Baseclass<ANSshopInfo>>(R"({"data":{"mapId":"seven"}})")));
    // The array is refused two levels down, in ReadVector, and that fails the whole answer.
    EXPECT_FALSE((json::ParseRecord<Baseclass<ANSshopInfo>>(R"({"data":{"prefab":[{"position":[1,2,3]}]}})")));
}

TEST(ShopRecordsTest, ShopListTellsWhichListsWereThere) {
    auto both = json::ParseRecord<ANSshopListsInfo>(R"({"shopNames":["A"],"isLimits":[1]})");
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->hasShopNames && both->hasIsLimits);
    // A null list reads without error but counts as not sent.
    auto one = json::ParseRecord<ANSshopListsInfo>(R"({"shopNames":["A"],"isLimits":null})");
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->hasShopNames);
    EXPECT_FALSE(one->hasIsLimits);
}

}  // namespace
}  // namespace veyla
