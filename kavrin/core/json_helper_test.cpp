/*
 * Checks JsonHelper in both directions over small local records: writing with ToJson and ToText,
 * strict reading with FromJson, and lenient mapping with ToObject and ParuseToObject. FromJson
 * ignores the case of member names and fails on a bad value, giving its path. The mapper matches
 * names exactly, logs a bad member and carries on, and passes over the kinds it does not convert.
 * The plain tests judge returned values alone, while the JsonMapperTest fixture also counts error
 * entries in the captured log, so a skipped member can be told from a failed one.
 */
#include "kavrin/core/json_helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kavrin/core/view_model_base.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace {

using kavrin::JsonHelper;
using kavrin::json::JsonText;
using testing::HasSubstr;
using testing_support::HasLogOfType;

// Enum members are written as their number, so DragMove shows up as 13 and Line as 10 in the
// expected texts.
enum class Mark : std::int32_t { Arrow = 0, Point = 4, Line = 10 };
enum class Gesture : std::int32_t { None = 0, Tap = 4, DragMove = 13 };

struct Touch {
    float deltaPinch = 0;
    float twistAngle = 0;
    Gesture type = Gesture::None;
    std::int32_t touchCount = 0;
    engine::Vector2 deltaPosition;
    engine::Vector2 position;
    // Compares floats exactly, so a round trip passes only if every float is written in a form
    // that reads back to the same value.
    bool operator==(const Touch&) const = default;
    KAVRIN_JSON_FIELDS(Touch, deltaPinch, twistAngle, type, touchCount, deltaPosition, position)
};

struct Control {
    std::string DrawId;
    Mark MarkType = Mark::Arrow;
    std::int32_t UserNum = 0;
    std::int32_t ImgWidth = 0;
    std::int32_t ImgHeight = 0;
    bool IsDrawEnd = false;
    // Holds JSON source, not a plain string: it is embedded in the output as a value, and an empty
    // one is written as null.
    JsonText Data;
    bool operator==(const Control&) const = default;
    KAVRIN_JSON_FIELDS(Control, DrawId, MarkType, UserNum, ImgWidth, ImgHeight, IsDrawEnd, Data)
};

struct TouchRequest {
    // Unsigned, so the two readers differ on it: FromJson fills it, the mapper leaves it at 0.
    std::uint32_t requestId = 0;
    Touch touchData;
    Control controlData;
    bool operator==(const TouchRequest&) const = default;
    KAVRIN_JSON_FIELDS(TouchRequest, requestId, touchData, controlData)
};

// Every kind the mapper converts, and some it skips.
struct Kinds {
    engine::Vector3 anchor;
    engine::Color tint;
    // Starts with a value, unlike the other optionals, so that a null read into it can be told
    // from a member that was never touched.
    std::optional<float> scale = 1.0f;
    std::optional<std::int32_t> level;
    std::int64_t joinTime = 0;
    std::optional<std::int64_t> stamp;
    std::optional<bool> flag;
    bool on = false;
    // The mapper leaves id, ratio, list and small at their defaults; FromJson and ToJson do handle
    // list.
    std::uint32_t id = 0;
    double ratio = 0;
    std::vector<std::int32_t> list;
    std::int16_t small = 0;
    KAVRIN_JSON_FIELDS(Kinds, anchor, tint, scale, level, joinTime, stamp, flag, on, id, ratio,
                       list, small)
};

// A view model whose members are accessors.
class MemberStatus : public kavrin::ViewModelBase {
public:
    bool AudioEnable() const { return m_audioEnable; }
    void SetAudioEnable(bool value) { SetProperty(m_audioEnable, value, "AudioEnable"); }
    const std::string& NickName() const { return m_nickName; }
    void SetNickName(const std::string& value) { SetProperty(m_nickName, value, "NickName"); }
    std::uint32_t SenderId = 0;

    // Values reachable only through a getter and a setter go in as Property, plain data members as
    // Field. The order of the tuple is the order in which ToJson writes them.
    static constexpr auto JsonFields() {
        using namespace kavrin::json;
        return std::make_tuple(
            Property("AudioEnable", &MemberStatus::AudioEnable, &MemberStatus::SetAudioEnable),
            Property("NickName", &MemberStatus::NickName, &MemberStatus::SetNickName),
            Field("SenderId", &MemberStatus::SenderId));
    }

private:
    bool m_audioEnable = false;
    std::string m_nickName;
};

// Leaves deltaPosition and IsDrawEnd at their defaults, so the expected text also shows how
// untouched members are written.
TouchRequest SampleRequest() {
    TouchRequest r;
    // Above 2147483647, the largest signed 32-bit value, so passing it through a signed integer
    // would change the number.
    r.requestId = 4000000000u;
    r.touchData.deltaPinch = 0.1f;
    r.touchData.twistAngle = -45.5f;
    r.touchData.type = Gesture::DragMove;
    r.touchData.touchCount = 1;
    r.touchData.position = {0.25f, 0.5f};
    r.controlData.DrawId = "7";
    r.controlData.MarkType = Mark::Line;
    r.controlData.UserNum = 2;
    r.controlData.ImgWidth = 1280;
    r.controlData.ImgHeight = 720;
    // The key "b" stands before "a", so a writer that sorted keys would produce a different text.
    r.controlData.Data.text = R"({"b":1,"a":[true,null]})";
    return r;
}

TEST(JsonHelperTest, ToJsonIsCompactInDeclarationOrder) {
    EXPECT_EQ(JsonHelper::ToJson(SampleRequest()),
              R"({"requestId":4000000000,"touchData":{"deltaPinch":0.1,"twistAngle":-45.5,)"
              R"("type":13,"touchCount":1,"deltaPosition":"0,0","position":"0.25,0.5"},)"
              R"("controlData":{"DrawId":"7","MarkType":10,"UserNum":2,"ImgWidth":1280,)"
              R"("ImgHeight":720,"IsDrawEnd":false,"Data":{"b":1,"a":[true,null]}}})");

    Kinds kinds;
    kinds.tint = engine::Color(1.0f, 0.5f, 0.0f, 1.0f);
    // Needed because scale starts at 1; the other optionals are empty already.
    kinds.scale.reset();
    kinds.list = {3, -1};
    // Whole numbers look different by place: a JSON number keeps its fraction ("ratio":0.0), while
    // the numbers inside a vector or colour text drop it ("1,0.5,0,1").
    EXPECT_EQ(JsonHelper::ToJson(kinds),
              R"({"anchor":"0,0,0","tint":"1,0.5,0,1","scale":null,"level":null,"joinTime":0,)"
              R"("stamp":null,"flag":null,"on":false,"id":0,"ratio":0.0,"list":[3,-1],"small":0})");
}

TEST(JsonHelperTest, FloatsGoOutInTheirShortestForm) {
    struct Case {
        float value;
        const char* json;
    };
    // Widened to double, 0.1f would print as 0.10000000149011612, so the digits have to be chosen
    // for the float itself. JSON has no form for NaN or infinity, which is why both become null.
    const Case cases[] = {
        {0.1f, "0.1"},         {1.0f, "1.0"},          {-0.3f, "-0.3"},
        {3.14159f, "3.14159"}, {1e-7f, "1e-07"},       {16777216.0f, "16777216.0"},
        {std::nanf(""), "null"}, {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonHelper::ToJson(c.value), c.json) << c.json;
}

TEST(JsonHelperTest, AnyValueMemberIsWrittenAsTheValueItsTextHolds) {
    Control control;
    // The check below stops just before the bad byte, so it leaves open what is written in its
    // place.
    control.DrawId = "bad \xff byte";  // invalid UTF-8 must not throw
    EXPECT_THAT(JsonHelper::ToJson(control), HasSubstr(R"("DrawId":"bad )"));
    EXPECT_THAT(JsonHelper::ToJson(control), HasSubstr(R"("Data":null)"));
    // Text that does not parse as JSON falls back to a quoted string, which keeps the document
    // around it valid.
    control.Data.text = "not json";
    EXPECT_THAT(JsonHelper::ToJson(control), HasSubstr(R"("Data":"not json")"));
}

TEST(JsonHelperTest, TextFormsRoundTripAndRejectMalformedTexts) {
    // The overload for two floats gives the bare "x,y" text, without quotes around it.
    EXPECT_EQ(JsonHelper::ToJson(0.25f, 0.5f), "0.25,0.5");
    EXPECT_EQ(JsonHelper::ToText(engine::Vector3(1.0f, -2.5f, 0.0f)), "1,-2.5,0");
    EXPECT_EQ(JsonHelper::ToText(engine::Color(1.0f, 0.92f, 0.016f, 1.0f)), "1,0.92,0.016,1");

    // Covers fractions with no exact binary form, an exponent form and a value close to the float
    // maximum, each with both signs.
    for (float f : {0.1f, 1.0f / 3.0f, -123456.789f, 1e-20f, 3.4e38f}) {
        auto back = JsonHelper::ToVector2(JsonHelper::ToJson(f, -f));
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(back->Equals(engine::Vector2(f, -f))) << JsonHelper::ToJson(f, -f);
    }
    auto v3 = JsonHelper::ToVector3("1,2.5,-3");
    ASSERT_TRUE(v3);
    EXPECT_TRUE(v3->Equals(engine::Vector3(1.0f, 2.5f, -3.0f)));
    auto color = JsonHelper::ToColor(" 1 , 0.5,+0,1");  // blanks and a plus are tolerated
    ASSERT_TRUE(color);
    EXPECT_TRUE(color->Equals(engine::Color(1.0f, 0.5f, 0.0f, 1.0f)));

    // An empty part counts as malformed, so "1,2," fails although two numbers are there.
    // Hexadecimal is no decimal number, and 1e99 lies beyond the float range and is refused
    // instead of becoming infinity.
    for (const char* bad :
         {"", "1", "1,2,3", "a,2", "1,", ",1", "1;2", "1,2,", "0x1,2", "1e99,0"}) {
        auto parsed = JsonHelper::ToVector2(bad);
        EXPECT_FALSE(parsed) << '"' << bad << '"';
    }
    // With the right number of parts, the error names the part that failed; with a wrong count, as
    // in the colour below, it gives only the expected form.
    auto notANumber = JsonHelper::ToVector2("0.5,abc");
    ASSERT_FALSE(notANumber);
    EXPECT_EQ(notANumber.error(),
              R"("0.5,abc" is not a text of 2 numbers "x,y": "abc" is not a decimal number)");
    auto wrongCount = JsonHelper::ToColor("1,0,0");
    ASSERT_FALSE(wrongCount);
    EXPECT_EQ(wrongCount.error(), R"("1,0,0" is not a text of 4 numbers "r,g,b,a")");
}

TEST(JsonHelperTest, FromJsonMatchesMemberNamesIgnoringCase) {
    // Mixes the looser forms FromJson accepts: integers and enums as quoted digits, "TRUE" for a
    // bool, 1280.0 for an integer, and a vector either as an object or as text. The unknown member
    // is ignored. "drawid" comes before "DrawId", so a rule that took the first match would give
    // "x".
    auto read = JsonHelper::FromJson<TouchRequest>(
        R"({"REQUESTID":"4000000000","TouchData":{"DeltaPinch":1.5,"TYPE":4,)"
        R"("position":{"X":0.5,"y":0.25},"deltaposition":"1,-1"},)"
        R"("controlData":{"drawid":"x","DrawId":"9","markType":"10","isDrawEnd":"TRUE",)"
        R"("imgWidth":1280.0,"data":{"k":[1,2]}},"unknown":{"deep":1}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->requestId, 4000000000u);
    EXPECT_EQ(read->touchData.deltaPinch, 1.5f);
    EXPECT_EQ(read->touchData.type, Gesture::Tap);
    EXPECT_TRUE(read->touchData.position.Equals(engine::Vector2(0.5f, 0.25f)));
    EXPECT_TRUE(read->touchData.deltaPosition.Equals(engine::Vector2(1.0f, -1.0f)));
    EXPECT_EQ(read->controlData.DrawId, "9");  // the exact name wins
    EXPECT_EQ(read->controlData.MarkType, Mark::Line);
    EXPECT_TRUE(read->controlData.IsDrawEnd);
    EXPECT_EQ(read->controlData.ImgWidth, 1280);
    EXPECT_EQ(read->controlData.Data.text, R"({"k":[1,2]})");

    auto status = JsonHelper::FromJson<MemberStatus>(
        R"({"audioenable":true,"nickname":"李雷","senderid":12})");
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->AudioEnable());
    EXPECT_EQ(status->NickName(), "李雷");
    EXPECT_EQ(status->SenderId, 12u);
    // Names go out in their declared case whatever case came in, and non-ASCII characters are
    // written as they are, not as escapes.
    EXPECT_EQ(JsonHelper::ToJson(*status),
              R"({"AudioEnable":true,"NickName":"李雷","SenderId":12})");
}

TEST(JsonHelperTest, FromJsonFailsWithTheFailingMembersPath) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Nested names are joined with dots, and a failure at the root has no path in front. The
    // limits are exact: 2147483648 is one more than a signed 32-bit integer can hold. A 1 is not
    // taken for true, and null is refused for a plain integer.
    const Case cases[] = {
        {R"({"touchData":{"position":"1"}})",
         R"(touchData.position: "1" is not a text of 2 numbers "x,y")"},
        {R"({"requestId":-1})", "requestId: -1 is out of range for an unsigned 32-bit integer"},
        {R"({"controlData":{"ImgWidth":2.5}})",
         "controlData.ImgWidth: expected an integer, got 2.5"},
        {R"({"controlData":{"ImgWidth":2147483648}})",
         "controlData.ImgWidth: 2147483648 is out of range for a signed 32-bit integer"},
        {R"({"controlData":{"IsDrawEnd":1}})",
         "controlData.IsDrawEnd: expected true or false, got 1"},
        {R"({"touchData":{"touchCount":null}})",
         "touchData.touchCount: expected an integer, got null"},
        {R"({"controlData":{"DrawId":{}}})", "controlData.DrawId: expected a text, got {}"},
        {R"({"touchData":[]})", "touchData: expected a JSON object, got []"},
        {"[1]", "expected a JSON object, got [1]"},
    };
    for (const auto& c : cases) {
        auto read = JsonHelper::FromJson<TouchRequest>(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error);
    }
    // A list element adds its zero-based index to the path, so the second element is list[1].
    auto list = JsonHelper::FromJson<Kinds>(R"({"list":[1,"x"]})");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), R"(list[1]: expected an integer, got "x")");
    auto broken = JsonHelper::FromJson<TouchRequest>(R"({"requestId":)");
    ASSERT_FALSE(broken);
    // Looks for a fragment only, since the rest of the message is the parser's own wording.
    EXPECT_THAT(broken.error(), HasSubstr("parse error"));
}

TEST(JsonHelperTest, NullLeavesRecordsListsAndOptionalsEmpty) {
    auto read = JsonHelper::FromJson<Kinds>(R"({"scale":null,"list":null,"level":3})");
    ASSERT_TRUE(read) << read.error();
    // The default is 1.0, so an empty optional here proves that the null was applied and not
    // skipped.
    EXPECT_EQ(read->scale, std::nullopt);
    EXPECT_EQ(read->level, 3);
    EXPECT_TRUE(read->list.empty());
    auto request = JsonHelper::FromJson<TouchRequest>(R"({"controlData":null,"requestId":1})");
    ASSERT_TRUE(request) << request.error();
    // A null record counts as a default one, whereas a null for a plain integer such as touchCount
    // is an error.
    EXPECT_EQ(request->controlData, Control{});
}

class JsonMapperTest : public testing_support::EngineFixture {
protected:
    // Adds one for each entry of type Error; the comparison binds tighter than the +=, so its bool
    // result is what gets summed.
    size_t Errors() {
        size_t n = 0;
        for (const auto& e : logs().Entries()) n += e.type == engine::LogType::Error;
        return n;
    }
};

TEST_F(JsonMapperTest, MissingMembersKeepDefaultsAndUnsignedMembersStayZero) {
    auto mapped = JsonHelper::ToObject<TouchRequest>(
        R"({"requestId":42,"touchData":{"type":4,"position":"0.5,0.5","touchCount":1,)"
        R"("TwistAngle":9},)"
        R"("controlData":{"MarkType":10,"DrawId":"42","ImgWidth":1280,"Data":{"a":[1]}}})");
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mapped->requestId, 0u);  // unsigned: skipped
    EXPECT_EQ(mapped->touchData.type, Gesture::Tap);
    EXPECT_TRUE(mapped->touchData.position.Equals(engine::Vector2(0.5f, 0.5f)));
    EXPECT_EQ(mapped->touchData.touchCount, 1);
    EXPECT_EQ(mapped->touchData.deltaPinch, 0.0f);  // missing
    EXPECT_EQ(mapped->touchData.twistAngle, 0.0f);  // names match with their case only
    EXPECT_EQ(mapped->controlData.MarkType, Mark::Line);
    EXPECT_EQ(mapped->controlData.DrawId, "42");
    EXPECT_EQ(mapped->controlData.ImgWidth, 1280);
    EXPECT_EQ(mapped->controlData.ImgHeight, 0);
    EXPECT_EQ(mapped->controlData.Data.text, R"({"a":[1]})");
    // Missing members, names in another case and skipped unsigned members are not failures, so
    // none of them may leave an error in the log.
    EXPECT_EQ(Errors(), 0u) << testing_support::DumpLogs(logs());
}

TEST_F(JsonMapperTest, ConvertsEveryMappedKindAndSkipsTheOthers) {
    auto mapped = JsonHelper::ToObject<Kinds>(
        R"({"anchor":"1,2,3","tint":"1,0,0,0.5","scale":null,"level":7,)"
        R"("joinTime":1600000000123,"stamp":-5,"flag":true,"on":true,)"
        R"("id":5,"ratio":0.5,"list":[1,2],"small":3})");
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_TRUE(mapped->anchor.Equals(engine::Vector3(1.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(mapped->tint.Equals(engine::Color(1.0f, 0.0f, 0.0f, 0.5f)));
    EXPECT_EQ(mapped->scale, std::nullopt);
    EXPECT_EQ(mapped->level, 7);
    // Does not fit in 32 bits, so it would come back changed if it were narrowed on the way.
    EXPECT_EQ(mapped->joinTime, 1600000000123);
    EXPECT_EQ(mapped->stamp, -5);
    EXPECT_EQ(mapped->flag, true);
    EXPECT_TRUE(mapped->on);
    // The input holds non-zero values for these four members, so finding defaults here shows that
    // they were skipped, and the error count below that this happened silently.
    EXPECT_EQ(mapped->id, 0u);
    EXPECT_EQ(mapped->ratio, 0.0);
    EXPECT_TRUE(mapped->list.empty());
    EXPECT_EQ(mapped->small, 0);
    EXPECT_EQ(Errors(), 0u) << testing_support::DumpLogs(logs());
}

TEST_F(JsonMapperTest, AFailedMemberIsLoggedAndMappingGoesOn) {
    auto mapped = JsonHelper::ToObject<TouchRequest>(
        R"({"touchData":{"position":"oops","deltaPosition":{"x":1,"y":2},"touchCount":2,)"
        R"("type":"x"},)"
        R"("controlData":[1]})");
    // The mapping succeeds although four members are bad; touchCount, which comes after two of
    // them in the text, is still read.
    ASSERT_TRUE(mapped) << mapped.error();
    EXPECT_EQ(mapped->touchData.touchCount, 2);
    EXPECT_TRUE(mapped->touchData.position.Equals(engine::Vector2()));
    // A value that is no object fails the nested record as a whole, which keeps its defaults and
    // logs one error under its own name.
    EXPECT_EQ(mapped->controlData, Control{});
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "序列化错误：touchData.position: \"oops\" is not a text of 2 "
                                     "numbers \"x,y\""));
    // The object form of a vector, which FromJson accepts, is an error for the mapper: it takes
    // the text form only.
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "序列化错误：touchData.deltaPosition: expected a text \"x,y\", "
                                     "got {\"x\":1,\"y\":2}"));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "序列化错误：touchData.type: expected an integer, got \"x\""));
    EXPECT_THAT(logs(), HasLogOfType(engine::LogType::Error,
                                     "序列化错误：controlData: expected a JSON object, got [1]"));
    // Four bad members give exactly four entries, so no failure is logged twice, for instance
    // again by the record that encloses it.
    EXPECT_EQ(Errors(), 4u);
}

TEST_F(JsonMapperTest, OnlyInputThatIsNoObjectFailsTheWholeMapping) {
    // Text that does not parse, an array and a null document are the three roots tried; each gives
    // a failed result instead of a default record.
    EXPECT_FALSE(JsonHelper::ToObject<Touch>("not json"));
    EXPECT_FALSE(JsonHelper::ToObject<Touch>("[1,2]"));
    EXPECT_FALSE(JsonHelper::ParuseToObject<Touch>(kavrin::json::Json(nullptr)));
    // A null nested record is no record: it keeps its default silently.
    auto request = JsonHelper::ToObject<TouchRequest>(R"({"controlData":null})");
    ASSERT_TRUE(request);
    EXPECT_EQ(Errors(), 0u);

    // A document that is already parsed can be mapped too, without going through text.
    nlohmann::json plain = {{"touchCount", 3}, {"position", "1,2"}};
    auto touch = JsonHelper::ParuseToObject<Touch>(plain);
    ASSERT_TRUE(touch);
    EXPECT_EQ(touch->touchCount, 3);
    EXPECT_TRUE(touch->position.Equals(engine::Vector2(1.0f, 2.0f)));
}

TEST_F(JsonMapperTest, WhatToJsonWritesTheMapperAndFromJsonReadBack) {
    TouchRequest original = SampleRequest();
    original.requestId = 0;  // the mapper skips unsigned members
    // One text feeds both readers, and whole records are compared, so the check takes in the exact
    // floats and the unsorted key order kept in Data.
    const std::string text = JsonHelper::ToJson(original);
    auto mapped = JsonHelper::ToObject<TouchRequest>(text);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, original);
    auto read = JsonHelper::FromJson<TouchRequest>(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, original);
    EXPECT_EQ(Errors(), 0u);
}

TEST(JsonHelperTest, DeeplyNestedDocumentsAreRefused) {
    // The enclosing object is a level as well: 300 brackets make 301 levels, over the limit of
    // 256, and 200 make 201, which fits.
    auto nested = [](int depth) {
        return R"({"Data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    auto deep = JsonHelper::FromJson<Control>(nested(300));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "JSON nested deeper than 256 levels");
    // The mapper refuses the same document, so both ways of reading share the depth limit.
    EXPECT_FALSE(JsonHelper::ToObject<Control>(nested(300)));
    // Brackets inside strings do not count.
    auto inString = JsonHelper::FromJson<Control>(R"({"DrawId":")" + std::string(300, '[') + "\"}");
    ASSERT_TRUE(inString) << inString.error();
    auto fine = JsonHelper::FromJson<Control>(nested(200));
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->Data.text, std::string(200, '[') + std::string(200, ']'));
}

TEST(JsonHelperTest, AnyValueMembersKeepTheTextTheyArrivedAs) {
    // Blanks, escapes and number forms stay as sent; a repeated member gives
    // its last value, as the parser does; names with escapes are matched
    // decoded.
    const std::string text =
        "{ \"DrawId\" : \"7\", \"Data\" : [ 1.50, {\"a\" : \"\\u00e9]\"} ,2e0 ] ,"
        " \"Dat\\u0061\": {\"b\":  null}, \"MarkType\":1 }";
    auto read = JsonHelper::FromJson<Control>(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->DrawId, "7");
    // The escaped name decodes to "Data" and so repeats the earlier member; the later value wins,
    // with its double blank intact.
    EXPECT_EQ(read->Data.text, R"({"b":  null})");
    auto mapped = JsonHelper::ToObject<Control>(
        R"({"Data" :  [ 1.50, {"a" : "x]"} ,2e0 ] , "DrawId":"7"})");
    ASSERT_TRUE(mapped) << mapped.error();
    // The bracket inside the string "x]" must not be taken for the end of the array, and 1.50 and
    // 2e0 must not be rewritten as other forms of the same numbers.
    EXPECT_EQ(mapped->Data.text, R"([ 1.50, {"a" : "x]"} ,2e0 ])");
    // In lists and optionals too.
    auto list = JsonHelper::FromJson<std::vector<Control>>(R"([{"Data": 1.0}, {"Data" : "t"}])");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Data.text, "1.0");
    EXPECT_EQ((*list)[1].Data.text, R"("t")");

    // Gives the member's value as it stands in the source, inner blanks included but without those
    // around it. A missing member and a root that is no object both give nullopt.
    EXPECT_EQ(JsonHelper::RawMember(R"( {"a": {"b" : [1]}, "c":2} )", "a"), R"({"b" : [1]})");
    EXPECT_EQ(JsonHelper::RawMember(R"({"a":1})", "b"), std::nullopt);
    EXPECT_EQ(JsonHelper::RawMember("[1]", "a"), std::nullopt);
}

TEST(JsonHelperTest, LimitsOfAMessageKindBoundSizeAndDepth) {
    // The object counts as one level, so "[[1]]" inside it reaches exactly 3 and fits, while
    // "[[[1]]]" makes 4.
    const platform::files::JsonLimits limits{.maxBytes = 64, .maxDepth = 3};
    auto fits = JsonHelper::FromJson<Control>(R"({"Data":[[1]]})", limits);
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_EQ(fits->Data.text, "[[1]]");
    auto deep = JsonHelper::FromJson<Control>(R"({"Data":[[[1]]]})", limits);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "JSON nested deeper than 3 levels");
    // The size counts the whole text: 11 bytes before the value, 60 in it and 2 after make 73.
    auto big = JsonHelper::FromJson<Control>(R"({"DrawId":")" + std::string(60, 'x') + "\"}", limits);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "JSON text of 73 bytes is over the limit of 64");
    // A limit deeper than the helper's own still keeps the helper's.
    auto helperBound = JsonHelper::Parse(
        std::string(300, '[') + std::string(300, ']'), {.maxBytes = 1024, .maxDepth = 100000});
    // The text has 600 bytes, within maxBytes, so depth alone decides, and the smaller of 100000
    // and 256 applies.
    ASSERT_FALSE(helperBound);
    EXPECT_EQ(helperBound.error(), "JSON nested deeper than 256 levels");
}

}  // namespace
