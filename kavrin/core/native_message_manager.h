#pragma once
// NativeMessageManager: the bridge between the app and the native host.
//
// App → host: every call obtains the host utility class's singleton through
// the Java bridge and calls one instance method; any failure is caught and
// only logged with its message, so callers never see one.
// Host → app: string callbacks addressed to the persistent scene object
// "NativeMessager", which carries this component; it is created on first use
// and kept across scene loads. When it starts it forwards every scene load to
// the host ("onOrvelSceneLoaded"), then says "onOrvelReady" and asks for the
// camera parameters.
//
// Thread rule: main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/android/java_bridge.h"
#include "platform/android/native_callbacks.h"
#include "platform/engine/component.h"

namespace kavrin {

struct OrvelMessage {
    std::string name;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    std::function<void(const std::any&)> callBack;
};

class NativeMessageManager : public engine::Component, public platform::android::HostMessageReceiver {
public:
    static constexpr const char* MessagePrefix = "@NativeMessage@";
    static constexpr const char* kHostClass = "com.brenvo.kavrin.OrvelUtils";
    static constexpr const char* kObjectName = "NativeMessager";

    // The bridge component, created on first use.
    static NativeMessageManager* Instance();

    // Host toast.
    void Toast(const std::string& text);
    void SendMessageToNative(const std::string& text);
    void SendMessageToNative(OrvelMessage message);
    void GetCameraSize();
    void IsAREngineApkReady();
    void setTopApp();
    void CallBack();

    static int32_t generateId() { return ++s_id; }
    const std::map<int32_t, OrvelMessage>& waitCallbackMessageMap() const { return m_waiting; }

    bool OnHostMessage(const std::string& method, const std::string& payload) override;

protected:
    void Start() override;
    void OnDestroy() override;

private:
    // Calls one instance method of the host's utility class; failures are
    // logged, never thrown.
    void CallHost(const std::string& method, const platform::android::JavaArgs& args = {});

    static inline int32_t s_id = 0;
    static inline engine::Ref<NativeMessageManager> s_instance;
    std::map<int32_t, OrvelMessage> m_waiting;
    uint64_t m_sceneLoadedId = 0;
    friend struct NativeMessageManagerStatics;
};

}  // namespace kavrin
