/*
 * Tests the localization service over real HTTP, both in-process through a fixture and as a
 * separate executable. A synthetic scene supplies camera poses and rendered images; these are
 * encoded as JPEG, joined to a JSON header and posted, and the answers are checked against the
 * poses that produced them. Map tests depend on order: capture first, then construct, then poll
 * the job list until the background build ends, and only then query the map. The remaining tests
 * cover refused bodies, state errors, stored captures, process shutdown and peak memory.
 */
#include "servers/localization/localization_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/files/base64.h"
#include "platform/files/digest.h"
#include "platform/poseplugin/capture_encoder.h"
#include "platform/poseplugin/geodesy.h"
#include "platform/poseplugin/map_format.h"
#include "platform/poseplugin/synthetic_scene.h"
#include "testing/child_process.h"

namespace servers::localization {
namespace {

namespace fs = std::filesystem;
namespace pp = platform::poseplugin;
using Json = nlohmann::ordered_json;
using pp::testing::SceneCamera;
using pp::testing::SyntheticScene;

// Latitude and longitude in degrees, then altitude in metres. The GPS members of the capture
// header and the geo requests index it in this order.
const cv::Vec3d kOrigin{47.3769, 8.5417, 408.0};

// The buffer is the raw pixel size plus 1024 bytes of headroom for JPEG headers, and the encoder
// returns how many bytes it wrote. Only those first n bytes become the image; sending the rest
// would append zero padding to the body.
std::string Jpeg(const std::vector<std::uint8_t>& pixels, const SceneCamera& camera) {
    std::vector<std::uint8_t> buffer(pixels.size() + 1024);
    const int n = pp::EncodeJpeg(buffer, pixels.data(), camera.width, camera.height, 1);
    return std::string(buffer.begin(), buffer.begin() + n);
}

// The mapping tool's capture header for an engine-frame camera pose: the
// service frame mirrors z.
Json CaptureHeader(const pp::Pose& pose, const SceneCamera& camera, int index, const cv::Vec3d* gps) {
    const pp::Quat q = pose.rotation;
    // Mirroring z turns the rotation R into F·R·F, which for a quaternion means negating x and y.
    // Negating z and w instead gives the same rotation, because q and −q are equal as rotations.
    // For example a turn about x, (s, 0, 0, c), becomes (s, 0, 0, −c), the opposite turn, while a
    // turn about z stays as it was.
    const cv::Matx33d r = pp::QuatToMatrix({q.x, q.y, -q.z, -q.w});
    Json j = {{"token", ""}, {"bank", 0}, {"run", 1}, {"index", index}, {"anchor", true},
              {"px", pose.position[0]}, {"py", pose.position[1]}, {"pz", -pose.position[2]}};
    const char* keys[3][3] = {{"r00", "r01", "r02"}, {"r10", "r11", "r12"}, {"r20", "r21", "r22"}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) j[keys[row][col]] = r(row, col);
    j["fx"] = camera.intrinsics[0];
    j["fy"] = camera.intrinsics[1];
    j["ox"] = camera.intrinsics[2];
    j["oy"] = camera.intrinsics[3];
    // A null gps sends zeros for all three members, the same values the service assumes when they
    // are missing.
    j["latitude"] = gps ? (*gps)[0] : 0.0;
    j["longitude"] = gps ? (*gps)[1] : 0.0;
    j["altitude"] = gps ? (*gps)[2] : 0.0;
    return j;
}

// JSON escapes control characters inside strings, so the dumped header holds no raw zero byte. The
// first zero byte in the body is therefore the separator, whatever bytes the image contains.
std::string Binary(const Json& header, const std::string& image) {
    std::string body = header.dump();
    body.push_back('\0');
    return body + image;
}

// Each test gets its own service on a free port, an empty workspace and a client. The service logs
// from its worker threads into m_lines, so that list is touched only under m_mutex.
class LocalizationServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's workspace.
        m_root = fs::temp_directory_path() /
                 ("orvel_loc_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left; old captures would
        // upset the image counts and paths that tests expect.
        fs::remove_all(m_root);
        // Everything but the workspace stays at its default, and tests rely on that: bankMax 8
        // gives the "0 … 7" message, minImages 2 the "at least 2" one, and maxBodyBytes the
        // 33554432 limit.
        ServiceOptions options;
        options.workspace = m_root;
        m_service = std::make_unique<LocalizationService>(options, [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
        // The port is known only after Start has bound it, so the client must be made afterwards.
        ASSERT_TRUE(m_service->Start());
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_service->port());
        m_client->set_read_timeout(60, 0);
    }
    void TearDown() override {
        m_client.reset();
        // The service must go before the fixture's members do. Its log callback uses m_mutex and
        // m_lines, which are declared after m_service and would be destroyed first if it were left
        // to the destructor.
        m_service.reset();
        fs::remove_all(m_root);
    }

    // POSTs and returns (status, answer).
    std::pair<int, Json> Post(const std::string& endpoint, const std::string& body) {
        auto res = m_client->Post("/" + endpoint, body, "text/plain");
        // A transport failure becomes status 0, which no test expects, so it shows up as a failed
        // status check rather than as a dereferenced empty result.
        if (!res) return {0, Json()};
        // With exceptions turned off, an answer that is not JSON yields a discarded value instead
        // of throwing out of the helper.
        return {res->status, Json::parse(res->body, nullptr, false)};
    }
    // Checks only the HTTP status. Errors such as an unknown map also arrive with 200, so callers
    // must look at "error" themselves.
    Json Ok(const std::string& endpoint, const Json& body) {
        auto [status, answer] = Post(endpoint, body.dump());
        EXPECT_EQ(status, 200) << endpoint << ": " << answer.dump();
        return answer;
    }

    // Captures the mapping walk (with GPS fixes of a map georeferenced at
    // kOrigin, heading 30°) and builds a map; returns its id.
    int BuildSceneMap(bool withGps) {
        // The same origin and heading are rebuilt in the test that checks the "ecef" answer, so
        // the two calls must stay equal.
        const pp::MapToEcefArray truth = pp::MakeMapToEcef(kOrigin, 30.0);
        int index = 0;
        for (const pp::Pose& pose : SyntheticScene::MappingViews()) {
            cv::Vec3d ecef, gps;
            // Each camera position goes from map coordinates to ECEF and on to latitude, longitude
            // and altitude, so the fixes agree exactly with the chosen georeference and the
            // service can recover it.
            pp::PosMapToEcef(truth, pose.position, ecef);
            pp::EcefToWgs84(ecef, gps);
            const Json header = CaptureHeader(pose, m_camera, index++, withGps ? &gps : nullptr);
            auto [status, answer] = Post("capture", Binary(header, Jpeg(m_scene.Render(pose, m_camera), m_camera)));
            EXPECT_EQ(status, 200);
            EXPECT_EQ(answer["error"], "none");
        }
        const Json built = Ok("construct", {{"token", ""}, {"bank", 0}, {"name", "corner"}, {"featureCount", 2000},
                                            {"preservePoses", true}, {"windowSize", 0}});
        EXPECT_EQ(built["error"], "none");
        // After the loop, index equals the number of captures posted, so this confirms that the
        // build took in every one of them.
        EXPECT_EQ(built["size"], index);
        const int id = built["id"];
        // Building runs in the background; the job list shows it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Stays empty if the job never appears in the list. On a timeout it keeps the last state
        // seen, so the final check fails and prints that state.
        std::string status;
        while (std::chrono::steady_clock::now() < deadline) {
            const Json list = Ok("list", {{"token", ""}, {"bank", 0}});
            for (const Json& job : list["jobs"]) {
                // Other jobs of the bank are skipped; only the state of the map just requested
                // counts.
                if (job["id"] == id) status = job["status"];
            }
            // Both end states leave the loop, so a failed build is reported at once instead of
            // after the two-minute deadline.
            if (status == "done" || status == "failed") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(status, "done");
        return id;
    }

    Json LocalizeBody(const std::vector<int>& ids) {
        Json header = {{"token", ""}, {"bank", 0}, {"fx", m_camera.intrinsics[0]}, {"fy", m_camera.intrinsics[1]},
                       {"ox", m_camera.intrinsics[2]}, {"oy", m_camera.intrinsics[3]}, {"param1", 0},
                       {"param2", 12}, {"param3", 0.0}, {"param4", 2.0}};
        // Makes the member an empty list even when there are no ids, instead of leaving it out of
        // the request.
        header["mapIds"] = Json::array();
        // Each id is wrapped in an object of its own, so ids 3 and 4 are sent as
        // [{"id":3},{"id":4}].
        for (int id : ids) header["mapIds"].push_back({{"id", id}});
        return header;
    }

    // Returns a copy taken under the lock, because worker threads may append while the caller is
    // still reading.
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    SyntheticScene m_scene = SyntheticScene::RoomCorner(1);
    SceneCamera m_camera;
    fs::path m_root;
    std::unique_ptr<LocalizationService> m_service;
    std::unique_ptr<httplib::Client> m_client;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Runs the whole path once on a single map, since building is the slow part: download,
// georeference, localization by map id, then the geo calls.
TEST_F(LocalizationServiceTest, BuildsAMapAndLocalizesAgainstIt) {
    const int id = BuildSceneMap(/*withGps=*/true);

    // The map comes back whole, with its digest.
    const Json map = Ok("mapb64", {{"token", ""}, {"bank", 0}, {"id", id}});
    ASSERT_EQ(map["error"], "none");
    auto bytes = platform::files::Base64Decode(map["b64"].get<std::string>());
    ASSERT_TRUE(bytes);
    // The digest covers the decoded map bytes, not the base64 text, and must be in lower-case hex.
    EXPECT_EQ(map["sha256_al"], platform::files::Sha256Hex(*bytes, platform::files::HexCase::Lower));
    auto parsed = pp::ParseMap(*bytes);
    ASSERT_TRUE(parsed);
    EXPECT_GT(parsed->points.size(), 500u);
    // The points lie on the scene's surfaces: the map is in the engine frame.
    int onSurface = 0;
    for (const pp::MapPoint& p : parsed->points) {
        if (m_scene.DistanceToSurface({p.x, p.y, p.z}) < 0.05) ++onSurface;
    }
    // More than nine tenths of the points must lie within 5 cm of a surface, which leaves room for
    // a few badly triangulated ones. With 501 points the bound is 4509 / 10 = 450, so at least 451
    // must pass.
    EXPECT_GT(onSurface, static_cast<int>(parsed->points.size() * 9 / 10));

    // Georeferenced from the fixes.
    const Json ecef = Ok("ecef", {{"token", ""}, {"bank", 0}, {"id", id}});
    // Stops the test here if the length is wrong, before the conversion to a 13-element array
    // below.
    ASSERT_EQ(ecef["ecef"].size(), 13u);
    const pp::MapToEcefArray truth = pp::MakeMapToEcef(kOrigin, 30.0);
    const auto got = ecef["ecef"].get<std::array<double, 13>>();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], truth[i], 0.05) << i;
    // These nine values get a tighter bound than the first three; the last value, index 12, is not
    // compared.
    for (int i = 3; i < 12; ++i) EXPECT_NEAR(got[i], truth[i], 1e-3) << i;

    // Views the map has not seen localize within centimetres.
    int successes = 0;
    for (const pp::Pose& truthPose : SyntheticScene::RandomViews(4, 7)) {
        const std::string image = Jpeg(m_scene.Render(truthPose, m_camera), m_camera);
        auto [status, answer] = Post("localize", Binary(LocalizeBody({id}), image));
        ASSERT_EQ(status, 200);
        ASSERT_EQ(answer["error"], "none");
        // A view that finds no pose is tolerated as long as at least three succeed. A pose that is
        // reported, however, must be right to 5 cm and 1 degree.
        if (!answer["success"].get<bool>()) continue;
        ++successes;
        EXPECT_EQ(answer["map"], id);
        const cv::Vec3d p(answer["px"], answer["py"], answer["pz"]);
        EXPECT_LT(cv::norm(p - truthPose.position), 0.05);
        // The nine members are read row by row, the same layout in which the capture header writes
        // its rotation.
        const cv::Matx33d r(answer["r00"], answer["r01"], answer["r02"], answer["r10"], answer["r11"], answer["r12"],
                            answer["r20"], answer["r21"], answer["r22"]);
        EXPECT_LT(pp::RotationAngleDegrees(pp::MatrixToQuat(r), truthPose.rotation), 1.0);
    }
    EXPECT_GE(successes, 3);

    // Near the map's place the geo calls find it; far away they do not.
    const Json near = Ok("geolist", {{"token", ""}, {"bank", 0}, {"latitude", kOrigin[0]}, {"longitude", kOrigin[1]},
                                     {"radius", 200.0}});
    EXPECT_EQ(near["count"], 1);
    // A tenth of a degree of latitude is about 11 km, far outside the 200 m radius.
    const Json far = Ok("geolist", {{"token", ""}, {"bank", 0}, {"latitude", kOrigin[0] + 0.1},
                                    {"longitude", kOrigin[1]}, {"radius", 200.0}});
    EXPECT_EQ(far["count"], 0);
    // The id list stays empty, so the map can be found only through the position and radius added
    // below.
    Json geo = LocalizeBody({});
    geo["latitude"] = kOrigin[0];
    geo["longitude"] = kOrigin[1];
    geo["radius"] = 200.0;
    const pp::Pose view = SyntheticScene::RandomViews(1, 3)[0];
    auto [status, answer] = Post("geolocalize", Binary(geo, Jpeg(m_scene.Render(view, m_camera), m_camera)));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(answer["map"], id);

    // One log line per request.
    EXPECT_THAT(lines(), ::testing::Contains(::testing::StartsWith("POST /mapb64 200")));
}

TEST_F(LocalizationServiceTest, BadBodiesGet400WithAReason) {
    struct Case {
        std::string endpoint, body;
        std::string reason;
    };
    // Several bodies carry an image that is no JPEG and still expect a complaint about the header,
    // which pins the order of checks: header values first, then the image. The zero byte is added
    // as a character to a std::string, because a string literal converted from a pointer would end
    // at it.
    const Case cases[] = {
        {"list", "not json", "the body is not a JSON object"},
        {"list", "[1,2]", "the body is not a JSON object"},
        {"delete", R"({"id":"three"})", "\"id\" must be a 32-bit integer"},
        {"clear", R"({"anchor":1})", "\"anchor\" must be true or false"},
        {"status", R"({"bank":99})", "\"bank\" must lie in 0 … 7"},
        {"capture", R"({"fx":500,"fy":500})", "the body has no zero byte after its JSON header"},
        {"capture", std::string(R"({"fx":500,"fy":500,"r00":1,"r11":1,"r22":1})") + '\0' + "garbage",
         "the image is not a JPEG capture"},
        {"capture", std::string(R"({"fx":500,"fy":500,"r00":2,"r11":1,"r22":1})") + '\0' + "x",
         "\"r00\" … \"r22\" are not a rotation"},
        {"localize", std::string(R"({"fx":0,"fy":500})") + '\0' + "x", "\"fx\" and \"fy\" must be positive"},
        {"localize", std::string(R"({"fx":5,"fy":5,"param4":500})") + '\0' + "x",
         "\"param1\" … \"param4\" are out of range"},
        {"localize", std::string(R"({"fx":5,"fy":5,"mapIds":7})") + '\0' + "x", "\"mapIds\" must be a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + c.body);
        auto [status, answer] = Post(c.endpoint, c.body);
        EXPECT_EQ(status, 400);
        EXPECT_EQ(answer["error"], c.reason);
    }
    // The body is valid JSON here, so the 404 can come only from the unknown endpoint.
    auto [status, answer] = Post("nosuch", "{}");
    EXPECT_EQ(status, 404);
}

TEST_F(LocalizationServiceTest, StateErrorsAreAnswersNotStatuses) {
    // The workspace is new and holds no maps, so id 5 cannot exist.
    const Json base = {{"token", ""}, {"bank", 0}, {"id", 5}};
    EXPECT_EQ(Ok("delete", base)["error"], "map 5 not found");
    EXPECT_EQ(Ok("ecef", base)["error"], "map 5 not found");
    EXPECT_EQ(Ok("mapb64", base)["error"], "map 5 not found");
    EXPECT_EQ(Ok("restore", base)["error"], "map 5 not found");
    EXPECT_EQ(Ok("construct", {{"bank", 0}})["error"], "not enough images: 0 of at least 2");

    const Json status = Ok("status", {{"token", ""}, {"bank", 0}});
    EXPECT_EQ(status["error"], "none");
    EXPECT_EQ(status["imageCount"], 0);
    EXPECT_EQ(status["bankMax"], 8);
    EXPECT_EQ(status["eulaAccepted"], true);
    const Json list = Ok("list", {{"token", ""}, {"bank", 0}});
    EXPECT_EQ(list["count"], 0);
    // An empty bank must still answer with a list, so that clients can iterate over it without a
    // null check.
    EXPECT_TRUE(list["jobs"].is_array());

    // Localizing against no map finds nothing, and says so.
    const pp::Pose view = SyntheticScene::RandomViews(1, 3)[0];
    auto [code, answer] = Post("localize", Binary(LocalizeBody({}), Jpeg(m_scene.Render(view, m_camera), m_camera)));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(answer["error"], "none");
    EXPECT_EQ(answer["success"], false);
    // Naming a map that does not exist is an error, unlike the empty list above, which is a normal
    // search without a result.
    auto [code2, unknown] = Post("localize", Binary(LocalizeBody({9}), Jpeg(m_scene.Render(view, m_camera), m_camera)));
    EXPECT_EQ(code2, 200);
    EXPECT_EQ(unknown["error"], "map 9 not found");
}

TEST_F(LocalizationServiceTest, CapturesAndClear) {
    // One picture serves all three captures, because this test looks at paths, counts and poses
    // and never builds a map.
    const std::string image = Jpeg(m_scene.Render(SyntheticScene::MappingViews()[0], m_camera), m_camera);
    for (int i = 0; i < 3; ++i) {
        Json header = CaptureHeader(SyntheticScene::MappingViews()[static_cast<std::size_t>(i)], m_camera, i, nullptr);
        // Only the first capture is an anchor image, which is what separates the two kinds of
        // clear below.
        header["anchor"] = i == 0;
        auto [status, answer] = Post("capture", Binary(header, image));
        ASSERT_EQ(status, 200);
        // File numbers have eight digits and start at 1, so the capture with index 0 is stored as
        // bank-0/00000001.jpg.
        EXPECT_EQ(answer["path"], "bank-0/0000000" + std::to_string(i + 1) + ".jpg");
    }
    EXPECT_EQ(Ok("status", {{"bank", 0}})["imageCount"], 3);
    // The stored pose is the engine-frame pose the tool had.
    const auto stored = m_service->workspace().Captures(0);
    ASSERT_EQ(stored.size(), 3u);
    const pp::Pose first = SyntheticScene::MappingViews()[0];
    // The header was sent with z mirrored, so a match with the original pose shows that the
    // service mirrored it back. The tiny bounds allow for rounding only.
    EXPECT_LT(cv::norm(stored[0].position - first.position), 1e-9);
    EXPECT_LT(pp::RotationAngleDegrees(stored[0].rotation, first.rotation), 1e-6);

    // Without the anchor flag the anchor image survives, so the count falls from 3 to 1; the
    // second clear takes it to 0.
    EXPECT_EQ(Ok("clear", {{"bank", 0}, {"anchor", false}})["error"], "none");
    EXPECT_EQ(Ok("status", {{"bank", 0}})["imageCount"], 1);
    EXPECT_EQ(Ok("clear", {{"bank", 0}, {"anchor", true}})["error"], "none");
    EXPECT_EQ(Ok("status", {{"bank", 0}})["imageCount"], 0);
}

// Runs the real executable to check what scripts depend on: the help text, the printed address,
// and exit code 0 after a stop signal.
TEST(LocalizationServiceProcess, RunsUntilSigterm) {
    const std::string exe = LOCALIZATION_SERVICE_EXECUTABLE;
    const fs::path dir = fs::temp_directory_path() / ("orvel_locproc_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        testing_support::ChildProcess help;
        ASSERT_TRUE(help.Start({exe, "--help"}, (dir / "help.txt").string()));
        EXPECT_EQ(help.Wait(std::chrono::seconds(10)), 0);
        EXPECT_NE(help.Output().find("--workspace"), std::string::npos);
    }
    testing_support::ChildProcess service;
    ASSERT_TRUE(service.Start({exe, "--workspace", (dir / "ws").string(), "--port", "0"}, (dir / "out.txt").string()));
    std::smatch match;
    std::string output;
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        output = service.Output();
        // The match holds iterators into output, so output must not change once a match is found.
        // Leaving the loop at once ensures that.
        if (std::regex_search(output, match, listening)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Two entries mean the whole match and the captured port. If the deadline passed without a
    // match the size is 0, and the output is printed to show why.
    ASSERT_TRUE(match.size() == 2) << output;
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    auto res = client.Post("/status", R"({"token":"","bank":0})", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("\"error\":\"none\""), std::string::npos);

    service.Terminate();
    // Exit code 0 shows that main received the signal through sigwait and returned normally; a
    // process killed by the signal would not report 0.
    EXPECT_EQ(service.Wait(std::chrono::seconds(10)), 0);
    // The address line goes to stdout and the request log to stderr, so the captured output has to
    // contain both streams.
    EXPECT_NE(service.Output().find("POST /status 200"), std::string::npos);
    fs::remove_all(dir);
}

// A real JPEG whose frame header is rewritten to state width × height.
std::string LyingJpeg(int width, int height) {
    const SceneCamera camera{64, 48, {50, 50, 32, 24}};
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(camera.width) * camera.height, 128);
    std::string jpeg = Jpeg(pixels, camera);
    // Starts after the two-byte start-of-image marker, and the bound keeps i + 8, the last byte
    // written, inside the string.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            // After the two marker bytes come two of segment length and one of sample precision,
            // so height starts at offset 5 and width at 7, high byte first. 16384 is 0x4000 and is
            // written as 0x40, 0x00.
            jpeg[i + 5] = static_cast<char>(height >> 8);
            jpeg[i + 6] = static_cast<char>(height);
            jpeg[i + 7] = static_cast<char>(width >> 8);
            jpeg[i + 8] = static_cast<char>(width);
            return jpeg;
        }
    }
    // Marks the test as failed, because an unchanged picture would state its true size and test
    // nothing.
    ADD_FAILURE() << "no frame header in the JPEG";
    return jpeg;
}

// What the service answers a raw request: the whole response text.
std::string RawExchange(int port, const std::string& request) {
    // A plain socket is used so that the headers can go out exactly as written, with a false or
    // absent Content-Length and no body following.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Waits at most 100 ms at a time, so that a silent server cannot hold the loop past
            // the deadline.
            if (::poll(&p, 1, 100) != 1) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means that the server closed the connection and a negative value is an error;
            // either way the text received so far is returned.
            if (n <= 0) break;
            response.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // Empty when the connection or the send failed, which then fails the caller's check of the
    // status line.
    return response;
}

TEST_F(LocalizationServiceTest, BodiesBeyondTheLimitsAreRefusedBeforeTheyAreRead) {
    struct Case {
        std::string name, headers, status, reason;
    };
    // The declared length is 1 GiB against a limit of 32 MiB, 33554432 bytes. The other two give
    // no length at all, so the service cannot tell in advance how much would follow.
    const Case cases[] = {
        {"declared too long", "Content-Length: 1073741824\r\n", "413",
         "the body is larger than 33554432 bytes"},
        {"chunked", "Transfer-Encoding: chunked\r\n", "413", "the body must come with a Content-Length"},
        {"no length", "", "413", "the body must come with a Content-Length"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the headers are sent: the answer must not wait for the body.
        const std::string response = RawExchange(
            m_service->port(), "POST /status HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n");
        EXPECT_THAT(response, testing::StartsWith("HTTP/1.1 " + c.status));
        EXPECT_THAT(response, testing::HasSubstr("\"error\":\"" + c.reason + "\""));
    }

    // The body is about 40 KB, well under the 1 MiB header limit, so the nesting depth is what
    // gets it refused.
    const std::string deep = R"({"bank":0,"x":)" + std::string(20000, '[') + std::string(20000, ']') + "}";
    auto [status, answer] = Post("status", deep);
    EXPECT_EQ(status, 400);
    EXPECT_THAT(answer["error"].get<std::string>(), testing::HasSubstr("nested deeper than 8"));
    auto [okStatus, ok] = Post("status", R"({"token":"","bank":0})");  // and the service goes on
    EXPECT_EQ(okStatus, 200);
}

// Peak resident bytes of a process, read from outside it.
std::size_t PeakResidentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmHWM:   20480 kB" loses its six-character label; stoull then skips the
        // blanks and stops at the unit, giving 20480 × 1024 = 20971520 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// Uses a separate process so that the measured peak belongs to the service alone, without the
// test's own pictures and buffers.
TEST(LocalizationServiceProcess, APictureThatLiesAboutItsSizeCostsNothing) {
    const std::string exe = LOCALIZATION_SERVICE_EXECUTABLE;
    const fs::path dir = fs::temp_directory_path() / ("orvel_loclie_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    testing_support::ChildProcess service;
    ASSERT_TRUE(service.Start({exe, "--workspace", (dir / "ws").string(), "--port", "0"}, (dir / "out.txt").string()));
    std::smatch match;
    std::string output;
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        output = service.Output();
        if (std::regex_search(output, match, listening)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(match.size() == 2) << output;
    httplib::Client client("127.0.0.1", std::stoi(match[1]));
    client.set_read_timeout(60, 0);
    // One ordinary request comes first, so that memory needed to serve any request at all is
    // already part of the baseline.
    ASSERT_TRUE(client.Post("/status", R"({"token":"","bank":0})", "text/plain"));
    const std::size_t before = PeakResidentBytes(service.pid());

    // A few kilobytes that state 16384 × 16384 pixels: 800 MB if believed.
    const std::string lie = LyingJpeg(16384, 16384);
    // Confirms that the file really is small, so a large rise in memory could come only from the
    // size it states.
    ASSERT_LT(lie.size(), 8000u);
    // The other values are acceptable to both endpoints: positive focal lengths, an identity
    // rotation and parameters in range. That leaves the picture's stated size as the reason for
    // refusal.
    const Json header = {{"token", ""}, {"bank", 0}, {"fx", 50},   {"fy", 50},     {"r00", 1},
                         {"r11", 1},    {"r22", 1},  {"param2", 12}, {"param4", 2.0}};
    for (const char* endpoint : {"/capture", "/localize"}) {
        SCOPED_TRACE(endpoint);
        auto res = client.Post(endpoint, Binary(header, lie), "application/octet-stream");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400);
        EXPECT_EQ(Json::parse(res->body)["error"],
                  "the image states 16384 × 16384 pixels, more than the 16777216 allowed");
    }
    const std::size_t after = PeakResidentBytes(service.pid());
    // The recorded peak does not drop when memory is freed, so even a brief allocation would show.
    // The 64 MiB allowance covers normal request handling but is far below the roughly 800 MB of
    // decoded pixels. If the process had died, after would be 0 and the unsigned difference would
    // wrap to a huge value and fail.
    EXPECT_LT(after - before, std::size_t{64} << 20) << "peak resident " << before << " -> " << after;

    service.Terminate();
    // A normal exit also shows that the service was still running after both refusals.
    EXPECT_EQ(service.Wait(std::chrono::seconds(10)), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace servers::localization
