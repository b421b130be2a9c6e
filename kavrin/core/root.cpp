/*
 * Takes a call from the Android host to a starting meeting or demo. OnHostCall starts one
 * PermissionPass routine per call; when its waits are over, Handle picks JoinPath or DemoPath,
 * which write the static identity in ChannelManager before they start the signalling or the demo.
 * JoinPath checks the arguments and the user id before its first write, so a malformed join leaves
 * the earlier identity as it was.
 */
#include "kavrin/core/root.h"

#include <charconv>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/event_bus.h"
#include "kavrin/core/meeting_links.h"
#include "kavrin/core/native_message_manager.h"
#include "platform/android/method_channel.h"
#include "platform/android/permissions.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/scheduler.h"
#include "platform/engine/screen.h"
#include "platform/engine/statics.h"

namespace kavrin {

struct RootStatics {
    static void Reset() { Root::s_instance.reset(); }
};

namespace {

constexpr const char* kChannel = "OpenOrvel";

// Initialising this constant is what puts the reset into the engine's registry. The reset goes
// through RootStatics because s_instance is private and that struct is a friend.
const bool kRegistered = engine::Statics::Register("kavrin.Root", [] { RootStatics::Reset(); });

// "userId" as an unsigned 32-bit decimal, given as a number or as text.
std::optional<uint32_t> ReadUserId(const nlohmann::json& v) {
    std::string text;
    // Numbers are turned back into text so that one parser sets the rules for both forms: "-5" has
    // no unsigned reading, "4294967296" is out of range and "42x" leaves a character over.
    if (v.is_number_unsigned() || v.is_number_integer()) {
        text = v.dump();
    } else if (v.is_string()) {
        text = v.get<std::string>();
    } else {
        return std::nullopt;
    }
    uint32_t id = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return id;
}

// A missing key and null both give "", and a value of another kind gives its JSON text, so 555
// becomes "555". The contains test must come first: [] on a const object needs the key to exist.
std::string Text(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return {};
    const auto& v = obj[key];
    return v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
}

// A number is false, even 1; a string is true only as "true" in any letter case.
bool ReadBool(const nlohmann::json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) return false;
    const auto& v = obj[key];
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s == "true";
    }
    return false;
}

}  // namespace

engine::Transform* Root::TopCanvas() {
    Root* root = Instance();
    return root ? root->topCanvas.get() : nullptr;
}

void Root::Awake() {
    engine::Application::SetTargetFrameRate(60);
    engine::Screen::SetSleepTimeout(engine::SleepTimeout::NeverSleep);
    engine::Debug::SetEnabled(true);
    s_instance = engine::Ref<Root>(this);
    platform::android::MethodChannel::Register(
        kChannel, [this](const std::string& method, const std::vector<nlohmann::json>& args) {
            OnHostCall(method, args);
        });
    permissionList = {{platform::android::kCamera, false}, {platform::android::kRecordAudio, false}};
    AppID = Config::agoraAppid;
    // Starts from the present orientation so that the first Update announces only a real change.
    isLandscape = engine::Screen::height() < engine::Screen::width();
}

void Root::Start() {
    // The bridge object must exist before the host answers anything.
    NativeMessageManager::Instance();
    mRtcEngine = platform::rtc::RtcEngine::GetOrCreate(AppID);
    if (auto e = mRtcEngine.lock()) e->SetLogFilter(platform::rtc::kLogFilterAll);
}

void Root::Update() {
    bool landscape = engine::Screen::height() < engine::Screen::width();
    if (landscape != isLandscape) {
        isLandscape = landscape;
        EventBus::publish("ScreenDirectionChanged", landscape);
    }
}

// The registered handler captures `this`, so it must go before the component does.
void Root::OnDisable() { platform::android::MethodChannel::Unregister(kChannel); }

void Root::OnDestroy() {
    // The engine may be gone already if the meeting has ended. The instance pointer is cleared
    // only when it still names this object, so a Root that awoke later keeps its place.
    if (!mRtcEngine.expired()) platform::rtc::RtcEngine::Destroy();
    if (s_instance.get() == this) s_instance.reset();
}

void Root::OnApplicationPause(bool paused) {
    if (paused) NativeMessageManager::Instance()->Toast("未开启浮窗权限,程序退至后台将影响通话,请尽快返回！");
}

void Root::OnHostCall(const std::string& method, const std::vector<nlohmann::json>& args) {
    StartCoroutine(PermissionPass(method, args));
}

// The parameters are taken by value because the routine outlives the references of the host's
// call. Each pass asks for at most one permission, and there are as many passes as entries: with
// two missing, the camera at once, the microphone 0.2 s later, then a frame and 0.2 s more before
// Handle. `asked` lives in the component, so a later call does not ask again but waits as long.
// Handle runs whatever the user answers.
engine::Routine Root::PermissionPass(std::string method, std::vector<nlohmann::json> args) {
    size_t i = 0;
    while (i < permissionList.size()) {
        for (auto& [name, asked] : permissionList) {
            if (asked || platform::android::Permission::HasUserAuthorizedPermission(name)) continue;
            asked = true;
            platform::android::Permission::RequestUserPermission(name);
            break;
        }
        ++i;
        if (i == permissionList.size()) co_await engine::NextFrame{};
        co_await engine::WaitForSeconds{0.2};
    }
    co_await engine::WaitForEndOfFrame{};
    Handle(method, args);
}

void Root::Handle(const std::string& method, const std::vector<nlohmann::json>& args) {
    if (method == "JoinChannel") {
        JoinPath(args);
    } else if (method == "Demo") {
        DemoPath();
    }
}

void Root::JoinPath(const std::vector<nlohmann::json>& args) {
    if (args.size() < 3 || !args[0].is_object() || !args[1].is_object()) {
        engine::Debug::LogError("JoinChannel needs the user, the room and the caller flag");
        return;
    }
    // value() throws on anything but an object, which the check above rules out; a missing
    // "userId" becomes null and is refused.
    auto id = ReadUserId(args[0].value("userId", nlohmann::json()));
    if (!id) {
        engine::Debug::LogError("JoinChannel: userId is not an unsigned 32-bit decimal");
        return;
    }
    ChannelManager::PlayModel = kavrin::PlayModel::Meeting;
    User me;
    me.id = *id;
    me.nickName = Text(args[0], "nickName");
    me.tel = Text(args[0], "tel");
    me.token = Text(args[0], "token");
    ChannelManager::Me = me;
    kavrin::Channel channel;
    channel.code = Text(args[1], "roomCode");
    channel.token = Text(args[1], "roomToken");
    ChannelManager::Channel = channel;
    isCaller = ReadBool(args[2], "isCaller");

    if (!MeetingLinks::startSignalling) {
        engine::Debug::LogError("No signalling in this build: the meeting cannot start");
        return;
    }
    // A local copy, so that the callbacks, which may run later, hold the flag and not this
    // component.
    bool caller = isCaller;
    MeetingLinks::startSignalling([caller] {
        // Queued once more so that the channel control handler is always made
        // on the main thread, after the connection's own listeners.
        engine::MainThread::Post([caller] {
            if (MeetingLinks::startChannelControl) MeetingLinks::startChannelControl(caller);
        });
    });
}

void Root::DemoPath() {
    ChannelManager::PlayModel = kavrin::PlayModel::Demo;
    // Fresh objects drop the user, room and tokens of an earlier join.
    ChannelManager::Me = User{};
    ChannelManager::Channel = kavrin::Channel{};
    if (ChannelManager* manager = ChannelManager::Instance()) manager->StartDemo();
    engine::Debug::Log("native call: start demo");
}

void Root::Test(int index, uint32_t id, const std::string& name, const std::string& token,
                bool caller, const std::string& tel, const std::string& roomCode,
                const std::string& roomToken) {
    nlohmann::ordered_json call;
    call["channel"] = kChannel;
    if (index == 0) {
        call["method"] = "JoinChannel";
        call["args"] = nlohmann::ordered_json::array(
            {nlohmann::ordered_json{{"userId", id}, {"nickName", name}, {"tel", tel}, {"token", token}},
             nlohmann::ordered_json{{"roomCode", roomCode}, {"roomToken", roomToken}},
             nlohmann::ordered_json{{"isCaller", caller}}});
    } else if (index == 1) {
        call["method"] = "Demo";
        call["args"] = nlohmann::ordered_json::array();
    } else {
        return;
    }
    std::string text = call.dump();
    // The call enters as JSON text through the method channel, so it takes the same path as a host
    // call, permission pass included. The text is captured by value because Test has returned when
    // the timer fires.
    engine::Timers::DelayCall(0.5, [text] { platform::android::MethodChannel::InvokeJson(text); });
}

}  // namespace kavrin
