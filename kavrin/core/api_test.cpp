/*
 * Checks the backend calls against a local HTTP server that records the last request and replies
 * with a text chosen by the test. The fixture points Config at that server, so requests take the
 * real path through the client and back to the main thread. Tests set the answer, make a call, run
 * the engine until the callback fires and then inspect what the server saw. The settings test at
 * the end needs neither server nor engine and exercises Config alone.
 */
#include "kavrin/core/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/log_message_manager.h"
#include "kavrin/core/ui_templates.h"
#include "platform/engine/find.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"
#include "testing/net/http_test_server.h"

using namespace kavrin;
using testing_support::HasLogContaining;

namespace {

class ApiTest : public testing_support::EngineFixture {
protected:
    fixtures::HttpTestServer http;
    std::mutex mutex;
    httplib::Request seen;  // the last request, guarded by mutex
    std::string answer;

    void SetUp() override {
        EngineFixture::SetUp();
        RegisterNoticeTemplates();
        // Runs on the server's side while the test waits, hence the lock around the recorded
        // request.
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen = req;
            res.set_content(answer, "application/json");
        };
        http.server().Post("/new/token", record);
        http.server().Post("/new/user/upload", record);
        http.server().Get("/new/files/R1/a.jpg", record);
        ASSERT_TRUE(http.Start());
        Config::apiAddress = http.Url("");
        Config::clientId = "client-7";
        // Distinctive values, so that finding one in a log line can only mean that the credential
        // was logged.
        Config::clientSecret = "s3cret-client";
        Config::apiUsername = "ben";
        Config::apiPassword = "pa55-word";
        ChannelManager::Channel.code = "R1";
    }

    std::string Field(const char* name) {
        std::lock_guard lock(mutex);
        if (seen.has_param(name)) return seen.get_param_value(name);
        if (seen.has_file(name)) return seen.get_file_value(name).content;
        return "<none>";
    }
    std::string Header(const char* name) {
        std::lock_guard lock(mutex);
        return seen.has_header(name) ? seen.get_header_value(name) : "<none>";
    }
    void ExpectNoSecretLogged() {
        for (const auto& text : logs().Texts()) {
            EXPECT_EQ(text.find("s3cret-client"), std::string::npos) << text;
            EXPECT_EQ(text.find("pa55-word"), std::string::npos) << text;
        }
    }
};

TEST_F(ApiTest, LoginSendsTheCredentialsAndReadsTheAnswerWithoutRegardToCase) {
    // The member names vary in case and the id is a string: "42" must still be read as the number
    // 42.
    answer = R"({"STATUS":20000,"Message":"ok","data":{"ID":"42","Token":"t-42"}})";
    std::optional<LoginResponses> got;
    Api::Login([&](const LoginResponses& r) { got = r; });
    ASSERT_TRUE(RunUntilReal([&] { return got.has_value(); }));
    EXPECT_EQ(got->status, 20000);
    EXPECT_EQ(got->data.id, 42u);
    EXPECT_EQ(got->data.token, "t-42");
    EXPECT_EQ(Field("username"), "ben");
    EXPECT_EQ(Field("password"), "pa55-word");
    EXPECT_EQ(Field("clientId"), "client-7");
    EXPECT_EQ(Field("clientSecret"), "s3cret-client");
    EXPECT_EQ(Header("Authorization"), "Bearer");

    answer = "<html>";
    bool called = false;
    Api::Login([&](const LoginResponses&) { called = true; });
    ASSERT_TRUE(RunUntilReal([&] { return logs().Contains("登录失败") || logs().Texts().size() > 0; }));
    // The condition never holds, so this just runs the engine for 300 ms and gives a wrongly made
    // callback time to arrive before the check.
    RunUntilReal([&] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
    EXPECT_THAT(logs(), HasLogContaining("登录失败"));
    ExpectNoSecretLogged();
}

TEST_F(ApiTest, UploadIsMultipartIntoTheRoomAndShowsTheBannerOnlyOnSuccess) {
    // Each body is paired with the number of success banners expected: one for status 20000, none
    // for a refusal or for text that is not JSON.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {R"({"status":20000,"data":{"fileName":"p.jpg","uploader":3,"nickName":"Ben","url":"/files/R1/p.jpg"}})", 1},
        {R"({"status":40100,"message":"no"})", 0},
        {"not json", 0},
    };
    for (const auto& [body, banners] : cases) {
        // Clears banners left by the previous case; otherwise the one from the first case would be
        // counted again in the second.
        for (auto* b : engine::FindObjectsOfType<LogMessage>()) engine::DestroyImmediate(b->gameObject());
        answer = body;
        std::optional<std::string> got;
        Api::UploadImage({1, 2, 3}, "p.jpg", "tok-3", [&](const std::string& text) { got = text; });
        ASSERT_TRUE(RunUntilReal([&] { return got.has_value(); })) << body;
        // The callback gets the body unchanged in all three cases, the unreadable one included.
        EXPECT_EQ(*got, body);
        size_t shown = 0;
        for (auto* b : engine::FindObjectsOfType<LogMessage>()) shown += b->text && b->text->text() == "文件上传成功";
        EXPECT_EQ(shown, banners) << body;
    }
    // The recorded request is that of the last case. The calls differ only in the server's answer,
    // so checking one request covers them all.
    std::lock_guard lock(mutex);
    ASSERT_TRUE(seen.has_file("files"));
    EXPECT_EQ(seen.get_file_value("files").filename, "p.jpg");
    EXPECT_EQ(seen.get_file_value("files").content_type, "application/x-gzip");
    EXPECT_EQ(seen.get_file_value("files").content, std::string("\x01\x02\x03", 3));
    EXPECT_EQ(seen.get_file_value("roomCode").content, "R1");
    EXPECT_EQ(seen.get_file_value("clientId").content, "client-7");
    EXPECT_EQ(seen.get_header_value("Authorization"), "Bearer tok-3");
}

TEST_F(ApiTest, DownloadAppendsThePathAsItStandsAndStreams) {
    answer = "0123456789";
    std::string streamed;
    std::mutex streamMutex;
    std::optional<int> status;
    // The headers and progress callbacks are left empty, which a caller may do.
    Api::Download("/files/R1/a.jpg", "tok-9", {}, {},
                  [&](platform::files::ByteView piece) {
                      // The pieces arrive on the client's I/O thread, so the string they are
                      // appended to needs its own lock.
                      std::lock_guard lock(streamMutex);
                      streamed.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                      return true;
                  },
                  [&](const platform::net::HttpResponse& r) { status = r.statusCode; });
    ASSERT_TRUE(RunUntilReal([&] { return status.has_value(); }));
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(streamed, "0123456789");
    EXPECT_EQ(Header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(Header("clientId"), "client-7");
    // The path's own "/" follows "/new" directly, giving "/new/files/x" with no separator added.
    EXPECT_EQ(Api::Url("/files/x"), http.Url("/new/files/x"));
}

TEST(ApiSettingsTest, CredentialsComeFromTheFileAndTheEnvironmentWithNoBuiltInValues) {
    Config::Reset();
    EXPECT_TRUE(Config::clientId.empty() && Config::clientSecret.empty() && Config::apiUsername.empty() &&
                Config::apiPassword.empty());
    // ApplySettings returns an error text, so the empty string means that the settings were
    // accepted.
    EXPECT_EQ(Config::ApplySettings({{"clientId", "c"}, {"clientSecret", "s"}, {"apiUsername", "u"},
                                     {"apiPassword", "p"}}),
              "");
    EXPECT_EQ(Config::clientSecret, "s");
    // A number where text is expected must be reported.
    EXPECT_NE(Config::ApplySettings({{"clientSecret", 5}}), "");
    ::setenv("KAVRIN_CLIENT_SECRET", "from-env", 1);
    ::setenv("KAVRIN_API_PASSWORD", "pw-env", 1);
    // Applied after the settings, the environment wins: the secret goes from "s" to "from-env".
    Config::ApplyEnvironment();
    ::unsetenv("KAVRIN_CLIENT_SECRET");
    ::unsetenv("KAVRIN_API_PASSWORD");
    EXPECT_EQ(Config::clientSecret, "from-env");
    EXPECT_EQ(Config::apiPassword, "pw-env");
    // Config is static, so these values would otherwise carry over into later tests in the same
    // process.
    Config::Reset();
}

}  // namespace
