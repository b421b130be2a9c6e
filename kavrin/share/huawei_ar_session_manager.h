#pragma once
// HuaweiARSessionManager: keeps the handset AR engine's session of the
// handset-AR template — selects the engine (and tells the localization side
// through the shared flag), has its service installed, connects once the
// camera permission is there, advances the session every frame, pauses it in
// the background and resumes it when the app returns, stops it when
// destroyed.
//
// Failures are recorded in errorMessage (not shown to the user) and leave
// the session uncreated or stopped; the picture then stays black.
//
// Thread rule: main thread only.

#include <memory>
#include <string>

#include "platform/ar/handset_ar_session.h"
#include "platform/engine/component.h"
#include "platform/engine/routine.h"

namespace kavrin {

class HuaweiARSessionManager : public engine::Component {
public:
    // The engine configuration of the template.
    platform::ar::HandsetArConfig Config;
    bool isFirstConnect = true;
    bool isSessionCreated = false;
    bool isErrorHappendWhenInit = false;
    // Copied from the configuration once the service is there.
    static inline bool isEnableMask = false;
    // The last failure, for diagnosis.
    std::string errorMessage;
    // The session was running when the app went to the background.
    bool isPlaying = false;
    bool installRequested = false;

    platform::ar::HandsetArSession* session() const { return m_session.get(); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

private:
    void Init();
    void Connect();
    void ConnectToService();
    engine::Routine ConnectWhenPermitted();

    std::shared_ptr<platform::ar::HandsetArSession> m_session;
};

}  // namespace kavrin
