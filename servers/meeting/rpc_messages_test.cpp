/*
 * Checks the wire format from both ends: text given to the parsers and readers, and text produced
 * by the answer builders. Requests are mostly written as raw JSON, so the tests also fix which
 * layouts, number forms and missing members are accepted. Answers are mostly compared as whole
 * strings, which makes member order and spacing part of the contract. Refusals are tested in
 * tables of bad input, with the offending text printed when a row fails.
 */
#include "servers/meeting/rpc_messages.h"

#include <gtest/gtest.h>

namespace servers::meeting {
namespace {

using Json = nlohmann::json;

// RequestTopic and RoomOfRequest are checked as inverses with R-42.
TEST(RpcMessages, TopicsCarryTheAppIdAndTheRoomCode) {
    Topics topics("app1");
    EXPECT_EQ(topics.RequestFilter(), "kavrin/app1/rpc/request/+");
    EXPECT_EQ(topics.ResponseTopic("A1"), "kavrin/app1/rpc/response/A1");
    EXPECT_EQ(topics.AliveTopic(), "kavrin/app1/rpc/alive");
    EXPECT_EQ(topics.RoomOfRequest("kavrin/app1/rpc/request/A1"), "A1");
    EXPECT_EQ(topics.RoomOfRequest(topics.RequestTopic("R-42")), "R-42");
    // Near misses, each wrong in one way: no room, the response branch, another app id, an extra
    // level, and the alive topic.
    for (const char* other : {"kavrin/app1/rpc/request/", "kavrin/app1/rpc/response/A1", "kavrin/app2/rpc/request/A1",
                              "kavrin/app1/rpc/request/A1/x", "kavrin/app1/rpc/alive"}) {
        EXPECT_FALSE(topics.RoomOfRequest(other)) << other;
    }
    EXPECT_EQ(Topics(std::string(kDefaultAppId)).RequestFilter(),
              "kavrin/7f1c9e42b0a86d35e4c2a91f06b8d7e3/rpc/request/+");
}

TEST(RpcMessages, NumbersAreReadFromJsonNumbersOrDecimalText) {
    struct Case {
        const char* json;
        bool idOk;
        std::uint32_t id;
        bool intOk;
        int integer;
    };
    // Each row goes through both readers, so it also shows where they differ: 4294967295 is the
    // largest id but too big for an int, and -1 is an int but no id. 18446744073709551615 would
    // slip through ReadInt as -1 if it were read as signed. The row with a leading blank shows
    // that text is not trimmed.
    const Case cases[] = {
        {"42", true, 42, true, 42},
        {"\"42\"", true, 42, true, 42},
        {"0", true, 0, true, 0},
        {"4294967295", true, 4294967295u, false, 0},
        {"4294967296", false, 0, false, 0},
        {"18446744073709551615", false, 0, false, 0},
        {"-1", false, 0, true, -1},
        {"\"-1\"", false, 0, true, -1},
        {"1.5", false, 0, false, 0},
        {"\"4x\"", false, 0, false, 0},
        {"\"\"", false, 0, false, 0},
        {"\" 4\"", false, 0, false, 0},
        {"true", false, 0, false, 0},
        {"null", false, 0, false, 0},
        {"[1]", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        const Json value = Json::parse(c.json);
        auto id = ReadId(value);
        // ASSERT rather than EXPECT, because the result is dereferenced next and must hold a value
        // by then.
        ASSERT_EQ(id.has_value(), c.idOk) << c.json;
        if (c.idOk) {
            EXPECT_EQ(*id, c.id) << c.json;
        }
        auto integer = ReadInt(value);
        ASSERT_EQ(integer.has_value(), c.intOk) << c.json;
        if (c.intOk) {
            EXPECT_EQ(*integer, c.integer) << c.json;
        }
    }
}

TEST(RpcMessages, RequestEnvelopes) {
    // The clients write indented text; any layout is read.
    auto join = ParseRequest("{\n  \"method\": 1,\n  \"data\": {\n    \"id\": 42\n  }\n}");
    ASSERT_TRUE(join) << join.error();
    EXPECT_EQ(join->method, 1u);
    EXPECT_EQ(join->data, Json::parse(R"({"id":42})"));

    // The method comes as text here, and a request without "data" succeeds with a null tree rather
    // than an error.
    auto noData = ParseRequest(R"({"method":"3"})");
    ASSERT_TRUE(noData);
    EXPECT_EQ(noData->method, 3u);
    EXPECT_TRUE(noData->data.is_null());

    // The rows fail at different steps: no valid JSON, no object, no method, or a method that is
    // no id. The last one lacks its closing brace.
    for (const char* bad : {"", "not json", "[1,2]", "{\"data\":1}", "{\"method\":-1}", "{\"method\":\"x\"}",
                            "{\"method\":null}", "{\"method\":1"}) {
        EXPECT_FALSE(ParseRequest(bad)) << bad;
    }
}

TEST(RpcMessages, RequestData) {
    auto join = ReadJoin(Json::parse(R"({"id":"42","nickName":"Ann","platform":1,"isMaster":true})"));
    ASSERT_TRUE(join) << join.error();
    EXPECT_EQ(join->id, 42u);
    EXPECT_EQ(join->nickName, "Ann");
    EXPECT_EQ(join->platform, 1);
    EXPECT_TRUE(join->isMaster);

    // A null nick name counts as absent, and the missing platform stays 0. The flag is given as
    // text.
    auto minimal = ReadJoin(Json::parse(R"({"id":7,"nickName":null,"isMaster":"false"})"));
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->nickName, "");
    EXPECT_EQ(minimal->platform, 0);
    EXPECT_FALSE(minimal->isMaster);

    // Only the first row lacks the id; the other objects carry a member of the wrong type or
    // range, and the last two rows are no objects.
    for (const char* bad : {R"({"nickName":"Ann"})", R"({"id":-4})", R"({"id":1,"nickName":5})",
                            R"({"id":1,"platform":"ios"})", R"({"id":1,"isMaster":1})", "42", "[42]"}) {
        EXPECT_FALSE(ReadJoin(Json::parse(bad))) << bad;
    }

    auto ids = ReadIdList(Json::parse(R"([42,"43"])"));
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::uint32_t>{42, 43}));
    // An empty list is a success that holds no ids, not a failure.
    EXPECT_TRUE(ReadIdList(Json::array())->empty());
    EXPECT_FALSE(ReadIdList(Json::parse("42")));
    EXPECT_FALSE(ReadIdList(Json::parse(R"([42,"x"])")));

    auto mode = ReadModeChange(Json::parse(R"({"channelModel":"2","shareId":42})"));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->channelModel, 2);
    EXPECT_EQ(mode->shareId, 42u);
    EXPECT_FALSE(ReadModeChange(Json::parse(R"({"channelModel":2})")));
    EXPECT_FALSE(ReadModeChange(Json::parse("2")));
}

TEST(RpcMessages, AliveMessages) {
    auto alive = ParseAlive("{\n  \"id\": 42,\n  \"roomCode\": \"A1\"\n}");
    ASSERT_TRUE(alive) << alive.error();
    EXPECT_EQ(alive->id, 42u);
    EXPECT_EQ(alive->roomCode, "A1");
    // Both members are required, and the room must be non-empty text; the number 7 is not
    // converted.
    for (const char* bad : {R"({"id":42})", R"({"roomCode":"A1"})", R"({"id":42,"roomCode":7})",
                            R"({"id":42,"roomCode":""})", "x"}) {
        EXPECT_FALSE(ParseAlive(bad)) << bad;
    }
}

TEST(RpcMessages, OverLongOrOverDeepTextIsRefusedBeforeParsing) {
    // 40000 brackets stay under the 65536 bytes allowed for a request, so there the depth limit
    // has to refuse them. The same text is far over the 4096 bytes of an alive message, where the
    // size limit answers instead.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    auto deepData = ParseRequest(R"({"method":6,"data":)" + deep + "}");
    ASSERT_FALSE(deepData);
    EXPECT_EQ(deepData.error(), "JSON nested deeper than 8 levels");
    auto hugeAlive = ParseAlive(R"({"id":)" + deep + R"(,"roomCode":"A1"})");
    ASSERT_FALSE(hugeAlive);
    // The size is 40000 brackets plus 6 bytes before them and 17 after, so editing the literal
    // changes the expected number.
    EXPECT_EQ(hugeAlive.error(), "JSON text of 40023 bytes is over the limit of 4096");
    // The outer object is the first level and the four arrays make five, one more than allowed.
    auto deepAlive = ParseAlive(R"({"id":[[[[1]]]],"roomCode":"A1"})");
    ASSERT_FALSE(deepAlive);
    EXPECT_EQ(deepAlive.error(), "JSON nested deeper than 4 levels");
    auto longNick = ParseRequest(R"({"method":1,"data":{"id":1,"nickName":")" + std::string(70000, 'x') + "\"}}");
    ASSERT_FALSE(longNick);
    // rfind with position 0 tests only the start of the text, which leaves the byte count open.
    EXPECT_EQ(longNick.error().rfind("JSON text of ", 0), 0u) << longNick.error();
    // Real requests are far inside: a join with a long nick name, and a quit
    // of a hundred ids.
    EXPECT_TRUE(ParseRequest(R"({"method":1,"data":{"id":1,"nickName":")" + std::string(1000, 'x') + "\"}}"));
    EXPECT_TRUE(ParseRequest(Json{{"method", 2}, {"data", std::vector<std::uint32_t>(100, 4000000000u)}}.dump(2)));
    // Errors quote a value only in part.
    auto wrongId = ReadId(Json(std::string(500, '7')));
    ASSERT_FALSE(wrongId);
    EXPECT_LT(wrongId.error().size(), 120u) << wrongId.error();
}

TEST(RpcMessages, AnswersUseJsonNumbersInTheDocumentedOrder) {
    EXPECT_EQ(JoinAnswer(42, 1), R"({"method":1,"data":{"id":42,"joinNum":1},"status":0})");
    EXPECT_EQ(JoinRefusal(43), R"({"method":1,"data":{"id":43},"status":1})");
    EXPECT_EQ(QuitAnswer({42, 43}), R"({"method":2,"data":[42,43]})");
    EXPECT_EQ(QuitAnswer({}), R"({"method":2,"data":[]})");
    EXPECT_EQ(ModeAnswer(2, 42), R"({"method":4,"data":{"channelModel":2,"shareId":42}})");
    EXPECT_EQ(ValueAnswer(RpcMethod::ShareChange, 42), R"({"method":5,"data":42})");
    // The largest id must come out as a positive number, which a 32-bit signed value could not
    // carry.
    EXPECT_EQ(ValueAnswer(RpcMethod::MasterChange, 4294967295), R"({"method":6,"data":4294967295})");
    EXPECT_EQ(ValueAnswer(RpcMethod::VideoEncode, 3), R"({"method":7,"data":3})");

    ChannelStatus status;
    // The two members differ in every field, so swapped or repeated values would show in the text
    // below.
    status.users = {{42, "Ann", 1, 0}, {43, "李雷", 0, 1}};
    status.channelModel = 2;
    status.shareId = 43;
    status.masterId = 42;
    status.videoEncode = 1;
    status.resources = {{"/files/report.pdf", "Ann", 42, "report.pdf"}};
    status.whiteBoardId = "wb1";
    EXPECT_EQ(StatusAnswer(status),
              R"({"method":3,"data":{"user":[{"id":42,"nickName":"Ann","platform":1,"joinNum":0},)"
              R"({"id":43,"nickName":"李雷","platform":0,"joinNum":1}],"channelModel":2,"shareId":43,)"
              R"("masterId":42,"videoEncode":1,"resources":[{"url":"/files/report.pdf","nickName":"Ann",)"
              R"("uploader":42,"fileName":"report.pdf"}],"whiteBoardId":"wb1"}})");
    EXPECT_EQ(StatusAnswer(std::nullopt), R"({"method":3,"data":{"user":[]}})");

    // Text that is not UTF-8 is written with replacement characters rather
    // than failing the whole answer.
    status.resources[0].fileName = "bad\xff.pdf";
    // The byte FF can never occur in UTF-8. It comes out as EF BF BD, the encoding of the
    // replacement character U+FFFD, and the text around it stays.
    EXPECT_NE(StatusAnswer(status).find("bad\xEF\xBF\xBD.pdf"), std::string::npos);
}

}  // namespace
}  // namespace servers::meeting
