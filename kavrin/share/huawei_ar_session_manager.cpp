/*
 * Brings the handset AR session up in stages, each a condition for the next: engine available,
 * service installed, camera permitted, session created. Init runs from Start and again on each
 * return to the foreground until a session exists; the flags record how far it got. Once the
 * session is there, Update advances it while it runs, and OnApplicationPause pauses and resumes it
 * with the app.
 */
#include "kavrin/share/huawei_ar_session_manager.h"

#include "platform/android/permissions.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/engine/debug.h"
#include "platform/engine/screen.h"
#include "veyla/ar/hwar_flag.h"

namespace kavrin {
namespace {

using platform::ar::HandsetArEngine;
using platform::ar::HandsetArError;
using platform::ar::HandsetArException;

// Turns an install error into the text for errorMessage; an error without its own case gets the
// general text.
std::string InstallFailure(HandsetArError error) {
    switch (error) {
        case HandsetArError::ServerConnectionTimeout:
            return "Network is not available, retry later!";
        case HandsetArError::DeviceNotCompatible:
            return "This Device does not support AR!";
        case HandsetArError::SystemVersionNotCompatible:
            return "This EMUI does not support AR!";
        case HandsetArError::UserDeclinedInstallation:
            return "User decline installation right now, quit";
        default:
            return "check ar ability error";
    }
}

}  // namespace

void HuaweiARSessionManager::Awake() { engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep); }

void HuaweiARSessionManager::Start() { Init(); }

// The early returns leave isFirstConnect true, so a later run can still connect once the engine or
// the service is there.
void HuaweiARSessionManager::Init() {
    if (!HandsetArEngine::IsArEngineAvailable()) {
        errorMessage = "This Device does not support AR!";
        return;
    }
    HandsetArEngine::SelectHandsetEngine();
    // Set before the install request, so the flag is already true while an installation is pending
    // and stays true if it fails.
    veyla::SharedArFlags::isHWAR = true;
    try {
        // Passes true on the first request and false once an installation was requested.
        const auto status = HandsetArEngine::RequestInstall(!installRequested);
        if (status == platform::ar::HandsetArInstallStatus::InstallRequested) {
            // Initialisation runs again when the app is back in the foreground.
            installRequested = true;
            return;
        }
    } catch (const HandsetArException& e) {
        errorMessage = InstallFailure(e.error());
        return;
    }
    // Keeps a further Init, such as one on a return to the foreground while the permission answer
    // is pending, from starting a second connection.
    if (isFirstConnect) {
        Connect();
        isFirstConnect = false;
    }
    isEnableMask = Config.enableMask;
}

void HuaweiARSessionManager::Connect() {
    if (platform::android::Permission::HasUserAuthorizedPermission(platform::android::kCamera)) {
        ConnectToService();
        return;
    }
    platform::android::Permission::RequestUserPermission(platform::android::kCamera);
    StartCoroutine(ConnectWhenPermitted());
}

engine::Routine HuaweiARSessionManager::ConnectWhenPermitted() {
    // The answer shows from the next frame on.
    co_await engine::NextFrame{};
    if (!platform::android::Permission::HasUserAuthorizedPermission(platform::android::kCamera)) {
        engine::Debug::LogError("HuaweiARSessionManager: the camera permission was refused");
        errorMessage = "Please agree the camera permission";
        co_return;
    }
    ConnectToService();
}

void HuaweiARSessionManager::ConnectToService() {
    try {
        m_session = platform::ar::HandsetArSession::Create();
        // Set before the session is configured: if a later step fails, the return to the
        // foreground does not run Init again, and isErrorHappendWhenInit keeps it from resuming
        // the session.
        isSessionCreated = true;
        m_session->Configure(Config);
        m_session->Resume();
        m_session->ChooseCameraTexture();
        m_session->SetDisplayGeometry(engine::Screen::width(), engine::Screen::height());
    } catch (const HandsetArException& e) {
        // The listed errors are recorded and end the attempt; every other one is passed on to the
        // caller.
        switch (e.error()) {
            case HandsetArError::CameraPermissionDenied:
            case HandsetArError::DeviceNotCompatible:
            case HandsetArError::ServiceTooOld:
            case HandsetArError::ServiceNotInstalled:
            case HandsetArError::ConfigurationNotSupported:
                isErrorHappendWhenInit = true;
                errorMessage = e.what();
                engine::Debug::LogError(std::string("HuaweiARSessionManager: ") + e.what());
                break;
            default:
                throw;
        }
    }
}

void HuaweiARSessionManager::Update() {
    // Runs every frame, even while there is no session yet.
    HandsetArEngine::RunPendingTasks();
    if (m_session && m_session->status() == platform::ar::HandsetArSessionStatus::Running) m_session->Update();
}

void HuaweiARSessionManager::OnApplicationPause(bool paused) {
    if (paused) {
        // Read before Pause, which changes the status. A session that was already paused gives
        // false here and so stays paused when the app returns.
        isPlaying = m_session && m_session->status() == platform::ar::HandsetArSessionStatus::Running;
        if (m_session) m_session->Pause();
        return;
    }
    // Without a session, the return may come from the service installation, so the start-up
    // continues from Init.
    if (!isSessionCreated) {
        Init();
        return;
    }
    if (isErrorHappendWhenInit || !isPlaying || !m_session) return;
    try {
        m_session->Resume();
    } catch (const HandsetArException& e) {
        engine::Debug::LogError(std::string("HuaweiARSessionManager: ") + e.what());
        errorMessage = e.what();
    }
}

void HuaweiARSessionManager::OnDestroy() {
    // The pointer is shared, so dropping this reference alone need not end the session; it is
    // stopped explicitly first.
    if (m_session) m_session->Stop();
    m_session.reset();
    isFirstConnect = true;
    isSessionCreated = false;
}

}  // namespace kavrin
