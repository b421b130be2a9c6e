/*
 * Checks the relay's framing and parsing from both sides: what the encoders write must come back
 * unchanged, and malformed streams, bodies and uids must be refused. A last test pins the channel
 * token to a known value and to its exact inputs. The tests work on byte vectors in memory and
 * need no socket.
 */
#include "platform/rtc/relay_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtc/channel_token.h"

namespace relay = platform::rtc::relay;
using platform::rtc::ChannelTokenMatches;
using platform::rtc::MakeChannelToken;

namespace {

// TCP may deliver bytes in any portions, so the same two-message stream is replayed in pieces of
// 1, 3 and 7 bytes and as a whole, each time through a new reader.
TEST(RelayProtocolTest, MessagesSurviveAnyCuttingOfTheStream) {
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    // The negative timestamp shows that the sign survives the unsigned wire form.
    relay::VideoHeader header{42, 720, 1280, -5, 9};
    std::vector<uint8_t> stream = relay::EncodeControl({{"type", "join"}, {"uid", 42}});
    const std::vector<uint8_t> video = relay::EncodeVideo(header, jpeg);
    stream.insert(stream.end(), video.begin(), video.end());

    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        relay::MessageReader reader;
        std::vector<relay::Message> got;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be shorter than the others, hence the min.
            reader.Append(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            // One piece can complete more than one message, as the whole stream does, so Next is
            // called until it has nothing more.
            while (true) {
                auto next = reader.Next();
                ASSERT_TRUE(next) << next.error();
                if (!next->has_value()) break;
                got.push_back(std::move(**next));
            }
        }
        ASSERT_EQ(got.size(), 2u) << "piece " << piece;
        auto control = relay::ParseControl(got[0].body);
        ASSERT_TRUE(control);
        EXPECT_EQ(relay::UidOf(*control), 42u);
        ASSERT_EQ(got[1].type, relay::MessageType::Video);
        auto view = relay::ParseVideo(got[1].body);
        ASSERT_TRUE(view) << view.error();
        EXPECT_EQ(view->header.uid, 42u);
        EXPECT_EQ(view->header.width, 720u);
        EXPECT_EQ(view->header.height, 1280u);
        EXPECT_EQ(view->header.timestamp, -5);
        EXPECT_EQ(view->header.sequence, 9u);
        EXPECT_THAT(std::vector<uint8_t>(view->jpeg.begin(), view->jpeg.end()), testing::ElementsAreArray(jpeg));
        // Every byte must be consumed; a remainder would mean that a length was miscounted.
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// The chosen uid has four different bytes, so a wrong byte order would show. The width is checked
// as well, to prove that the stamp stays within its 4 bytes.
TEST(RelayProtocolTest, TheRelayStampsTheSenderOverWhatTheClientWrote) {
    std::vector<uint8_t> frame = relay::EncodeVideo({1, 2, 2, 0, 1}, std::vector<uint8_t>{7});
    relay::StampVideoUid(frame, 0xABCDEF01u);
    // ParseVideo takes only the body, so the 4 length bytes and the type byte are skipped.
    auto view = relay::ParseVideo(std::span(frame).subspan(5));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->header.uid, 0xABCDEF01u);
    EXPECT_EQ(view->header.width, 2u);
}

TEST(RelayProtocolTest, StreamsThatCannotBeFramedAreErrors) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0, 0, 0, 0},                      // empty message
        {0x01, 0x00, 0x00, 0x01, 1},       // 16 MiB + 1
        {0, 0, 0, 2, 9, 0},                // unknown type
    };
    for (const auto& bytes : bad) {
        // A new reader for each case, since a failed one keeps the offending bytes at its front.
        relay::MessageReader reader;
        reader.Append(bytes);
        EXPECT_FALSE(reader.Next());
    }
}

// Covers text that is no JSON, an object without a type, JSON that is not an object, nesting
// beyond the depth limit, and video bodies with no picture or an unusable size.
TEST(RelayProtocolTest, BodiesThatAreNotWhatTheyClaimAreRefused) {
    const std::string notJson = "{nope";
    EXPECT_FALSE(relay::ParseControl(std::vector<uint8_t>(notJson.begin(), notJson.end())));
    const std::string noType = R"({"uid":1})";
    EXPECT_FALSE(relay::ParseControl(std::vector<uint8_t>(noType.begin(), noType.end())));
    const std::string array = "[1]";
    EXPECT_FALSE(relay::ParseControl(std::vector<uint8_t>(array.begin(), array.end())));
    // A deep value is refused before a tree is built, so it never reaches
    // a recursive copy or dump.
    const std::string deep = R"({"type":"joined","x":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
    // The text is about 10,000 bytes, well under the 64 KiB limit, so it is the depth limit of 8
    // that refuses it. The error text is checked to make sure of that.
    auto refused = relay::ParseControl(std::vector<uint8_t>(deep.begin(), deep.end()));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("nested deeper"), std::string::npos) << refused.error();

    EXPECT_FALSE(relay::ParseVideo(std::vector<uint8_t>(relay::kVideoHeaderBytes, 0)));  // no picture
    // EncodeVideo does not check sizes, so it can build the bad messages that ParseVideo has to
    // refuse: a width of 5000, then one of 0.
    std::vector<uint8_t> huge = relay::EncodeVideo({1, 5000, 10, 0, 1}, std::vector<uint8_t>{1});
    EXPECT_FALSE(relay::ParseVideo(std::span(huge).subspan(5)));
    std::vector<uint8_t> zero = relay::EncodeVideo({1, 0, 10, 0, 1}, std::vector<uint8_t>{1});
    EXPECT_FALSE(relay::ParseVideo(std::span(zero).subspan(5)));
}

// Tries both ends of the range and the first value beyond each. The int literals 0 and -1 take
// UidOf's signed branch, the unsigned ones the other.
TEST(RelayProtocolTest, UidsAreUnsigned32BitNumbers) {
    EXPECT_EQ(relay::UidOf({{"uid", 4294967295u}}), 4294967295u);
    EXPECT_EQ(relay::UidOf({{"uid", 0}}), 0u);
    EXPECT_FALSE(relay::UidOf({{"uid", -1}}));
    EXPECT_FALSE(relay::UidOf({{"uid", 4294967296ull}}));
    EXPECT_FALSE(relay::UidOf({{"uid", "42"}}));
    EXPECT_FALSE(relay::UidOf(nlohmann::json::object()));
}

TEST(ChannelTokenTest, TokensAreTheHmacOfChannelAndUid) {
    // HMAC-SHA-256("topsecret", "A1:42"), computed independently.
    EXPECT_EQ(MakeChannelToken("topsecret", "A1", 42),
              "c0f6e6e5b0ad5302fc09cefae74300960bc5c3655db4e8a8bc2afd035e5454d7");
    const std::string token = MakeChannelToken("topsecret", "A1", 42);
    EXPECT_TRUE(ChannelTokenMatches("topsecret", "A1", 42, token));
    // Each of the next three checks changes a single input, so each input is shown to count.
    EXPECT_FALSE(ChannelTokenMatches("topsecret", "A1", 43, token));
    EXPECT_FALSE(ChannelTokenMatches("topsecret", "A2", 42, token));
    EXPECT_FALSE(ChannelTokenMatches("other", "A1", 42, token));
    std::string upper = token;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The comparison is case-sensitive: the same digits in capitals do not match.
    EXPECT_FALSE(ChannelTokenMatches("topsecret", "A1", 42, upper));
    EXPECT_FALSE(ChannelTokenMatches("topsecret", "A1", 42, ""));
    // The token has 64 hex digits; one digit short must fail, so a matching prefix is not enough.
    EXPECT_FALSE(ChannelTokenMatches("topsecret", "A1", 42, token.substr(0, 63)));
}

}  // namespace
