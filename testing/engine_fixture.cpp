/*
 * Isolates each test on a freshly reset engine and moves it forward frame by frame. SetUp installs
 * the clock, resets the engine, attaches the log capture and points the application's paths into
 * the test's folder; TearDown resets the engine, detaches the capture and deletes the folder. The
 * run helpers all advance through Step, which sets the frame length on the shared clock and then
 * runs one frame.
 */
#include "testing/engine_fixture.h"

#include <unistd.h>

#include <thread>

#include "platform/engine/application.h"
#include "platform/engine/engine.h"
#include "testing/sanitizer_time.h"

namespace testing_support {

void EngineFixture::SetUp() {
    auto clock = std::make_unique<engine::ManualClock>();
    // The raw pointer is taken before ownership moves to the engine; Step later sets frame lengths
    // through it.
    m_clock = clock.get();
    engine::Engine::Get().SetClock(std::move(clock));
    engine::Engine::Get().Reset();
    engine::Debug::ResetSinks();
    engine::Debug::SetEnabled(true);
    m_capture = std::make_shared<engine::CaptureSink>();
    engine::Debug::AddSink(m_capture);

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized test names contain slashes, which would otherwise split the folder name into
    // nested folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    m_tempDir = std::filesystem::temp_directory_path() /
                ("orvel_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(m_tempDir);
    std::filesystem::create_directories(m_tempDir / "data");
    std::filesystem::create_directories(m_tempDir / "cache");
    engine::Application::SetPersistentDataPath((m_tempDir / "data").string());
    engine::Application::SetTemporaryCachePath((m_tempDir / "cache").string());
}

void EngineFixture::TearDown() {
    engine::Engine::Get().Reset();
    engine::Debug::RemoveSink(m_capture);
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_tempDir, ec);
}

void EngineFixture::Step(double dt) {
    m_clock->SetFrameLength(dt);
    engine::Engine::Get().Frame();
}

void EngineFixture::RunFor(double seconds, double dt) {
    // The small margin absorbs rounding: ten steps of 0.1 sum to 0.9999999999999999, which would
    // still be below 1.0 and cost an extra frame.
    double end = engine::Time::unscaledTime() + seconds - 1e-9;
    while (engine::Time::unscaledTime() < end) Step(dt);
}

bool EngineFixture::RunUntil(const std::function<bool()>& pred, double timeout, double dt) {
    double end = engine::Time::unscaledTime() + timeout;
    // The condition is tested before the deadline, so one that already holds runs no frame, and
    // one met by the last step still counts.
    while (!pred()) {
        if (engine::Time::unscaledTime() >= end) return false;
        Step(dt);
    }
    return true;
}

bool EngineFixture::RunUntilReal(const std::function<bool()>& pred,
                                 std::chrono::milliseconds timeout, double dt) {
    auto end = std::chrono::steady_clock::now() + SanitizerTime(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        Step(dt);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testing_support
