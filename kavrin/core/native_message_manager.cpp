/*
 * Passes strings between the app and the Java host in both directions. Outgoing calls end in
 * CallHost, which fetches the host object anew and calls one method on it. A structured message is
 * first framed as prefixed JSON with a fresh id, and kept in m_waiting under that id when it has a
 * callBack. Incoming callbacks reach OnHostMessage as a method name and a text payload, which is
 * parsed strictly and becomes Config values, an event or a call to ARAbility.
 */
#include "kavrin/core/native_message_manager.h"

#include <charconv>

#include "kavrin/core/ar_ability.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "platform/engine/debug.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/statics.h"

namespace kavrin {

struct NativeMessageManagerStatics {
    static void Reset() {
        NativeMessageManager::s_id = 0;
        NativeMessageManager::s_instance.reset();
    }
};

namespace {

const bool kRegistered =
    engine::Statics::Register("kavrin.NativeMessageManager", [] { NativeMessageManagerStatics::Reset(); });

std::string Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Line ends are cut only at the back: " 12\r\n" becomes "12", while a leading newline stays
    // and makes ParseInt refuse the text.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return std::string(s);
}

// A whole decimal integer, or nothing.
std::optional<int> ParseInt(std::string_view text, std::string* error) {
    std::string t = Trim(text);
    int value = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // from_chars stops at the first character it can't use, so p must reach the end: "-5" gives
    // -5, while "12px", "+5" and a number beyond int are refused.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) {
        if (error) *error = "'" + t + "' is not an integer";
        return std::nullopt;
    }
    return value;
}

std::optional<bool> ParseBool(std::string_view text) {
    std::string t = Trim(text);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true") return true;
    if (t == "false") return false;
    return std::nullopt;
}

}  // namespace

NativeMessageManager* NativeMessageManager::Instance() {
    if (!s_instance) {
        engine::GameObject* go = engine::GameObject::Find(kObjectName);
        NativeMessageManager* found = go ? go->GetComponent<NativeMessageManager>() : nullptr;
        if (!found) {
            go = engine::GameObject::Create(kObjectName);
            engine::DontDestroyOnLoad(go);
            found = go->AddComponent<NativeMessageManager>();
        }
        s_instance = engine::Ref<NativeMessageManager>(found);
    }
    return s_instance.get();
}

void NativeMessageManager::Start() {
    // The lambda captures this, so the id is kept for OnDestroy to unsubscribe with.
    m_sceneLoadedId = engine::SceneManager::AddSceneLoaded([this](engine::Scene& scene) {
        CallHost("onOrvelSceneLoaded", {scene.name(), int32_t{0}, true, true});
    });
    CallHost("onOrvelReady", {engine::SceneManager::GetActiveScene().name()});
    CallHost("getCameraParameters");
}

void NativeMessageManager::OnDestroy() {
    if (m_sceneLoadedId) engine::SceneManager::RemoveSceneLoaded(m_sceneLoadedId);
    // Another instance may be the cached one; destroying this one must not clear it.
    if (s_instance.get() == this) s_instance.reset();
}

void NativeMessageManager::CallHost(const std::string& method, const platform::android::JavaArgs& args) {
    using platform::android::JavaObject;
    using platform::android::JavaRuntime;
    try {
        auto instance = JavaRuntime::CallStatic(kHostClass, "getInstance");
        auto* object = std::get_if<std::shared_ptr<JavaObject>>(&instance);
        JavaRuntime::Call(object ? *object : nullptr, method, args);
    } catch (const std::exception& e) {
        engine::Debug::LogError(e.what());
    }
}

void NativeMessageManager::Toast(const std::string& text) { CallHost("showToast", {text}); }

void NativeMessageManager::SendMessageToNative(const std::string& text) {
    CallHost("onOrvelMessage", {text});
}

// With ids at 0, a message named "x" with a callBack and default data goes out as
// @NativeMessage@{"id":1,"seq":"start","name":"x","data":{}}; without a callBack seq is empty.
void NativeMessageManager::SendMessageToNative(OrvelMessage message) {
    int32_t id = generateId();
    std::string seq;
    if (message.callBack) seq = "start";
    nlohmann::ordered_json framed;
    framed["id"] = id;
    framed["seq"] = seq;
    framed["name"] = message.name;
    framed["data"] = message.data;
    // Moving comes last because it empties message, whose name and data the frame has copied by
    // now.
    if (message.callBack) m_waiting[id] = std::move(message);
    SendMessageToNative(std::string(MessagePrefix) + framed.dump());
}

void NativeMessageManager::GetCameraSize() { CallHost("getCameraParameters"); }
void NativeMessageManager::IsAREngineApkReady() { CallHost("isAREngineApkReady"); }
void NativeMessageManager::setTopApp() { CallHost("setTopApp"); }
void NativeMessageManager::CallBack() { CallHost("back"); }

// The result tells whether the method name is known, not whether the payload was usable: a
// malformed one changes nothing and still returns true.
bool NativeMessageManager::OnHostMessage(const std::string& method, const std::string& payload) {
    if (method == "OnReaciveNativeMessage") return true;
    if (method == "OnReaciveCameraSize") {
        std::string error;
        auto comma = payload.find(',');
        std::optional<int> w, h;
        if (comma == std::string::npos) {
            error = "'" + payload + "' is not width,height";
        } else {
            w = ParseInt(std::string_view(payload).substr(0, comma), &error);
            // Height is parsed only after a good width, so error keeps the first problem.
            // "1280,720" gives both numbers; "1280,720,30" fails on "720,30", and Config keeps its
            // old pair.
            if (w) h = ParseInt(std::string_view(payload).substr(comma + 1), &error);
        }
        if (!w || !h) {
            engine::Debug::Log("分辨率设置失败：" + error);
            return true;
        }
        Config::WebCameraWidth = *w;
        Config::WebCameraHeight = *h;
        engine::Debug::Log("web camera分辨率：" + std::to_string(*w) + ", " + std::to_string(*h));
        return true;
    }
    if (method == "OnOrvelShowFloatWindow") {
        // This tests whether a value was parsed, not the value itself, so "false" also enters and
        // is published.
        if (auto on = ParseBool(payload)) {
            engine::Debug::Log("浮窗：" + std::string(*on ? "true" : "false"));
            EventBus::publish("FloatWindow", *on);
        }
        return true;
    }
    if (method == "OnAREngineApkMessage") {
        if (payload == "1") ARAbility::AddAREngineAbility();
        return true;
    }
    if (method == "OnGetStatusBarHeight") {
        if (auto height = ParseInt(payload, nullptr)) Config::StatusBarHeight = *height;
        return true;
    }
    return false;
}

}  // namespace kavrin
