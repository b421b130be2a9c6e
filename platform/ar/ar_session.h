#pragma once
// ArSession: the AR framework's session — checks that the device can run
// AR, runs the device's tracking session while enabled, and reports the
// session's state.
//
// States: None → CheckingAvailability → Ready (or Unsupported); enabling a
// session on a ready device starts tracking: SessionInitializing, then
// SessionTracking once the device tracks (back to SessionInitializing when
// tracking is lost). Disabling it pauses the device session (state Ready;
// enabling it again resumes in the same session space); destroying it
// stops the device session; Reset starts a new session space. The app going
// to the background pauses the session and coming back resumes it.
// `stateChanged` is raised on the main thread with every change of state.
//
// The device's tracker is advanced once per frame by the session (and by
// the managers, whichever runs first).
//
// Static state (state, events) is process-wide and starts clean after an
// engine reset. Thread rule: main thread only.

#include "platform/ar/ar_device.h"
#include "platform/ar/ar_types.h"
#include "platform/engine/component.h"
#include "platform/engine/input/signal.h"
#include "platform/engine/routine.h"

namespace platform::ar {

enum class ArSessionState {
    None = 0,
    Unsupported = 1,
    CheckingAvailability = 2,
    NeedsInstall = 3,
    Installing = 4,
    Ready = 5,
    SessionInitializing = 6,
    SessionTracking = 7,
};

struct ArSessionStateChangedEventArgs {
    ArSessionState state = ArSessionState::None;
};

class ArSession : public engine::Component {
  public:
    static ArSessionState state();
    static NotTrackingReason notTrackingReason();
    // The tracking state of the running session; None when none runs.
    static TrackingState trackingState();
    static engine::Signal<const ArSessionStateChangedEventArgs&>& stateChanged();

    // Finds out whether the device can run AR: a routine to await. The state
    // becomes CheckingAvailability at once and Ready or Unsupported in a
    // later frame; nothing happens when the answer is known already.
    static engine::Routine CheckAvailability();
    // Installs the AR framework's support when the state is NeedsInstall.
    // The simulated devices never need it; the routine ends at once.
    static engine::Routine Install();

    // A new session space at the camera's current pose; planes are forgotten.
    void Reset();
    // The device session runs (enabled, available, not paused).
    bool running() const;

    void OnEnable() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

  private:
    engine::Routine StartWhenAvailable();
    void Refresh();
    static void SetState(ArSessionState state);

    bool m_starting = false;
};

}  // namespace platform::ar
