/*
 * Holds the simulated display's size, orientation, density, sleep setting and safe area in one
 * static state. SetResolution and SetOrientation each adjust the other's value so that the shape
 * and the orientation agree. The registered reset puts the defaults back.
 */
#include "platform/engine/screen.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/engine/statics.h"

namespace engine {
namespace {

// Single values are atomics, so getters need no lock. The safe area has several fields and a flag
// that must match, so a mutex covers both.
struct ScreenState {
    std::atomic<int> width{1080}, height{1920};
    std::atomic<ScreenOrientation> orientation{ScreenOrientation::Portrait};
    std::atomic<float> dpi{440};
    std::atomic<int> sleepTimeout{SleepTimeout::SystemSetting};
    std::mutex mutex;
    bool hasSafeArea = false;  // guarded by mutex
    Rect safeArea;             // guarded by mutex
};

ScreenState& S() {
    static ScreenState s;
    return s;
}

const bool kRegistered = Statics::Register("engine.Screen", [] {
    auto& s = S();
    s.width = 1080;
    s.height = 1920;
    s.orientation = ScreenOrientation::Portrait;
    s.dpi = 440;
    s.sleepTimeout = SleepTimeout::SystemSetting;
    std::lock_guard lock(s.mutex);
    // Clearing the flag is enough, because the stored rectangle is not read while it is false.
    s.hasSafeArea = false;
});

bool IsLandscape(ScreenOrientation o) {
    return o == ScreenOrientation::LandscapeLeft || o == ScreenOrientation::LandscapeRight;
}

}  // namespace

int Screen::width() { return S().width.load(); }
int Screen::height() { return S().height.load(); }

void Screen::SetResolution(int width, int height) {
    auto& s = S();
    s.width = width;
    s.height = height;
    // A square screen counts as portrait.
    bool landscape = width > height;
    // Changes the orientation only when the shape disagrees, so LandscapeRight survives a change
    // from 1280 × 720 to 1920 × 1080.
    if (landscape != IsLandscape(s.orientation.load())) {
        s.orientation = landscape ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait;
    }
}

ScreenOrientation Screen::orientation() { return S().orientation.load(); }

void Screen::SetOrientation(ScreenOrientation orientation) {
    auto& s = S();
    // Automatic rotation names no shape, so the size stays as it is.
    if (orientation == ScreenOrientation::AutoRotation) {
        s.orientation = orientation;
        return;
    }
    bool wantLandscape = IsLandscape(orientation);
    bool isLandscape = s.width.load() > s.height.load();
    // On a 1080 × 1920 screen LandscapeLeft gives 1920 × 1080; a following LandscapeRight finds it
    // already wide and swaps nothing.
    if (wantLandscape != isLandscape) {
        int w = s.width.load();
        s.width = s.height.load();
        s.height = w;
    }
    s.orientation = orientation;
}

Rect Screen::safeArea() {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    if (s.hasSafeArea) return s.safeArea;
    // Worked out on each call, so the default area follows every rotation and size change.
    return Rect(0, 0, static_cast<float>(s.width.load()), static_cast<float>(s.height.load()));
}

void Screen::SetSafeArea(const Rect& area) {
    auto& s = S();
    std::lock_guard lock(s.mutex);
    s.safeArea = area;
    s.hasSafeArea = true;
}

float Screen::dpi() { return S().dpi.load(); }
void Screen::SetDpi(float dpi) { S().dpi = dpi; }
int Screen::sleepTimeout() { return S().sleepTimeout.load(); }
void Screen::SetSleepTimeout(int timeout) { S().sleepTimeout = timeout; }

}  // namespace engine
