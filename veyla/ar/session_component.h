#pragma once
// SessionComponent: keeps the handset AR engine's session of a shop scene —
// engine availability, its service app, the camera permission, the session
// itself, pause and resume.
//
// When created the screen stays awake; when started it runs Init: without
// the engine on this device it stores "This device does not support AR
// Engine. Exit." and quits the app 0.5 s later. Otherwise it selects the
// engine (and sets the shared isHWAR flag), asks for the service app
// (prompting only the first time) and, once the service is there, connects
// on the first connect: camera permission ("android.permission.CAMERA"),
// then the session — created, configured with `Config`, resumed, the camera
// texture chosen and the display set to the screen's size. Every fatal
// error stores its text in errorMessage and quits 0.5 s later (the texts are
// the engine's own, listed in the source). Each frame it runs the engine's
// pending tasks and updates the session, and quits 0.5 s after the back key
// is held. Background pauses the session; returning resumes it (or runs
// Init when no session was made). Quitting stops it.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/component.h"

namespace veyla::ar {

class SessionComponent : public engine::Component {
public:
    platform::ar::HandsetArConfig Config;
    bool isFirstConnect = true;
    bool isSessionCreated = false;
    bool isErrorHappendWhenInit = false;
    std::string errorMessage;
    bool installRequested = false;
    static inline bool isEnableMask = false;

    // The exit code of the quit that follows a fatal error.
    static constexpr int kQuitCode = 1;

    void Init();
    platform::ar::HandsetArSession* session() const { return m_session.get(); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

private:
    void _Connect();
    void _ConnectToService();
    void QuitLater(std::string message);
    void StopSession();

    std::shared_ptr<platform::ar::HandsetArSession> m_session;
    bool m_quitting = false;
};

}  // namespace veyla::ar
