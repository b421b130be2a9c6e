// The file library between real processes: broker, meeting server with its
// backend, two kavrin clients and a third member that uploads over HTTP.

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/e2e/meeting_rig.h"

using namespace std::chrono_literals;
using e2e::Client;
using e2e::MeetingRig;
namespace fs = std::filesystem;

namespace {

// Real processes exchange files here, and the tests judge them from outside: by polling each
// client's last reported state, then by reading its data directory, its trace and the server's
// output. In the first test a member joins over MQTT, uploads over HTTP, and both clients must end
// up with the files on disk. In the second a scripted tap makes a screenshot that must enter the
// client's own library. The backend is set before the rig starts, and the uploader joins before it
// uploads.
constexpr const char* kAppId = "7f1c9e42b0a86d35e4c2a91f06b8d7e3";

// The action is pasted in as bare JSON members, without braces or escaping. At(8, R"("back":
// true)") gives {"at": 8.000000, "back": true}, since to_string prints six decimals.
std::string At(double t, const std::string& action) {
    return "{\"at\": " + std::to_string(t) + ", " + action + "}";
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected content
// also catches a missing file.
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The client's library from its last state: name -> (origin, ended).
std::map<std::string, std::pair<std::string, bool>> Files(const Client& c) {
    // Keyed by name, so two entries of the same name count as one and the later one wins.
    std::map<std::string, std::pair<std::string, bool>> out;
    auto state = c.LastState();
    // A client without a state yet looks like one with an empty library, which lets the callers
    // simply poll.
    if (!state || !state->contains("files")) return out;
    for (const auto& f : (*state)["files"]) out[f["name"]] = {f["comeFrom"], f["isDownload"]};
    return out;
}

// The count must match exactly: with 2 expected, 1 or 3 files are not enough. Ended does not mean
// succeeded; a failed download counts as well.
bool AllEnded(const Client& c, size_t count) {
    auto files = Files(c);
    if (files.size() != count) return false;
    for (const auto& [name, file] : files) {
        if (!file.second) return false;
    }
    return true;
}

// A member of the room that is not a kavrin process: it joins over MQTT and
// uploads over HTTP.
struct ThirdMember {
    // Held by reference, so the rig must outlive the member.
    MeetingRig& rig;
    std::string token;

    // The result only reflects the publishing; whether the server took the join has to be read
    // from its output.
    bool Join(uint32_t id, const std::string& nick) {
        const std::string room = "R100";
        return rig.Publish(std::string("kavrin/") + kAppId + "/rpc/request/" + room,
                           nlohmann::json{{"method", 1},
                                          {"data", {{"id", id}, {"nickName", nick}, {"platform", 2}, {"isMaster", false}}}}
                               .dump());
    }
    int Upload(const std::string& fileName, const std::string& content) {
        httplib::Client http("127.0.0.1", rig.apiPort());
        // The first item carries a file name and is the upload itself; the others leave it empty
        // and are plain form fields. The name goes out as given, with any "../" in it.
        httplib::MultipartFormDataItems items = {{"files", content, fileName, "application/x-gzip"},
                                                 {"clientId", MeetingRig::kClientId, "", ""},
                                                 {"clientSecret", MeetingRig::kClientSecret, "", ""},
                                                 {"roomCode", "R100", "", ""}};
        auto res = http.Post("/new/user/upload", {{"Authorization", "Bearer " + token}}, items);
        // No answer at all becomes 0, which no caller mistakes for a 200.
        return res ? res->status : 0;
    }
};

std::vector<e2e::BackendAccount> Accounts() {
    return {{"ana", "ana-password", 1, "Ana"}, {"ben", "ben-password", 2, "Ben"}, {"eve", "eve-password", 9, "Eve"}};
}

TEST(LibraryE2E, FilesFromAThirdMemberReachBothLibrariesAndFailuresAndTraversalsStayContained) {
    MeetingRig rig;
    rig.UseBackend(Accounts());
    rig.Start();
    ThirdMember eve{rig, rig.BackendLogin("eve", "eve-password")};
    ASSERT_FALSE(eve.token.empty()) << rig.server().Output();
    // The server's subscription may still be on its way to the broker: the
    // join goes again until the server has taken it.
    ASSERT_TRUE(MeetingRig::WaitFor(
        [&] {
            // Each try publishes again and then watches the output for up to a second, within 20
            // seconds overall.
            return eve.Join(9, "Eve") &&
                   MeetingRig::WaitFor([&] { return rig.server().Output().find("join 9") != std::string::npos; }, 1s);
        },
        20s))
        << rig.server().Output();
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return eve.Upload("gone.txt", "x") == 200; }, 10s)) << rig.server().Output();
    ASSERT_EQ(eve.Upload("../../evil.txt", "contained"), 200);
    // The backend loses this one: its downloads fail.
    ASSERT_TRUE(fs::remove(fs::path(rig.storageFolder()) / "R100" / "gone.txt"));

    // The clients join only after gone.txt has left the storage, so neither can fetch it before it
    // disappears.
    Client& ana = rig.Join({.id = 1, .nick = "Ana", .caller = true, .token = rig.BackendLogin("ana", "ana-password")});
    Client& ben = rig.Join({.id = 2, .nick = "Ben", .token = rig.BackendLogin("ben", "ben-password")});
    auto dump = [&] {
        return ana.Dump() + ben.Dump() + rig.server().Output() + "\nrunning: Ana " +
               (ana.process.IsRunning() ? "yes" : "no") + ", Ben " + (ben.process.IsRunning() ? "yes" : "no");
    };
    // The two are gone.txt, which ends by failing, and evil.txt. Waiting for them before the next
    // upload makes sure that report.pdf reaches clients that are already in the room.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return AllEnded(ana, 2) && AllEnded(ben, 2); }, 90s)) << dump();
    // Uploaded once both are in: the fresh channel status brings it.
    ASSERT_EQ(eve.Upload("report.pdf", "%PDF-1.4 report"), 200);
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return AllEnded(ana, 3) && AllEnded(ben, 3); }, 90s)) << dump();

    for (Client* c : {&ana, &ben}) {
        const fs::path data = fs::path(c->traceFile).parent_path() / "data";
        const fs::path resources = data / "Resources";
        EXPECT_EQ(ReadText(resources / "report.pdf"), "%PDF-1.4 report") << c->name;
        EXPECT_EQ(ReadText(resources / "evil.txt"), "contained") << c->name;
        EXPECT_FALSE(fs::exists(resources / "gone.txt")) << c->name;
        // Taken literally from X/data/Resources, "../../evil.txt" would land in X, the client's
        // own directory. This line looks there and the next one level higher.
        EXPECT_FALSE(fs::exists(data.parent_path() / "evil.txt")) << c->name;
        EXPECT_FALSE(fs::exists(data.parent_path().parent_path() / "evil.txt")) << c->name;
        // Neither the finished downloads nor the failed one may leave a remnant behind.
        EXPECT_TRUE(fs::is_empty(fs::path(c->traceFile).parent_path() / "cache")) << c->name;
        auto records = nlohmann::json::parse(ReadText(data / "datas.json"));
        std::set<std::string> names;
        for (const auto& r : records) {
            names.insert(r["name"].get<std::string>());
            EXPECT_EQ(r["comeFrom"], "Eve");
            EXPECT_EQ(r["uploaderId"], 9);
        }
        // The state lists three files but the records only two: a failed download is shown to the
        // user and not stored.
        EXPECT_EQ(names, (std::set<std::string>{"evil.txt", "report.pdf"})) << c->name;
        EXPECT_TRUE(c->HasNotice("banner", "来自Eve的文件下载成功")) << c->Dump();
        EXPECT_TRUE(c->HasNotice("banner", "来自Eve的文件下载失败")) << c->Dump();
        // The client secret is in no trace line.
        for (const auto& line : c->Trace()) EXPECT_EQ(line.dump().find(MeetingRig::kClientSecret), std::string::npos);
    }
    EXPECT_EQ(rig.server().Output().find(MeetingRig::kClientSecret), std::string::npos);
}

TEST(LibraryE2E, AScreenshotJoinsTheLibraryAsScreenCapture) {
    MeetingRig rig;
    rig.UseBackend(Accounts());
    rig.Start();
    // The action holds two members, so the tap and its wait form a single script line.
    Client& ana = rig.Join({.id = 1, .nick = "Ana", .caller = true, .script = {At(8, R"("tap": "*/Menu/CaptureBtn", "wait": 30)")}});
    // Ana comes first, so she shares her camera: her view has a picture.
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return ana.LastState().has_value(); }, 60s)) << ana.Dump();
    // Ben is started only once Ana has reported a state, which keeps her first in the room.
    Client& ben = rig.Join({.id = 2, .nick = "Ben"});
    auto dump = [&] { return ana.Dump() + ben.Dump() + rig.server().Output(); };
    ASSERT_TRUE(MeetingRig::WaitFor([&] { return Files(ana).size() == 1; }, 90s)) << dump();
    // The wait above guarantees an element to dereference. The pair is copied, so it outlives the
    // temporary map.
    auto [name, file] = *Files(ana).begin();
    EXPECT_EQ(file.first, "截屏");
    EXPECT_TRUE(file.second);
    const fs::path data = fs::path(ana.traceFile).parent_path() / "data";
    EXPECT_TRUE(fs::exists(data / "Resources" / name)) << name;
    auto records = nlohmann::json::parse(ReadText(data / "datas.json"));
    // Must hold before the first record is indexed.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["comeFrom"], "截屏");
    EXPECT_EQ(records[0]["name"], name);
    EXPECT_TRUE(ana.HasNotice("toast", "截图保存成功")) << ana.Dump();
    EXPECT_TRUE(Files(ben).empty());
}

}  // namespace
