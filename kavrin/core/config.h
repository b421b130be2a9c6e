#pragma once
// Config: the collaboration client's settings and constants.
//
// Settings without a built-in value (addresses, credentials) start empty and
// are filled by the executable from its config file, the environment and its
// flags (LoadSettings). The RTC application id has a default; it is also part
// of every MQTT topic prefix, which is why the prefixes are functions.
// The password is a secret: nothing in the client logs it or writes it to a
// trace.
//
// Thread rule: settings are written at start-up on the main thread, before the
// MQTT threads exist, and only read afterwards; WebCameraWidth/Height and
// StatusBarHeight are written by host callbacks on the main thread.

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "kavrin/core/mark_types.h"
#include "platform/engine/math/color.h"

namespace kavrin {

class Config {
public:
    // Settings.
    static inline std::string agoraAppid = "7f1c9e42b0a86d35e4c2a91f06b8d7e3";
    static inline std::string apiAddress;
    static inline const std::string apiPath = "/new";
    static inline std::string mqttIP;
    static inline int port = 1883;
    static inline std::string userName;
    static inline std::string password;
    // The backend's client credentials, sent with every backend call, and the
    // development login (the launcher's). clientSecret and apiPassword are
    // secrets, kept out of logs and traces like the MQTT password.
    static inline std::string clientId;
    static inline std::string clientSecret;
    static inline std::string apiUsername;
    static inline std::string apiPassword;
    // The whiteboard server ("http://host:port"), handed to the whiteboard
    // page when it loads, and the browser behind the web view (a path, or a
    // name looked up on PATH).
    static inline std::string whiteboardAddress;
    static inline std::string webViewBrowser = "chromium";

    // Reported by the host.
    static inline int WebCameraWidth = 0;
    static inline int WebCameraHeight = 0;
    static inline int StatusBarHeight = 80;

    // MQTT topic prefixes (each per-room topic is a prefix + the room code).
    static std::string UserStatusTopic();
    static std::string AuidoControlTopic();
    static std::string CameraControlTopic();
    static std::string CameraControlCallbackTopic();
    static std::string rpc_request_topic();
    static std::string rpc_response_topic();
    static std::string operate_request_topic();
    static std::string operate_response_topic();
    static std::string alive_topic();

    static const std::map<int, engine::Color>& UserColors();
    static const std::map<LineColor, engine::Color>& LineColors();
    static engine::Color HighLightColor();
    static engine::Color DisableColor();

    // The app's persistent data folder joined with "Resources".
    static std::string FilePath();

    // Applies the settings of a JSON object whose keys are the setting names
    // ("mqttIP", "port", "userName", "password", "agoraAppid", "apiAddress",
    // "clientId", "clientSecret", "apiUsername", "apiPassword",
    // "whiteboardAddress", "webViewBrowser").
    // Unknown keys are ignored; a value of the wrong type is an error naming
    // the key (returned, nothing applied from it).
    static std::string ApplySettings(const nlohmann::json& settings);
    // Applies KAVRIN_MQTT_IP, KAVRIN_MQTT_PORT, KAVRIN_MQTT_USER,
    // KAVRIN_MQTT_PASSWORD, KAVRIN_APP_ID, KAVRIN_API_ADDRESS, KAVRIN_CLIENT_ID,
    // KAVRIN_CLIENT_SECRET, KAVRIN_API_USERNAME, KAVRIN_API_PASSWORD,
    // KAVRIN_WHITEBOARD_ADDRESS and KAVRIN_WEBVIEW_BROWSER when set.
    static void ApplyEnvironment();

    // Back to the built-in values (tests; registered with engine::Statics).
    static void Reset();
};

}  // namespace kavrin
