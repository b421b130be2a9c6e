/*
 * Runs the device's tracking session for a component and mirrors its progress into one
 * process-wide state. OnEnable starts a coroutine that settles availability first and then resumes
 * or starts the device; from then on Update calls Refresh, which advances the device and maps its
 * tracking state to a session state. Apart from the engine reset, changes go through SetState,
 * which raises the event. Because the state is shared, several ArSession objects would all act on
 * the same one.
 */
#include "platform/ar/ar_session.h"

#include "platform/engine/statics.h"

namespace platform::ar {

namespace {

struct Static {
    ArSessionState state = ArSessionState::None;
    engine::Signal<const ArSessionStateChangedEventArgs&> stateChanged;
};

// Built on the first call, so it exists even for callers that run during static initialisation.
Static& S() {
    static Static s;
    return s;
}

const bool kRegistered = engine::Statics::Register("ar.ArSession", [] {
    S().state = ArSessionState::None;
    S().stateChanged.Clear();
});

bool SessionStarted(ArSessionState s) {
    return s == ArSessionState::SessionInitializing || s == ArSessionState::SessionTracking;
}

}  // namespace

ArSessionState ArSession::state() {
    return S().state;
}

NotTrackingReason ArSession::notTrackingReason() {
    const auto device = ArDevice::Current();
    if (!device)
        return NotTrackingReason::Unsupported;
    return device->notTrackingReason();
}

TrackingState ArSession::trackingState() {
    const auto device = ArDevice::Current();
    // The device is asked only while it runs and the shared state is a started one, so a paused
    // session reads None.
    if (!device || device->run() != ArSessionRun::Running || !SessionStarted(S().state))
        return TrackingState::None;
    return device->trackingState();
}

engine::Signal<const ArSessionStateChangedEventArgs&>& ArSession::stateChanged() {
    (void)kRegistered;
    return S().stateChanged;
}

void ArSession::SetState(ArSessionState state) {
    if (S().state == state)
        return;
    // Stored before the event is raised, so a handler that calls state() reads the new value.
    S().state = state;
    S().stateChanged.Emit(ArSessionStateChangedEventArgs{state});
}

engine::Routine ArSession::CheckAvailability() {
    const ArSessionState s = S().state;
    if (s != ArSessionState::None && s != ArSessionState::CheckingAvailability)
        co_return;
    SetState(ArSessionState::CheckingAvailability);
    // The answer comes from the system a little later, as on a phone.
    co_await engine::NextFrame{};
    // The state can change during the wait, for instance when a second check running alongside has
    // already answered; that answer then stands.
    if (S().state != ArSessionState::CheckingAvailability)
        co_return;
    const auto device = ArDevice::Current();
    SetState(device && device->SupportsArFramework() ? ArSessionState::Ready
                                                     : ArSessionState::Unsupported);
}

engine::Routine ArSession::Install() {
    if (S().state != ArSessionState::NeedsInstall)
        co_return;
    SetState(ArSessionState::Installing);
    co_await engine::NextFrame{};
    const auto device = ArDevice::Current();
    SetState(device && device->SupportsArFramework() ? ArSessionState::Ready
                                                     : ArSessionState::Unsupported);
}

void ArSession::OnEnable() {
    if (!m_starting)
        StartCoroutine(StartWhenAvailable());
}

engine::Routine ArSession::StartWhenAvailable() {
    m_starting = true;
    if (S().state == ArSessionState::None || S().state == ArSessionState::CheckingAvailability)
        co_await CheckAvailability();
    while (S().state == ArSessionState::CheckingAvailability)
        co_await engine::NextFrame{};
    m_starting = false;
    if (!isActiveAndEnabled())
        co_return;
    const auto device = ArDevice::Current();
    if (!device || !device->SupportsArFramework())
        co_return;
    // Ready is the usual case. A started state passes too, as when another ArSession got there
    // first, and a device that already runs is then left alone below.
    if (S().state != ArSessionState::Ready && !SessionStarted(S().state))
        co_return;
    if (device->run() == ArSessionRun::Paused) {
        device->Resume();
    } else if (device->run() == ArSessionRun::Stopped) {
        device->Start();
    }
    Refresh();
}

bool ArSession::running() const {
    const auto device = ArDevice::Current();
    return isActiveAndEnabled() && device && device->run() == ArSessionRun::Running &&
           SessionStarted(S().state);
}

void ArSession::Refresh() {
    const auto device = ArDevice::Current();
    if (!device || device->run() != ArSessionRun::Running)
        return;
    device->Update();
    // Limited counts as not tracking, so it gives SessionInitializing just as None does.
    SetState(device->trackingState() == TrackingState::Tracking
                 ? ArSessionState::SessionTracking
                 : ArSessionState::SessionInitializing);
}

void ArSession::Update() {
    // If the device already runs, refreshing while the start routine waits would overwrite
    // CheckingAvailability, and CheckAvailability would then quit without giving its answer.
    if (!m_starting)
        Refresh();
}

void ArSession::Reset() {
    const auto device = ArDevice::Current();
    if (!device || !SessionStarted(S().state))
        return;
    device->Start();
    Refresh();
}

void ArSession::OnDisable() {
    // A start routine still waiting sees the session disabled and gives up;
    // enabling again starts a new one.
    m_starting = false;
    const auto device = ArDevice::Current();
    if (device && device->run() == ArSessionRun::Running)
        device->Pause();
    // Ready lets StartWhenAvailable go on without another availability check when the session is
    // enabled again.
    if (SessionStarted(S().state))
        SetState(ArSessionState::Ready);
}

void ArSession::OnDestroy() {
    const auto device = ArDevice::Current();
    if (device)
        device->Stop();
    if (SessionStarted(S().state))
        SetState(ArSessionState::Ready);
}

void ArSession::OnApplicationPause(bool paused) {
    // A disabled session stays paused when the app returns; OnEnable resumes it later.
    if (!isActiveAndEnabled())
        return;
    const auto device = ArDevice::Current();
    if (!device)
        return;
    if (paused) {
        if (device->run() == ArSessionRun::Running)
            device->Pause();
        // This is still a started state, and Refresh leaves it untouched until the device runs
        // again.
        if (SessionStarted(S().state))
            SetState(ArSessionState::SessionInitializing);
    } else if (device->run() == ArSessionRun::Paused) {
        device->Resume();
        Refresh();
    }
}

}  // namespace platform::ar
