/*
 * Brings up the handset AR session in steps: engine check, install request, camera permission,
 * then creation and start of the session. Init can run more than once, from Start and from a
 * resume without a session, and its flags keep finished steps from being repeated. Update then
 * drives the running session, and pausing and resuming the application do the same to it. Known
 * errors end in QuitLater, which stores a message and closes the application after a delay.
 */
#include "veyla/ar/session_component.h"

#include "platform/android/permissions.h"
#include "platform/ar/handset_ar_engine.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/input/input.h"
#include "platform/engine/screen.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"

namespace veyla::ar {

using engine::Debug;
using platform::ar::HandsetArEngine;
using platform::ar::HandsetArError;
using platform::ar::HandsetArException;
using platform::ar::HandsetArInstallStatus;

void SessionComponent::Awake() { engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep); }

void SessionComponent::Start() { Init(); }

void SessionComponent::QuitLater(std::string message) {
    errorMessage = std::move(message);
    // Later calls replace the message but start no second timer, so the application quits half a
    // second after the first call.
    if (m_quitting) return;
    m_quitting = true;
    Invoke([] { engine::Application::Quit(kQuitCode); }, 0.5);
}

void SessionComponent::Init() {
    if (!HandsetArEngine::IsArEngineAvailable() || !HandsetArEngine::SelectHandsetEngine()) {
        QuitLater("This device does not support AR Engine. Exit.");
        return;
    }
    VAZidoviroZavezODO::isHWAR = true;
    try {
        // The argument is true until an install has been requested and false on later passes.
        const HandsetArInstallStatus status = HandsetArEngine::RequestInstall(!installRequested);
        if (status == HandsetArInstallStatus::InstallRequested) {
            installRequested = true;
            // No session exists yet, so the next resume of the application enters Init again and
            // continues from here.
            return;
        }
        if (isFirstConnect) {
            _Connect();
            // Cleared even when _Connect has only asked for the camera. A resume while the answer
            // is pending enters Init again, and this flag stops a second connection. If _Connect
            // throws, the flag stays set.
            isFirstConnect = false;
        }
        isEnableMask = Config.enableMask;
    } catch (const HandsetArException& e) {
        switch (e.error()) {
            case HandsetArError::ServerConnectionTimeout:
                QuitLater("Network is not available, retry later!");
                return;
            case HandsetArError::DeviceNotCompatible:
                QuitLater("This Device does not support AR!");
                return;
            case HandsetArError::SystemVersionNotCompatible:
                QuitLater("This EMUI does not support AR!");
                return;
            case HandsetArError::UserDeclinedInstallation:
                QuitLater("User decline installation right now, quit");
                return;
            default:
                throw;
        }
    }
}

void SessionComponent::_Connect() {
    Debug::Log("_connect begin");
    using platform::android::Permission;
    if (Permission::HasUserAuthorizedPermission(platform::android::kCamera)) {
        _ConnectToService();
        return;
    }
    // The answer shows from the next frame on, as the system dialog would.
    Permission::RequestUserPermission(platform::android::kCamera);
    // The component may be destroyed before the callback runs, so it holds a Ref and tests it
    // instead of using a bare `this`.
    engine::Ref<SessionComponent> self(this);
    Invoke(
        [self] {
            if (!self) return;
            if (Permission::HasUserAuthorizedPermission(platform::android::kCamera)) {
                self->_ConnectToService();
            } else {
                Debug::LogError("connection failed because a needed permission was rejected.");
                self->QuitLater("This app require camera permission");
            }
        },
        0);
}

void SessionComponent::_ConnectToService() {
    try {
        m_session = platform::ar::HandsetArSession::Create();
        // Set right after creation, before the calls that can still throw. If Configure fails, for
        // example, a later resume does not go through Init again, and isErrorHappendWhenInit keeps
        // it from resuming the half-prepared session.
        isSessionCreated = true;
        m_session->Configure(Config);
        m_session->Resume();
        m_session->ChooseCameraTexture();
        m_session->SetDisplayGeometry(engine::Screen::width(), engine::Screen::height());
    } catch (const HandsetArException& e) {
        isErrorHappendWhenInit = true;
        switch (e.error()) {
            case HandsetArError::CameraPermissionDenied:
                Debug::LogError("camera permission is denied");
                QuitLater("This app require camera permission");
                return;
            case HandsetArError::DeviceNotCompatible:
                QuitLater("This device does not support AR");
                return;
            case HandsetArError::ServiceTooOld:
                QuitLater("This AR Engine is too old, please update");
                return;
            case HandsetArError::ServiceNotInstalled:
                QuitLater("This app depend on AREngine.apk, please install it");
                return;
            case HandsetArError::ConfigurationNotSupported:
                QuitLater("This config is not supported on this device, exit now.");
                return;
            default:
                // When _Connect was called from Init, the exception reaches the catch there, which
                // has its own messages for codes such as ServerConnectionTimeout. From the
                // permission callback, Init is no longer on the stack to do so.
                throw;
        }
    }
}

void SessionComponent::Update() {
    if (engine::Input::GetKey(engine::KeyCode::Escape)) {
        // Passes the current message back in, so an earlier error text is kept. GetKey stays true
        // while the key is held, and m_quitting absorbs the repeated calls.
        QuitLater(errorMessage);
        return;
    }
    HandsetArEngine::RunPendingTasks();
    // A session that is paused or not yet resumed is left alone; pending engine tasks run
    // regardless.
    if (m_session && m_session->status() == platform::ar::HandsetArSessionStatus::Running) m_session->Update();
}

void SessionComponent::OnApplicationPause(bool paused) {
    if (paused) {
        if (m_session) m_session->Pause();
        return;
    }
    // Covers the return from an install request or a permission dialog, when there is nothing to
    // resume yet.
    if (!isSessionCreated) {
        Init();
        return;
    }
    if (isErrorHappendWhenInit || !m_session) return;
    try {
        m_session->Resume();
    } catch (const HandsetArException& e) {
        // Only a withdrawn camera permission is handled here; other errors go on to the caller.
        if (e.error() != HandsetArError::CameraPermissionDenied) throw;
        Debug::LogError("camera permission is denied");
        QuitLater("This app require camera permission");
    }
}

// Can run twice, on quit and again on destruction: the second time m_session is empty and only the
// flags are set again. Restoring isFirstConnect lets a later Init connect anew.
void SessionComponent::StopSession() {
    if (m_session) m_session->Stop();
    m_session.reset();
    isFirstConnect = true;
    isSessionCreated = false;
}

void SessionComponent::OnApplicationQuit() { StopSession(); }

void SessionComponent::OnDestroy() { StopSession(); }

}  // namespace veyla::ar
