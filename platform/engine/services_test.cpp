/*
 * Checks the engine services together through the shared fixture: stored settings, the debug log
 * and its trace file, time, the screen and the default folders. The services keep process-wide
 * state, so several tests drive them through their static setters, and two call Statics::ResetAll
 * themselves to get back to a fresh start. Expected values are worked out by hand from the steps
 * each test takes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/file_io.h"
#include "platform/engine/game_object.h"
#include "platform/engine/player_prefs.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"
#include "platform/engine/time.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

using engine::PlayerPrefs;

namespace {

class ServicesTest : public testing_support::EngineFixture {};

TEST_F(ServicesTest, PlayerPrefsMakeTheirFolderOnTheFirstSave) {
    // Two folder levels are added, so saving has to create more than the last one.
    const std::filesystem::path data = std::filesystem::path(engine::Application::persistentDataPath()) / "new" / "data";
    engine::Application::SetPersistentDataPath(data.string());
    PlayerPrefs::SetString("ar", "true");
    // No save call comes before this check: setting a value must write the file by itself.
    EXPECT_TRUE(std::filesystem::exists(data / "playerprefs.json"));
    EXPECT_THAT(logs(), ::testing::Not(testing_support::HasLogContaining("Stored settings not saved")));
}

TEST_F(ServicesTest, PlayerPrefsSurviveARestart) {
    PlayerPrefs::SetInt("ar", 2);
    PlayerPrefs::SetFloat("scale", 0.5f);
    PlayerPrefs::SetString("use_gps", "yes");
    // Copied before the reset so that the same folder can be set again afterwards; the values read
    // below then have to come from the file.
    std::string data = engine::Application::persistentDataPath();

    engine::Statics::ResetAll();  // the process ends; a new one starts
    engine::Application::SetPersistentDataPath(data);
    EXPECT_EQ(PlayerPrefs::GetInt("ar"), 2);
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("scale"), 0.5f);
    EXPECT_EQ(PlayerPrefs::GetString("use_gps"), "yes");
    // A key read as another type gives the default.
    EXPECT_EQ(PlayerPrefs::GetInt("use_gps", -1), -1);
    EXPECT_TRUE(PlayerPrefs::HasKey("ar"));
    PlayerPrefs::DeleteKey("ar");
    EXPECT_FALSE(PlayerPrefs::HasKey("ar"));
    EXPECT_EQ(PlayerPrefs::GetInt("ar", 9), 9);

    // Only the settings file is there: no temporary file is left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(data)) {
        (void)e;
        ++files;
    }
    // An exact count, so a leftover temporary file makes it 2 and fails.
    EXPECT_EQ(files, 1);
}

TEST_F(ServicesTest, UnreadablePlayerPrefsStartEmptyWithAWarning) {
    // The temporary stream closes at the end of this statement, so the broken text is in the file
    // before GetInt reads it.
    std::ofstream(PlayerPrefs::FilePath()) << "{not json";
    EXPECT_EQ(PlayerPrefs::GetInt("ar", 4), 4);
    EXPECT_THAT(logs(), testing_support::HasLogContaining("not readable"));
}

TEST_F(ServicesTest, DebugSwitchSilencesEverySink) {
    engine::Debug::Log("visible");
    engine::Debug::SetEnabled(false);
    engine::Debug::LogError("hidden");
    // Switching the log back on must not bring out the message dropped meanwhile, which the last
    // check proves.
    engine::Debug::SetEnabled(true);
    EXPECT_THAT(logs(), testing_support::HasLog("visible"));
    EXPECT_THAT(logs(), testing::Not(testing_support::HasLog("hidden")));
}

TEST_F(ServicesTest, TraceFileSinkWritesJsonLinesWithUtf8AndTags) {
    auto path = (tempDir() / "trace.jsonl").string();
    auto sink = std::make_shared<engine::TraceFileSink>(path);
    engine::Debug::AddSink(sink);
    // One step brings the frame counter to 1, the value expected in the first trace line.
    Step();
    engine::Debug::LogWarning("<color=red>连接失败</color>");
    engine::Debug::SetEnabled(false);
    engine::Debug::Trace("host", R"({"method":"showToast","args":["x"]})");
    engine::Debug::SetEnabled(true);
    // The sink object is still alive while the file is read, so its lines must be written out
    // before its destructor runs.
    engine::Debug::RemoveSink(sink);
    std::ifstream in(path);
    std::string line;
    // ASSERT rather than EXPECT, because parsing an empty line as JSON would throw.
    ASSERT_TRUE(std::getline(in, line));
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["kind"], "log");
    EXPECT_EQ(j["level"], "warning");
    EXPECT_EQ(j["frame"], 1);
    EXPECT_EQ(j["text"], "<color=red>连接失败</color>");
    ASSERT_TRUE(std::getline(in, line));  // events are written with the log off too
    j = nlohmann::json::parse(line);
    EXPECT_EQ(j["kind"], "host");
    // The fields of the traced object stand beside "kind" in the line, not nested under a key of
    // their own.
    EXPECT_EQ(j["method"], "showToast");
    EXPECT_EQ(j["args"][0], "x");
    // The fixture's own capture must also get the event, exactly once, although the log was off.
    EXPECT_EQ(logs().EventFields("host").size(), 1u);
}

TEST_F(ServicesTest, TimeAdvancesPerFrameAndFixedStepsSeeFixedDelta) {
    struct FixedProbe : engine::Component {
        double seen = 0;
        // Samples deltaTime inside a fixed step, where it must be the fixed 0.02 and not the
        // frame's 0.25.
        void FixedUpdate() override { seen = engine::Time::deltaTime(); }
    };
    auto* probe = engine::GameObject::Create("p")->AddComponent<FixedProbe>();
    Step(0.25);
    Step(0.25);
    EXPECT_EQ(engine::Time::frameCount(), 2);
    EXPECT_DOUBLE_EQ(engine::Time::time(), 0.5);
    EXPECT_DOUBLE_EQ(engine::Time::deltaTime(), 0.25);
    EXPECT_DOUBLE_EQ(probe->seen, 0.02);
    engine::Time::SetTimeScale(0.5);
    Step(0.25);
    // Half speed adds 0.25 × 0.5 = 0.125 to the earlier 0.5, giving 0.625, while unscaled time
    // gains the full 0.25 and reaches 0.75.
    EXPECT_DOUBLE_EQ(engine::Time::time(), 0.625);
    EXPECT_DOUBLE_EQ(engine::Time::unscaledTime(), 0.75);
}

TEST_F(ServicesTest, OrientationRequestRotatesTheSimulatedScreen) {
    using engine::Screen;
    using engine::ScreenOrientation;
    Screen::SetResolution(720, 1280);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    Screen::SetOrientation(ScreenOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::width(), 1280);
    EXPECT_EQ(Screen::height(), 720);
    Screen::SetOrientation(ScreenOrientation::LandscapeRight);  // still landscape: no swap
    EXPECT_EQ(Screen::width(), 1280);
    Screen::SetOrientation(ScreenOrientation::Portrait);
    EXPECT_EQ(Screen::width(), 720);
    // No safe area was set, so it must follow the rotated width.
    EXPECT_EQ(Screen::safeArea().width, 720);
}

TEST_F(ServicesTest, PersistentFoldersDefaultUnderXdgFolders) {
    // Drops any folder set earlier, which would hide the defaults tested here.
    engine::Statics::ResetAll();
    setenv("XDG_DATA_HOME", "/tmp/xdg-data", 1);
    setenv("XDG_CACHE_HOME", "/tmp/xdg-cache", 1);
    engine::Application::SetAppName("kavrin");
    EXPECT_EQ(engine::Application::persistentDataPath(), "/tmp/xdg-data/orvel/kavrin");
    EXPECT_EQ(engine::Application::temporaryCachePath(), "/tmp/xdg-cache/orvel/kavrin");
    // The environment belongs to the whole process, so the variables are removed for later tests.
    // The EXPECT checks above don't stop the test on a mismatch, so this is still reached.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
