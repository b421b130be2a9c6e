#pragma once
// LocationService: the engine's location service on the simulated handset
// — whether the user has location switched on, starting and stopping it, its
// status and its last fix.
//
// Start with the fine-location permission granted and location switched on
// makes the status Initializing until the first fix (the handset's
// `location.firstFixDelay` later) and Running from then on, with a new fix
// every second; without the permission, or with location switched off, the
// status becomes Failed. Switching location off while running fails the
// service too. lastData is the latest fix while Running (zeros otherwise); its
// timestamp is device time in seconds.
//
// Process-wide state, clean after an engine reset. Thread rule: main thread
// only.

#include "platform/engine/statics.h"
#include "platform/location/location_source.h"

namespace platform::location {

enum class LocationServiceStatus { Stopped = 0, Initializing = 1, Running = 2, Failed = 3 };

class LocationService {
  public:
    static bool isEnabledByUser();
    // The accuracy and update distance are accepted as the engine's API has
    // them; fixes come once a second whatever they are.
    static void Start(float desiredAccuracyInMeters = 10, float updateDistanceInMeters = 10);
    static void Stop();
    static LocationServiceStatus status();
    static LocationInfo lastData();
};

}  // namespace platform::location
