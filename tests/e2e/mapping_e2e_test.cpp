// End to end: `veyla map` against the reference localization service, each
// in its own process. The operator walks a survey of the sample shop
// capturing anchors, has the service build the map and loads it, then
// tests it along a different stroll through the shop, on the device and on
// the service.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two executables named by the build work together here: the localization service runs as a child
// on a port it reports itself, and `veyla map` runs against it as a second child. The first test
// reads the results out of the tool's printed lines, then checks them against the service's own
// answer and against the trace file. The second runs the tool with bad input and looks at its exit
// code alone. The service must be listening before the tool starts, and must keep running until
// its digest has been fetched.
const std::string kVeyla = VEYLA_EXECUTABLE;
const std::string kService = LOCALIZATION_SERVICE_EXECUTABLE;
const fs::path kWorlds = fs::path(ORVEL_SOURCE_DIR) / "assets" / "worlds";

// Process ids come round again, so a directory left by an earlier run is removed first and the
// test starts empty.
fs::path TempDir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("orvel_mapping_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Starts the service and returns its port (0 when it did not come up).
int StartService(testing_support::ChildProcess& service, const fs::path& dir) {
    // Port 0 lets the system pick a free one, so parallel runs do not collide. The real number is
    // then known only from the service's output.
    if (!service.Start({kService, "--workspace", (dir / "ws").string(), "--port", "0"}, (dir / "service.txt").string())) {
        return 0;
    }
    const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    std::smatch match;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
        const std::string output = service.Output();
        // The match points into output, which therefore has to be a named variable that lives
        // until the number is converted.
        if (std::regex_search(output, match, listening)) return std::stoi(match[1]);
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// The value printed after "<key>: " on its own line.
std::string Printed(const std::string& output, const std::string& key) {
    // The key goes into the pattern unescaped, so it must hold no regex characters. Anchoring at a
    // line start keeps "map" from matching inside a longer line: "map: 3" gives "3". The first
    // such line wins, and a missing one gives an empty string.
    const std::regex line("(^|\\n)" + key + ": ([^\\n]*)");
    std::smatch match;
    return std::regex_search(output, match, line) ? match[2].str() : std::string();
}

struct Share {
    int within = 0, tests = 0;
};

// "device tests within 5 cm and 1 degree: 57/60" gives within 57 and tests 60. Without such a line
// both stay 0, which the caller has to rule out.
Share SharePrinted(const std::string& output, const std::string& path) {
    const std::regex line(path + " tests within 5 cm and 1 degree: ([0-9]+)/([0-9]+)");
    std::smatch match;
    Share s;
    if (std::regex_search(output, match, line)) {
        s.within = std::stoi(match[1]);
        s.tests = std::stoi(match[2]);
    }
    return s;
}

TEST(MappingE2E, AMapOfOneWalkLocalizesAnotherOnTheDeviceAndOnTheService) {
    const fs::path dir = TempDir("walks");
    testing_support::ChildProcess service;
    const int port = StartService(service, dir);
    ASSERT_GT(port, 0) << service.Output();

    // Construction and tests as the operator sets them in the tool.
    std::ofstream(dir / "settings.json") << R"({"version": 1, "mapDetailLevel": 3000, "windowSize": 40, "param2": 20})";
    testing_support::ChildProcess veyla;
    // The map is built from the survey walk and tested along the other one, so the tests do not
    // just replay the captured images.
    ASSERT_TRUE(veyla.Start({kVeyla, "map", "--service", "http://127.0.0.1:" + std::to_string(port), "--world",
                             (kWorlds / "shop.json").string(), "--trajectory",
                             (kWorlds / "shop_survey_walk.json").string(), "--test-trajectory",
                             (kWorlds / "shop_walk.json").string(), "--every", "1", "--data-dir",
                             (dir / "data").string(), "--settings", (dir / "settings.json").string(), "--trace",
                             (dir / "trace.jsonl").string()},
                            (dir / "veyla.txt").string()));
    const auto code = veyla.Wait(240s);
    const std::string output = veyla.Output();
    // Shows at most the last 4000 characters: 5000 start at 1000. The condition keeps the unsigned
    // subtraction from wrapping when the output is shorter.
    ASSERT_EQ(code, 0) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);

    const std::string images = Printed(output, "images");
    // "40 (connected 38 / not connected 2)" passes; no images or none connected fails, while zero
    // unconnected is fine.
    EXPECT_TRUE(std::regex_search(images, std::regex("^[1-9][0-9]* \\(connected [1-9][0-9]* / not connected [0-9]+\\)")))
        << images;
    const Share device = SharePrinted(output, "device");
    const Share server = SharePrinted(output, "service");
    // Without a minimum number of tests the shares below would prove nothing, as 0 of 0 satisfies
    // them.
    ASSERT_GT(device.tests, 20);
    ASSERT_GT(server.tests, 20);
    // At least 95 percent, in whole numbers: 57 of 60 passes with 5700 against 5700, 56 of 60
    // fails with 5600.
    EXPECT_GE(device.within * 100, device.tests * 95) << device.within << "/" << device.tests;
    EXPECT_GE(server.within * 100, server.tests * 95) << server.within << "/" << server.tests;

    // The last success carries the camera's WGS84 position: in the shop.
    const std::string last = Printed(output, "last localized pose");
    std::smatch where;
    ASSERT_TRUE(std::regex_search(last, where, std::regex("latitude ([0-9.]+), longitude ([0-9.]+)"))) << last;
    // The tolerance is about 55 metres in latitude and, this far north, about 48 in longitude.
    EXPECT_NEAR(std::stod(where[1]), 31.230416, 0.0005);
    EXPECT_NEAR(std::stod(where[2]), 121.473701, 0.0005);

    // The digest printed for the loaded map is the service's own.
    const int mapId = std::stoi(Printed(output, "map"));
    const std::string sha256 = Printed(output, "sha256");
    // 256 bits written as hexadecimal digits. This also stops the test when the line was not
    // printed, before the digest is compared.
    ASSERT_EQ(sha256.size(), 64u);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    const auto answer = client.Post("/mapb64", nlohmann::json{{"token", ""}, {"bank", 0}, {"id", mapId}}.dump(),
                                    "text/plain");
    // The result is empty when the request itself failed, so this comes before any use of the
    // status or body.
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(sha256, nlohmann::json::parse(answer->body).at("sha256_al").get<std::string>());

    // The trace holds the load line and one event per test.
    std::ifstream trace(dir / "trace.jsonl");
    int tests = 0;
    bool loadLine = false;
    for (std::string line; std::getline(trace, line);) {
        // With exceptions turned off, a line that is not JSON comes back as discarded and is
        // skipped instead of ending the test.
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        if (j.value("kind", "") == "maptest") ++tests;
        const std::string text = j.value("text", "");
        // A search limited to position 0 is a test for the beginning. The " (" after the number
        // keeps map 3 from matching map 31, and the digest must appear twice, joined by a slash.
        if (text.rfind("Load map " + std::to_string(mapId) + " (", 0) == 0 && text.find(sha256 + "/" + sha256) != std::string::npos) {
            loadLine = true;
        }
    }
    // The printed totals and the trace must agree: 60 tests on the device and 60 on the service
    // need 120 events.
    EXPECT_EQ(tests, device.tests + server.tests);
    EXPECT_TRUE(loadLine);

    service.Terminate();
    // The service has to end by itself with code 0 when asked to stop, and it is gone before its
    // workspace is deleted.
    EXPECT_EQ(service.Wait(10s), 0);
    fs::remove_all(dir);
}

TEST(MappingE2E, BadArgumentsAndAnUnreachableServiceExitTwo) {
    const fs::path dir = TempDir("errors");
    // Port 1 of loopback: nothing listens there.
    const int port = 1;
    const std::string world = (kWorlds / "shop.json").string();
    const std::string walk = (kWorlds / "shop_walk.json").string();
    const std::string data = (dir / "data").string();
    // Each row spoils one thing: the first has nobody listening, then come a scheme other than
    // http, a world file that does not exist, a negative interval and a trajectory given as the
    // world.
    const std::vector<std::vector<std::string>> cases = {
        {kVeyla, "map", "--service", "http://127.0.0.1:" + std::to_string(port), "--world", world, "--trajectory", walk,
         "--data-dir", data},
        {kVeyla, "map", "--service", "ftp://127.0.0.1:1", "--world", world, "--trajectory", walk, "--data-dir", data},
        {kVeyla, "map", "--service", "http://127.0.0.1:1", "--world", (dir / "missing.json").string(), "--trajectory",
         walk, "--data-dir", data},
        {kVeyla, "map", "--service", "http://127.0.0.1:1", "--world", world, "--trajectory", walk, "--data-dir", data,
         "--every", "-1"},
        {kVeyla, "map", "--service", "http://127.0.0.1:1", "--world", walk, "--trajectory", walk, "--data-dir", data},
    };
    int n = 0;
    for (const auto& argv : cases) {
        // Elements 3 and 5 are the values of --service and --world, so a new row must keep these
        // two options in the same places.
        SCOPED_TRACE(argv[3] + " " + argv[5]);
        testing_support::ChildProcess veyla;
        // Numbered outputs, out0.txt to out4.txt, give each run a file of its own.
        ASSERT_TRUE(veyla.Start(argv, (dir / ("out" + std::to_string(n++) + ".txt")).string()));
        // A run that outlasts the limit has no code and fails this comparison as well.
        EXPECT_EQ(veyla.Wait(60s), 2) << veyla.Output();
    }
    fs::remove_all(dir);
}

}  // namespace
