#pragma once
// Root: the start-up component of the collaboration scene.
//
// It configures the process (60 frames a second, screen always on, debug log
// on), listens on the host's method channel "OpenOrvel", runs the permission
// pass before handling each call, fills the meeting identity and starts the
// signalling ("JoinChannel") or the local demonstration ("Demo"), and watches
// the screen orientation ("ScreenDirectionChanged").
//
// Thread rule: main thread only.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/component.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/engine/transform.h"

namespace kavrin {

class Root : public engine::Component {
public:
    static Root* Instance() { return s_instance.get(); }
    // The canvas under which the meeting's toasts and dialogs are shown (null
    // when there is none).
    static engine::Transform* TopCanvas();

    // Android permission → asked already in this run; kept in this order.
    std::vector<std::pair<std::string, bool>> permissionList;
    std::string AppID;
    // The RTC engine made at start; weak, since the RTC client destroys it
    // when the meeting ends.
    std::weak_ptr<platform::rtc::RtcEngine> mRtcEngine;
    engine::Ref<engine::Transform> topCanvas;
    bool isCaller = false;
    bool isLandscape = false;

    // The development launcher's entry: builds the method-channel call for
    // index 0 ("JoinChannel") or 1 ("Demo") and injects it 0.5 s later.
    void Test(int index, uint32_t id, const std::string& name, const std::string& token,
              bool caller, const std::string& tel = {}, const std::string& roomCode = {},
              const std::string& roomToken = {});

protected:
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    void OnHostCall(const std::string& method, const std::vector<nlohmann::json>& args);
    engine::Routine PermissionPass(std::string method, std::vector<nlohmann::json> args);
    void Handle(const std::string& method, const std::vector<nlohmann::json>& args);
    void JoinPath(const std::vector<nlohmann::json>& args);
    void DemoPath();

    static inline engine::Ref<Root> s_instance;
    friend struct RootStatics;
};

}  // namespace kavrin
