#pragma once
// ARHelper: the AR ability check of the collaboration client — once per app
// start, when its scene object is created, it finds out which AR back ends
// this device can run and publishes the flags (ARAbility::AREngineType) and
// the end of the check (ARAbility::IsCheckOver) for the camera-mode view and
// the meeting state.
//
// The handset AR engine is tried only on a device whose model names its
// maker ("huawei", in any case); its service is installed on request (the
// user asked only once). The AR framework is asked for its availability; a
// ready framework also stores the setting "ar" = "true". Every step and
// failure is logged.
//
// Thread rule: main thread only.

#include "platform/engine/component.h"
#include "platform/engine/routine.h"

namespace kavrin {

class ARHelper : public engine::Component {
public:
    // The check's results (kept in ARAbility, read by everyone later).
    static bool IsCheckOver();
    static int32_t AREngineType();
    // Sets the handset-AR bit (the host reported the engine's service).
    static void AddAREngineAbility();

    // The user was sent to install the handset engine's service.
    bool installRequested = false;

protected:
    void Start() override;

private:
    engine::Routine Check();
    void CheckHandsetEngine();
};

}  // namespace kavrin
