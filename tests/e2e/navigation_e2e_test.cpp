// End to end: a shop visit that ends at a navigation target. The reference
// shop server serves the sample content and map; `veyla visit --target`
// localizes the simulated phone, places the shop's content, and walks the
// phone along the path ribbon to the target.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "platform/engine/render/image_codec.h"
#include "testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing_support::ChildProcess;

// Returns an empty string when the file cannot be opened. Binary mode keeps the bytes as they are,
// which RibbonPixels needs because it reads PNG files through here.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// JSON lines of one kind from a trace.
std::vector<nlohmann::json> Events(const std::string& trace, const std::string& kind) {
    std::vector<nlohmann::json> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        // With exceptions turned off, a blank or half-written line parses to a discarded value and
        // is skipped instead of ending the test. A line that does parse must be a JSON object,
        // since value() throws on other types.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (!j.is_discarded() && j.value("kind", "") == kind) out.push_back(j);
    }
    return out;
}

// Compares the whole text of a log entry; an entry that merely contains the text does not count.
bool HasLog(const std::string& trace, const std::string& text) {
    for (const auto& j : Events(trace, "log")) {
        if (j.value("text", "") == text) return true;
    }
    return false;
}

// Keeps the order of the trace. A step event without a name still takes its place, as an empty
// string.
std::vector<std::string> Steps(const std::string& trace) {
    std::vector<std::string> out;
    for (const auto& j : Events(trace, "visit.step")) out.push_back(j.value("step", ""));
    return out;
}

// How many pixels of a saved screen have the path ribbon's green.
size_t RibbonPixels(const fs::path& png) {
    const std::string bytes = ReadText(png);
    // RGBA32 gives four bytes per pixel, which the stride of the loop below relies on.
    auto decoded = engine::DecodeImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        engine::PixelLayout::RGBA32, false);
    // A file that does not decode counts as a screen without any ribbon.
    if (!decoded.image) return 0;
    size_t n = 0;
    const auto& px = decoded.image->pixels;
    // In bytes the ribbon's colour is about (26, 191, 89). The limits leave room around it: red
    // below 60, green above 150, blue from 56 to 119.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        // The ribbon's colour (0.1, 0.75, 0.35), under the panels' tint too.
        if (px[i + 1] > 150 && px[i] < 60 && px[i + 2] > 55 && px[i + 2] < 120) ++n;
    }
    return n;
}

// Gives each test its own folder, holding the content, logs, trace, data and cache, and its own
// server process.
class NavigationE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("veyla_navigation_e2e_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused and a failed test leaves its folder behind, so an old folder of
        // the same name may exist.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The server is pointed at this copy, not at the sample content itself.
        fs::copy(VEYLA_SAMPLE_CONTENT, m_dir / "content", fs::copy_options::recursive);
    }
    void TearDown() override {
        // The server goes first, because its content and log lie in the folder removed next.
        m_server.Kill();
        // After a failure the folder stays, so that the logs, trace and screens can be read.
        if (!HasFailure()) fs::remove_all(m_dir);
    }

    // Returns the address the server prints, or an empty string after 20 s without one. Callers
    // must check for empty before they run a visit.
    std::string StartServer() {
        const std::vector<std::string> argv{SHOP_SERVER_EXECUTABLE, "--content", (m_dir / "content").string()};
        EXPECT_TRUE(m_server.Start(argv, (m_dir / "server.log").string()));
        const std::string mark = "listening on ";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = m_server.Output();
            const auto at = out.find(mark);
            // Waits for the line's end, so that an address still being written is not cut short.
            // For "listening on X\n", at is 0, the mark has 13 characters and end is 14, which
            // leaves the one character "X".
            const auto end = at == std::string::npos ? at : out.find('\n', at);
            if (end != std::string::npos) return out.substr(at + mark.size(), end - at - mark.size());
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "shop-server did not start: " << m_server.Output();
        return {};
    }

    struct Visit {
        // Stays empty when the program could not be started, and then equals neither 0 nor 1, so
        // the tests' exit code checks fail.
        std::optional<int> exitCode;
        std::string output;
        std::string trace;
    };

    Visit RunVisit(const std::string& url, std::vector<std::string> extra) {
        const fs::path trace = m_dir / "visit.jsonl";
        // SetUp creates neither the data nor the cache folder, so the first visit of a test starts
        // without saved state.
        std::vector<std::string> argv{VEYLA_EXECUTABLE, "visit", "--shop-server", url, "--data-dir",
                                      (m_dir / "data").string(), "--cache-dir", (m_dir / "cache").string(),
                                      "--trace", trace.string(), "--timeout", "90"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess veyla;
        Visit visit;
        if (!veyla.Start(argv, (m_dir / "visit.log").string())) {
            ADD_FAILURE() << veyla.error();
            return visit;
        }
        visit.exitCode = veyla.Wait(150s);
        visit.output = veyla.Output();
        // Read only after the wait for the process; a visit that wrote no trace gives an empty
        // string here.
        visit.trace = ReadText(trace);
        return visit;
    }

    fs::path m_dir;
    ChildProcess m_server;
};

TEST_F(NavigationE2eTest, AVisitFromAFreshDataFolderWalksToTheTarget) {
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());
    const fs::path frames = m_dir / "frames";
    Visit visit = RunVisit(url, {"--target", "NorthShelfB", "--frames", frames.string()});
    ASSERT_EQ(visit.exitCode, 0) << visit.output;

    const std::vector<std::string> steps = Steps(visit.trace);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(steps.begin(), steps.begin() + 10),
                ::testing::ElementsAre("patch", "patched", "main", "gps", "shops", "select", "scene", "map", "session",
                                       "localized"));
    // These three checks ask only that the step occurs, not where; the order is fixed only for the
    // opening steps and for the last one.
    EXPECT_THAT(steps, ::testing::Contains("content"));
    EXPECT_THAT(steps, ::testing::Contains("navigate"));
    EXPECT_THAT(steps, ::testing::Contains("walk"));
    EXPECT_EQ(steps.back(), "arrived");
    EXPECT_THAT(visit.output, HasSubstr("arrived at NorthShelfB"));

    // The shop's content was placed, one object a frame, and the route's
    // waypoints led the way.
    EXPECT_TRUE(HasLog(visit.trace, "***************加载模型资源*************** Route"));
    EXPECT_TRUE(HasLog(visit.trace, "ReplaceEditorStandardShader:route(Clone)！！！！"));
    EXPECT_TRUE(HasLog(visit.trace, "Path to target founded!!"));
    EXPECT_TRUE(HasLog(visit.trace, "You have arrived!"));
    EXPECT_FALSE(HasLog(visit.trace, "Path to target not found"));
    const auto results = Events(visit.trace, "visit.result");
    // Must stop the test on failure, since the next line indexes the first result.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["exitCode"], 0);

    // The walk's screens show the ribbon on the floor.
    size_t withRibbon = 0, walkScreens = 0;
    for (const auto& entry : fs::directory_iterator(frames)) {
        const std::string name = entry.path().filename().string();
        // Only screens with "_walk" or "_navigate" in their names are counted; the ribbon is not
        // expected on the others.
        if (name.find("_walk") == std::string::npos && name.find("_navigate") == std::string::npos) continue;
        ++walkScreens;
        // A screen counts as showing the ribbon above 2000 matching pixels, so a few stray green
        // ones do not pass. One such screen among the walk's is enough below.
        if (RibbonPixels(entry.path()) > 2000) ++withRibbon;
    }
    EXPECT_GE(walkScreens, 2u);
    EXPECT_GE(withRibbon, 1u);
}

TEST_F(NavigationE2eTest, ATargetTheShopDoesNotHaveEndsTheVisitWithOne) {
    const std::string url = StartServer();
    ASSERT_FALSE(url.empty());
    Visit visit = RunVisit(url, {"--target", "Nowhere"});
    EXPECT_EQ(visit.exitCode, 1) << visit.output;
    EXPECT_THAT(visit.output, HasSubstr("no navigation target named \"Nowhere\""));
    // Besides the refused name, the output must mention a target the shop does have, the one the
    // test above walks to.
    EXPECT_THAT(visit.output, HasSubstr("NorthShelfB"));
}

}  // namespace
