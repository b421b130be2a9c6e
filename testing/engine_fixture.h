#pragma once
// EngineFixture: a clean engine on a manual clock for every test.
//
// Each test starts with no scenes or objects, Time at zero, every registered
// static reset, a capture of the log, and its own temporary persistent-data
// and cache folders. Frames are stepped by the test; nothing sleeps except
// RunUntilReal, which waits for real threads (network peers) while stepping.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/engine/debug.h"
#include "platform/engine/time.h"

namespace testing_support {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One frame of `dt` seconds.
    void Step(double dt = 1.0 / 60.0);
    // Frames of `dt` until `seconds` of simulated time have passed.
    void RunFor(double seconds, double dt = 1.0 / 60.0);
    // Frames of `dt` until `pred` holds (true) or `timeout` simulated seconds
    // have passed (false).
    bool RunUntil(const std::function<bool()>& pred, double timeout = 10.0, double dt = 1.0 / 60.0);
    // Frames of `dt` with a short real pause between them, until `pred` holds
    // or `timeout` of real time has passed: for work done by real threads.
    bool RunUntilReal(const std::function<bool()>& pred,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10),
                      double dt = 1.0 / 60.0);

    engine::CaptureSink& logs() { return *m_capture; }
    const std::filesystem::path& tempDir() const { return m_tempDir; }

private:
    std::shared_ptr<engine::CaptureSink> m_capture;
    engine::ManualClock* m_clock = nullptr;
    std::filesystem::path m_tempDir;
};

}  // namespace testing_support
