#pragma once
// Screen: the simulated display of the handset.
//
// Size in pixels (default 1080 × 1920, portrait). Requesting an orientation
// rotates the simulated device at once: a landscape request on a portrait
// screen swaps width and height, and the reverse. The safe area is the whole
// screen unless set.
//
// Thread rule: main thread only for setters; getters are safe from any thread.

#include "platform/engine/math/rect.h"

namespace engine {

enum class ScreenOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    AutoRotation = 5,
};

struct SleepTimeout {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
};

class Screen {
public:
    static int width();
    static int height();
    // Sets the size as the device reports it now (orientation follows).
    static void SetResolution(int width, int height);

    static ScreenOrientation orientation();
    // Portrait and landscape requests rotate the simulated device.
    static void SetOrientation(ScreenOrientation orientation);

    static Rect safeArea();
    static void SetSafeArea(const Rect& area);

    static float dpi();
    static void SetDpi(float dpi);

    static int sleepTimeout();
    static void SetSleepTimeout(int timeout);
};

}  // namespace engine
