/*
 * Checks orientation, save paths, time conversion and file reading and writing against the engine
 * fixture. Files go into the fixture's folders, and error cases are provoked with real file-system
 * states rather than mocks. The time tests change the process-wide TZ variable through
 * UseTimeZone, and TearDown puts it back so that later tests in the same process see the zone they
 * started with.
 */
#include "kavrin/core/utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/application.h"
#include "platform/engine/screen.h"
#include "testing/engine_fixture.h"
#include "testing/log_capture.h"

namespace {

namespace fs = std::filesystem;
using engine::Screen;
using engine::ScreenOrientation;
using kavrin::Utils;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::HasSubstr;

class UtilsTest : public testing_support::EngineFixture {
protected:
    void TearDown() override {
        // Does nothing unless the test changed the zone. A variable that was absent is removed
        // again rather than set to some value.
        if (m_savedTz) {
            if (*m_savedTz) {
                setenv("TZ", m_savedTz->value().c_str(), 1);
            } else {
                unsetenv("TZ");
            }
            tzset();
        }
        EngineFixture::TearDown();
    }

    void UseTimeZone(const char* tz) {
        // Only the first call saves the old value. A test that switches from "UTC" to "XST-8"
        // would otherwise restore "UTC" instead of the original.
        if (!m_savedTz) {
            const char* old = std::getenv("TZ");
            m_savedTz = old ? std::optional<std::string>(old) : std::optional<std::string>();
        }
        setenv("TZ", tz, 1);
        tzset();
    }

    fs::path Resources() const { return fs::path(engine::Application::persistentDataPath()) / "Resources"; }

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the next line. The folder must already exist, since ofstream creates none.
    static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

private:
    // The outer level is empty while the zone is untouched; the inner one is empty when TZ was not
    // set beforehand.
    std::optional<std::optional<std::string>> m_savedTz;
};

TEST_F(UtilsTest, OrientationIsRequestedOnlyWhenTheScreenIsNotInItAlready) {
    Screen::SetResolution(1080, 1920);
    EXPECT_FALSE(Utils::IsLandscape());
    Utils::SetToPortrait();
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);

    Utils::SetToLandscape();
    EXPECT_TRUE(Utils::IsLandscape());
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeLeft);
    // Turning the 1080 by 1920 screen swaps its sides, so the width is now 1920.
    EXPECT_EQ(Screen::width(), 1920);

    // LandscapeRight is wide as well but differs from the LandscapeLeft that SetToLandscape asks
    // for, so a needless request would be visible.
    Screen::SetOrientation(ScreenOrientation::LandscapeRight);
    Utils::SetToLandscape();  // already landscape: left as it is
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::LandscapeRight);

    Utils::SetToPortrait();
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    EXPECT_FALSE(Utils::IsLandscape());
}

TEST_F(UtilsTest, SavePathTakesTheFirstFreeNumberedName) {
    auto first = Utils::GetSavePath("a.jpg");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, (Resources() / "a.jpg").string());
    // The first call has created the folder, which the Touch calls below rely on.
    EXPECT_TRUE(fs::is_directory(Resources()));

    Touch(Resources() / "a.jpg");
    Touch(Resources() / "a(1).jpg");
    auto third = Utils::GetSavePath("a.jpg");
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, (Resources() / "a(2).jpg").string());

    fs::create_directory(Resources() / "notes");  // a folder takes the name too
    EXPECT_EQ(*Utils::GetSavePath("notes"), (Resources() / "notes(1)").string());
    Touch(Resources() / "archive.tar.gz");
    // The number goes before the last extension only: the stem is "archive.tar" and the extension
    // ".gz".
    EXPECT_EQ(*Utils::GetSavePath("archive.tar.gz"), (Resources() / "archive.tar(1).gz").string());
}

TEST_F(UtilsTest, SavePathKeepsOutsideNamesInsideTheFolder) {
    struct Case {
        const char* name;
        const char* saved;
    };
    const Case cases[] = {
        {"../../escape.jpg", "escape.jpg"},
        {"/etc/passwd", "passwd"},
        {"sub/dir/shot.png", "shot.png"},
        {"..\\..\\win.png", "win.png"},
    };
    for (const auto& c : cases) {
        auto path = Utils::GetSavePath(c.name);
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(*path, (Resources() / c.saved).string()) << c.name;
    }
    // The last two become "" and ".." only after the folder part is cut off, so they show that the
    // check looks at the remaining name.
    for (const char* bad : {"", ".", "..", "dir/", "a/.."}) {
        auto path = Utils::GetSavePath(bad);
        ASSERT_FALSE(path) << bad;
        EXPECT_THAT(path.error(), HasSubstr("not a file name"));
    }
}

TEST_F(UtilsTest, SavePathFailsWhenTheFolderCannotBeMade) {
    Touch(tempDir() / "plain-file");
    // The data path is now a plain file, so no folder can be made below it. This fails even for a
    // privileged user, whom missing write permission would not stop.
    engine::Application::SetPersistentDataPath((tempDir() / "plain-file").string());
    auto path = Utils::GetSavePath("a.jpg");
    ASSERT_FALSE(path);
    EXPECT_THAT(path.error(), HasSubstr("cannot create"));
}

TEST_F(UtilsTest, TransTimeReadsThirteenDigitsAsMillisecondsElseSeconds) {
    // In UTC the reference point is the Unix epoch itself, so the expected values are plain Unix
    // milliseconds.
    UseTimeZone("UTC");
    struct Case {
        std::int64_t value;
        std::int64_t unixMs;
    };
    const Case cases[] = {
        {1600000000, 1600000000000},        // 10 digits: seconds
        {1600000000123, 1600000000123},     // 13 digits: milliseconds
        {160000000012, 160000000012000},    // 12 digits: seconds
        {16000000001234, 16000000001234000},  // 14 digits: seconds
        {0, 0},
        {-1600000000123, -1600000000123},   // the sign is not a digit
    };
    for (const auto& c : cases) {
        auto t = Utils::TransTime(c.value);
        ASSERT_TRUE(t) << c.value;
        EXPECT_EQ(t->time_since_epoch().count(), c.unixMs) << c.value;
    }
    // Both extremes have 19 digits, so they are read as seconds, and multiplying them by 1000
    // overflows.
    EXPECT_FALSE(Utils::TransTime(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(Utils::TransTime(std::numeric_limits<std::int64_t>::min()));
}

TEST_F(UtilsTest, TimesCountFromMidnightOfJanuaryFirst1970OnTheLocalClock) {
    UseTimeZone("UTC");
    const auto unixEpoch = std::chrono::system_clock::time_point{};
    EXPECT_EQ(Utils::ToLong(unixEpoch + milliseconds(1234)), 1234);

    // Eight hours east of UTC, local midnight came eight hours before the Unix epoch.
    UseTimeZone("XST-8");
    EXPECT_EQ(Utils::ToLong(unixEpoch), 8 * 3600 * 1000);
    auto t = Utils::TransTime(1600000000);
    ASSERT_TRUE(t);
    // Ten digits are read as seconds, counted from a reference eight hours before the Unix epoch.
    EXPECT_EQ(t->time_since_epoch(), seconds(1600000000) - std::chrono::hours(8));

    const auto now = std::chrono::system_clock::now();
    auto back = Utils::TransTime(Utils::ToLong(now));
    ASSERT_TRUE(back);
    // The present has 13 digits in milliseconds, so TransTime reads it back in the same unit.
    // ToLong drops the fraction of a millisecond, which for a time after the reference equals
    // floor.
    EXPECT_EQ(*back, std::chrono::floor<milliseconds>(now));
}

TEST_F(UtilsTest, ImagesAreSavedAndReadBackWhole) {
    // The zero bytes in the middle would expose code that treats the picture as a C string.
    const Utils::Bytes bytes = {0xFF, 0xD8, 0x00, 0x10, 0x00, 0xFF, 0xD9};
    const std::string path = (tempDir() / "a.jpg").string();
    std::vector<bool> told;
    Utils::SaveImage(path, bytes, [&](bool ok) { told.push_back(ok); });
    // Comparing the whole list checks the value and also that the callback ran exactly once,
    // before SaveImage returned.
    EXPECT_EQ(told, std::vector<bool>{true});

    auto read = Utils::ReadImage(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, bytes);

    // Saving over an existing file must replace it: the seven bytes from before may not remain.
    Utils::SaveImage(path, {}, nullptr);  // no callback, an empty picture
    EXPECT_TRUE(Utils::ReadImage(path)->empty());
}

TEST_F(UtilsTest, ReadingAMissingImageIsAnErrorValue) {
    const std::string missing = (tempDir() / "none.jpg").string();
    auto read = Utils::ReadImage(missing);
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error(), HasSubstr(missing));
    EXPECT_THAT(read.error(), HasSubstr("No such file"));
    // On Linux a folder can be opened for reading, and only the read itself fails, so this reaches
    // the error branch inside the loop instead of the one after open.
    EXPECT_FALSE(Utils::ReadImage(tempDir().string()));  // a folder is no picture
}

TEST_F(UtilsTest, AFailedSaveIsLoggedAndReportedOnce) {
    Touch(tempDir() / "file");
    std::vector<bool> told;
    const Utils::Bytes bytes = {1, 2, 3};
    // The parent of the target is a plain file, so nothing can be written there.
    Utils::SaveImage((tempDir() / "file" / "a.jpg").string(), bytes,
                     [&](bool ok) { told.push_back(ok); });
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_THAT(logs(), testing_support::HasLogContaining("保存图片错误："));
    bool logged = false;
    for (const auto& e : logs().Entries()) {
        // rfind with position 0 tests for a prefix, and the length comparison demands that a
        // reason follows it. One matching error entry is enough, as the results are joined with
        // |=.
        logged |= e.type == engine::LogType::Error && e.text.rfind("保存图片错误：", 0) == 0 &&
                  e.text.size() > std::string("保存图片错误：").size();
    }
    EXPECT_TRUE(logged) << testing_support::DumpLogs(logs());
}

}  // namespace
