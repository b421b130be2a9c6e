#pragma once
// Engine time, and the clocks that drive frames.
//
// Time holds this frame's values; the engine updates them at the start of each
// frame (main thread). Reading them is safe from any thread (the values are
// atomics), though only the main thread sees them consistently with a frame.
//
// A Clock decides how long each frame is: RealClock follows the steady clock
// and paces frames to Application::targetFrameRate; ManualClock is stepped by
// tests, which never sleep (a 30-second watchdog is 30 simulated seconds).

#include <chrono>

namespace engine {

class Time {
public:
    static double time();                 // scaled seconds since start, at this frame
    static double deltaTime();            // scaled length of this frame (fixedDeltaTime in FixedUpdate)
    static double unscaledTime();
    static double unscaledDeltaTime();
    static double realtimeSinceStartup(); // advances within a frame on a real clock
    // Unscaled seconds since start, at this frame, at the pace of the clock:
    // like unscaledTime, but a frame longer than the cap on a frame's time
    // step counts in full (the time the outside world went on for).
    static double uncappedTime();
    static double fixedDeltaTime();
    static void SetFixedDeltaTime(double seconds);
    static double timeScale();
    static void SetTimeScale(double scale);
    static int frameCount();
    // Seconds of the fixed-step clock (advances by fixedDeltaTime per step).
    static double fixedTime();

    // Engine internals.
    static void BeginFrame(double unscaledDt, double realNow);
    static void BeginFixedStep();
    static void EndFixedSteps();
    static void Reset();
    // The clock whose real time realtimeSinceStartup reports between frames.
    static void UseClock(const class Clock* clock);
};

class Clock {
public:
    virtual ~Clock() = default;
    // Waits as needed and returns the length of the frame about to run, in
    // seconds, together with the real time since start-up.
    virtual double NextFrame(int targetFrameRate) = 0;
    virtual double RealNow() const = 0;
};

class RealClock : public Clock {
public:
    RealClock();
    double NextFrame(int targetFrameRate) override;
    double RealNow() const override;

private:
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last;
    bool m_first = true;
};

// Frames have the length given to SetFrameLength (default 1/60 s); real time
// advances exactly as frames do.
class ManualClock : public Clock {
public:
    void SetFrameLength(double seconds) { m_frame = seconds; }
    double FrameLength() const { return m_frame; }
    double NextFrame(int targetFrameRate) override;
    double RealNow() const override { return m_now; }

private:
    double m_frame = 1.0 / 60.0;
    double m_now = 0.0;
};

}  // namespace engine
