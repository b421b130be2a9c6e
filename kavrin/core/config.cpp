/*
 * Holds the logic behind the client's static settings: defaults, overrides from JSON and from the
 * environment, and the topic names, colors and folder derived from them. ApplySettings and
 * ApplyEnvironment write the same fields, so whichever runs later wins where both supply a value.
 * Topic names are built from the application id on every call, so a name fetched before the id is
 * overridden keeps the old one.
 */
#include "kavrin/core/config.h"

#include <cstdlib>
#include <filesystem>

#include "platform/engine/application.h"
#include "platform/engine/statics.h"

namespace kavrin {
namespace {

// Evaluated during static initialization for its side effect of registering the reset.
const bool kRegistered = engine::Statics::Register("kavrin.Config", [] { Config::Reset(); });

// Scales 0..255 channels to the engine's 0..1 range at full opacity, so 33 becomes about 0.129.
// Values outside the range are not clamped here.
engine::Color Rgb(int r, int g, int b) {
    return engine::Color(static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                         static_cast<float>(b) / 255.0f, 1.0f);
}

}  // namespace

std::string Config::UserStatusTopic() { return "kavrin/userStatus/" + agoraAppid + "/"; }
std::string Config::AuidoControlTopic() { return "kavrin/audio/" + agoraAppid + "/"; }
std::string Config::CameraControlTopic() { return "kavrin/camera/" + agoraAppid + "/"; }
std::string Config::CameraControlCallbackTopic() {
    return "kavrin/camera/callback/" + agoraAppid + "/";
}
std::string Config::rpc_request_topic() { return "kavrin/" + agoraAppid + "/rpc/request/"; }
std::string Config::rpc_response_topic() { return "kavrin/" + agoraAppid + "/rpc/response/"; }
std::string Config::operate_request_topic() {
    return "kavrin/" + agoraAppid + "/operate/request/";
}
std::string Config::operate_response_topic() {
    return "kavrin/" + agoraAppid + "/operate/response/";
}
// Has no trailing slash, unlike the prefixes above, so it is not shaped for appending a room code.
std::string Config::alive_topic() { return "kavrin/" + agoraAppid + "/rpc/alive"; }

const std::map<int, engine::Color>& Config::UserColors() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Keys run from 0 to 4; a caller with a larger index has to wrap it or handle the
    // missing entry.
    static const std::map<int, engine::Color> colors = {
        {0, Rgb(33, 136, 242)}, {1, Rgb(67, 207, 81)}, {2, Rgb(242, 176, 33)},
        {3, Rgb(242, 122, 33)}, {4, Rgb(227, 52, 52)},
    };
    return colors;
}

const std::map<LineColor, engine::Color>& Config::LineColors() {
    // Color5 and Color6 map to the same red, so a color cannot be turned back into a unique
    // LineColor.
    static const std::map<LineColor, engine::Color> colors = {
        {LineColor::Color1, Rgb(33, 136, 242)}, {LineColor::Color2, Rgb(67, 207, 81)},
        {LineColor::Color3, Rgb(242, 176, 33)}, {LineColor::Color4, Rgb(242, 122, 33)},
        {LineColor::Color5, Rgb(227, 52, 52)},  {LineColor::Color6, Rgb(227, 52, 52)},
    };
    return colors;
}

engine::Color Config::HighLightColor() { return Rgb(0, 248, 255); }
engine::Color Config::DisableColor() { return engine::Color(0.5f, 0.5f, 0.5f, 1.0f); }

std::string Config::FilePath() {
    // Only joins the path; the folder is not created here.
    return (std::filesystem::path(engine::Application::persistentDataPath()) / "Resources").string();
}

std::string Config::ApplySettings(const nlohmann::json& settings) {
    if (!settings.is_object()) return "the settings are not a JSON object";
    // Returns an empty string for success. An absent key keeps the current value, while a key
    // holding an empty string does overwrite it, unlike an empty environment variable.
    auto text = [&](const char* key, std::string& target) -> std::string {
        if (!settings.contains(key)) return {};
        if (!settings[key].is_string()) return std::string("setting ") + key + " must be a string";
        target = settings[key].get<std::string>();
        return {};
    };
    for (auto [key, target] : {std::pair<const char*, std::string*>{"agoraAppid", &agoraAppid},
                               {"apiAddress", &apiAddress},
                               {"mqttIP", &mqttIP},
                               {"userName", &userName},
                               {"password", &password},
                               {"clientId", &clientId},
                               {"clientSecret", &clientSecret},
                               {"apiUsername", &apiUsername},
                               {"apiPassword", &apiPassword},
                               {"whiteboardAddress", &whiteboardAddress},
                               {"webViewBrowser", &webViewBrowser}}) {
        // Stops at the first bad key in list order. If mqttIP is a number, agoraAppid and
        // apiAddress have already been applied, and the later keys and the port are not looked at.
        if (auto error = text(key, *target); !error.empty()) return error;
    }
    if (settings.contains("port")) {
        const auto& p = settings["port"];
        // The type test must come first, because get would throw on a string. Reading 64 bits
        // keeps a value such as 70000 from being narrowed before the range check, and 1883.0 is
        // refused as a non-integer.
        if (!p.is_number_integer() || p.get<int64_t>() <= 0 || p.get<int64_t>() > 65535) {
            return "setting port must be a port number";
        }
        port = p.get<int>();
    }
    return {};
}

void Config::ApplyEnvironment() {
    auto env = [](const char* name, std::string& target) {
        // An empty variable counts as unset, so it cannot blank out a configured value.
        if (const char* v = std::getenv(name); v && *v) target = v;
    };
    env("KAVRIN_MQTT_IP", mqttIP);
    env("KAVRIN_MQTT_USER", userName);
    env("KAVRIN_MQTT_PASSWORD", password);
    env("KAVRIN_APP_ID", agoraAppid);
    env("KAVRIN_API_ADDRESS", apiAddress);
    env("KAVRIN_CLIENT_ID", clientId);
    env("KAVRIN_CLIENT_SECRET", clientSecret);
    env("KAVRIN_API_USERNAME", apiUsername);
    env("KAVRIN_API_PASSWORD", apiPassword);
    env("KAVRIN_WHITEBOARD_ADDRESS", whiteboardAddress);
    env("KAVRIN_WEBVIEW_BROWSER", webViewBrowser);
    if (const char* v = std::getenv("KAVRIN_MQTT_PORT"); v && *v) {
        // Text without leading digits gives 0, which the range check drops, so the earlier port
        // stays and no error is reported. Digits followed by other text still count: 1884x gives
        // 1884.
        int p = std::atoi(v);
        if (p > 0 && p <= 65535) port = p;
    }
}

// Repeats the initial values from the class declaration, so a default changed in one place must be
// changed in the other.
void Config::Reset() {
    agoraAppid = "7f1c9e42b0a86d35e4c2a91f06b8d7e3";
    apiAddress.clear();
    mqttIP.clear();
    port = 1883;
    userName.clear();
    password.clear();
    clientId.clear();
    clientSecret.clear();
    apiUsername.clear();
    apiPassword.clear();
    whiteboardAddress.clear();
    webViewBrowser = "chromium";
    WebCameraWidth = 0;
    WebCameraHeight = 0;
    StatusBarHeight = 80;
}

}  // namespace kavrin
