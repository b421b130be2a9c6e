#pragma once
// FrameRateLimiter: lets through at most `fps` frames a second.
//
// Frames are admitted on a grid of 1 / fps: a frame that comes before the
// next slot is skipped; an admitted one books the slot after it. A frame
// late by more than a slot starts a new grid at its own time, so a pause
// does not turn into a burst. A little tolerance keeps a 60-frame render
// loop at exactly every other frame for 30 fps despite rounding.
//
// Thread rule: one thread at a time.

namespace platform::rtc {

class FrameRateLimiter {
public:
    // `now` in seconds, on any clock that does not go back.
    bool Admit(double now, int fps);
    void Reset() { m_started = false; }

private:
    bool m_started = false;
    double m_next = 0;
};

}  // namespace platform::rtc
