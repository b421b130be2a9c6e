/*
 * Drives a real Backend over HTTP on a local port, with a RoomState behind its hooks, and checks
 * who may log in, upload and download. The fixture fills two rooms, R1 with Ana and Ben and R2
 * with Eve, so Eve can hold a valid token and still be an outsider to R1. The log sink collects
 * lines during a test, and TearDown searches them for passwords, the client secret and issued
 * tokens. A test that logs in without Token() has to add its token to the list itself.
 */
#include "servers/meeting/backend.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace servers::meeting {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class BackendTest : public ::testing::Test {
protected:
    fs::path folder;
    RoomState rooms{RoomSettings{}};
    std::unique_ptr<Backend> backend;
    // Guards logLines and pushes, which the hooks change on the server's worker threads.
    std::mutex mutex;
    std::vector<std::string> logLines;
    // Counts calls of the addResource hook, so a test can tell that a refused upload never reached
    // the room.
    int pushes = 0;

    void SetUp() override {
        folder = fs::temp_directory_path() / ("backend_test_" + std::to_string(::getpid()) + "_" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "storage");
        // This file sits beside the storage folder, as a target for paths that try to climb out of
        // it.
        std::ofstream(folder / "secret.txt") << "outside the storage";
        auto accounts = ParseBackendAccounts(R"({
            "clients": [{"clientId": "kavrin", "clientSecret": "client-s3cret"}],
            "users": [{"username": "ana", "password": "ana-pw", "id": 1, "nickName": "Ana"},
                      {"username": "ben", "password": "ben-pw", "id": 2, "nickName": "Ben"},
                      {"username": "eve", "password": "eve-pw", "id": 9, "nickName": "Eve"},
                      {"username": "dan", "password": "dan-pw", "id": 4, "token": "dan-token-issued-early"}]})");
        ASSERT_TRUE(accounts) << accounts.error();
        BackendRooms hooks{[this](const std::string& r) { return rooms.Status(r); },
                           [this](const std::string& r, const ShareResource& res) {
                               std::lock_guard lock(mutex);
                               ++pushes;
                               return rooms.AddResource(r, res).changed;
                           }};
        // Port 0 lets the system choose a free port, so test processes running side by side do not
        // collide. Client() asks the backend for the real number.
        backend = std::make_unique<Backend>(BackendSettings{.port = 0, .accounts = *accounts, .storage = folder / "storage"},
                                            hooks, [this](const std::string& line) {
                                                std::lock_guard lock(mutex);
                                                logLines.push_back(line);
                                            });
        ASSERT_TRUE(backend->Start());
        rooms.Join("R1", {1, "Ana", 0, true});
        rooms.Join("R1", {2, "Ben", 0, false});
        rooms.Join("R2", {9, "Eve", 0, false});
    }
    // Destroying the backend first joins its threads, so the log is complete and can be read
    // without the mutex.
    void TearDown() override {
        backend.reset();
        for (const auto& line : logLines) {
            for (const char* secret : {"client-s3cret", "ana-pw", "ben-pw"}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
            for (const auto& token : tokens) EXPECT_EQ(line.find(token), std::string::npos) << line;
        }
        fs::remove_all(folder);
    }

    httplib::Client Client() { return httplib::Client("127.0.0.1", backend->port()); }
    std::vector<std::string> tokens;

    httplib::Result Login(const std::string& user, const std::string& password,
                          const std::string& secret = "client-s3cret") {
        return Client().Post("/new/token", httplib::Params{{"username", user},
                                                            {"password", password},
                                                            {"clientId", "kavrin"},
                                                            {"clientSecret", secret}});
    }
    // Relies on each password being the user name plus "-pw", as in the accounts above. The token
    // is remembered for the log search in TearDown.
    std::string Token(const std::string& user) {
        auto res = Login(user, user + "-pw");
        EXPECT_TRUE(res && res->status == 200);
        std::string token = Json::parse(res->body)["data"]["token"];
        tokens.push_back(token);
        return token;
    }
    httplib::Result Upload(const std::string& token, const std::string& room, const std::string& fileName,
                           const std::string& content = "picture") {
        // Parts with an empty file name act as plain form fields. The backend reads them through
        // the multipart branch of its value lookup.
        httplib::MultipartFormDataItems items = {{"files", content, fileName, "application/x-gzip"},
                                                 {"clientId", "kavrin", "", ""},
                                                 {"clientSecret", "client-s3cret", "", ""},
                                                 {"roomCode", room, "", ""}};
        return Client().Post("/new/user/upload", {{"Authorization", "Bearer " + token}}, items);
    }
    // Sends the client credentials as headers, since a GET has no form. Passing false leaves them
    // out and keeps the token, which tests the client check alone.
    httplib::Result Get(const std::string& path, const std::string& token, bool credentials = true) {
        httplib::Headers headers = {{"Authorization", "Bearer " + token}};
        if (credentials) {
            headers.emplace("clientId", "kavrin");
            headers.emplace("clientSecret", "client-s3cret");
        }
        return Client().Get(path, headers);
    }
};

// Each text breaks one rule: not an object, no clients, an empty secret, a user without a
// password, a token of 5 characters where 16 are needed, and broken JSON.
TEST(BackendAccountsTest, RefusesFilesWithoutUsableCredentials) {
    for (const char* text : {"[]", R"({"users": []})", R"({"clients": [{"clientId": "a", "clientSecret": ""}]})",
                             R"({"clients": [{"clientId": "a", "clientSecret": "b"}], "users": [{"username": "u"}]})",
                             R"({"clients": [{"clientId": "a", "clientSecret": "b"}],
                                 "users": [{"username": "u", "password": "p", "id": 1, "token": "short"}]})",
                             "{bad"}) {
        EXPECT_FALSE(ParseBackendAccounts(text)) << text;
    }
    // Clients alone are enough; the user list may be missing.
    EXPECT_TRUE(ParseBackendAccounts(R"({"clients": [{"clientId": "a", "clientSecret": "b"}]})"));
}

TEST_F(BackendTest, LoginChecksTheClientAndTheUser) {
    // The user name and password are right here, so the 401 comes from the client secret.
    auto wrongClient = Login("ana", "ana-pw", "guess");
    ASSERT_TRUE(wrongClient);
    EXPECT_EQ(wrongClient->status, 401);
    auto wrongPassword = Login("ana", "nope");
    ASSERT_TRUE(wrongPassword);
    EXPECT_EQ(wrongPassword->status, 401);
    auto ok = Login("ben", "ben-pw");
    ASSERT_TRUE(ok);
    Json body = Json::parse(ok->body);
    EXPECT_EQ(body["status"], 20000);
    EXPECT_EQ(body["data"]["id"], 2);
    // 32 random bytes written as two hex digits each make 64 characters.
    EXPECT_EQ(body["data"]["token"].get<std::string>().size(), 64u);
    tokens.push_back(body["data"]["token"]);
}

TEST_F(BackendTest, UploadStoresInTheRoomListsTheFileAndServesItToMembersOnly) {
    const std::string ana = Token("ana"), ben = Token("ben"), eve = Token("eve");
    // An unknown token gives 401 before membership is looked at. Eve's token is valid, so her
    // upload gets as far as the room check and ends in 403.
    EXPECT_EQ(Upload("forged", "R1", "a.jpg")->status, 401);
    EXPECT_EQ(Upload(eve, "R1", "a.jpg")->status, 403);
    auto first = Upload(ana, "R1", "a.jpg", "one");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    Json data = Json::parse(first->body)["data"];
    EXPECT_EQ(data["fileName"], "a.jpg");
    EXPECT_EQ(data["uploader"], 1);
    EXPECT_EQ(data["nickName"], "Ana");
    EXPECT_EQ(data["url"], "/files/R1/a.jpg");
    auto second = Upload(ana, "R1", "a.jpg", "two");
    // The second "a.jpg" is stored as "a(1).jpg", and its parentheses are percent-encoded in the
    // link.
    EXPECT_EQ(Json::parse(second->body)["data"]["url"], "/files/R1/a%281%29.jpg");
    auto listed = rooms.Status("R1")->resources;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], (ShareResource{"/files/R1/a.jpg", "Ana", 1, "a.jpg"}));
    // Four uploads were sent, but the two refused ones did not call the hook.
    EXPECT_EQ(pushes, 2);

    // The server decodes the path back to "a(1).jpg". The body "two" shows that the second upload
    // did not replace the first, and that Ben can read what Ana sent.
    auto got = Get("/new/files/R1/a%281%29.jpg", ben);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "two");
    EXPECT_EQ(Get("/new/files/R1/a.jpg", eve)->status, 403);
    EXPECT_EQ(Get("/new/files/R1/a.jpg", ben, false)->status, 401);
    EXPECT_EQ(Get("/new/files/R1/a.jpg", "")->status, 401);
    EXPECT_EQ(Get("/new/files/R1/none.jpg", ben)->status, 404);
    // A token issued in advance serves its user like a login's.
    rooms.Join("R1", {4, "dan", 0, false});
    // Dan never logs in; his token was put into the map when the backend was constructed.
    EXPECT_EQ(Get("/new/files/R1/a.jpg", "dan-token-issued-early")->status, 200);
}

TEST_F(BackendTest, NamesFromRequestsNeverLeaveTheStorageFolder) {
    const std::string ana = Token("ana");
    // A file name with folders is cut down to its last part and accepted, not refused, so this
    // upload succeeds as "evil.txt" inside R1.
    auto traversal = Upload(ana, "R1", "../../evil.txt", "evil");
    ASSERT_EQ(traversal->status, 200) << traversal->body;
    EXPECT_EQ(Json::parse(traversal->body)["data"]["fileName"], "evil.txt");
    EXPECT_TRUE(fs::exists(folder / "storage" / "R1" / "evil.txt"));
    EXPECT_FALSE(fs::exists(folder / "evil.txt"));
    // Room codes, unlike file names, are not cut down: a code that is not a plain name is refused.
    // The 400 also shows that this check comes before the membership check, which would answer
    // 403.
    for (const char* room : {"..", "../R1", "", "R1/x"}) {
        EXPECT_EQ(Upload(ana, room, "b.txt")->status, 400) << room;
    }
    // Nothing usable is left of "..", so there is no name to store under.
    EXPECT_EQ(Upload(ana, "R1", "..")->status, 400);
    // Some of these may match no route and others reach the handler, so the test does not fix the
    // status. It asks for anything but 200 and for a body without the outside file's text.
    for (const char* path : {"/new/files/R1/..%2F..%2Fsecret.txt", "/new/files/..%2F/secret.txt", "/new/files/R1/..",
                             "/new/files/../secret.txt", "/new/files/R1/%2E%2E"}) {
        auto res = Get(path, ana);
        ASSERT_TRUE(res) << path;
        EXPECT_NE(res->status, 200) << path;
        EXPECT_EQ(res->body.find("outside the storage"), std::string::npos) << path;
    }
    // R1 is the folder made by the accepted upload; the refused ones returned before creating any.
    EXPECT_EQ(fs::directory_iterator(folder / "storage").operator*().path().filename(), "R1");
}

}  // namespace
}  // namespace servers::meeting
