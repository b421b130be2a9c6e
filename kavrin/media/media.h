#pragma once
// The media side of a meeting, as the app starts it.
//
// RegisterMedia(settings) fills what this side serves:
//   MeetingLinks::createRtc         makes the meeting's AgoraClient;
//   MessagingLinks::enableLocalAudio switches the local microphone through it
//                                    (the host's audio orders);
//   the process-wide RTC engine factory: a relay engine for the relay in
//       `settings` (none when no relay port is set: the meeting then runs
//       without media), with a frame recorder when a frames folder is set;
//   the template "UIPrefab/VideoEncodeDialog" (the quality dialog with its
//       four toggles "Toggle0" … "Toggle3" and the buttons "ok" and
//       "cancel") and the icons "UI/audioOpen" and "UI/audioClose" (drawn
//       here unless the app registered its own).
//
// Settings come from the app's config file, "rtc" section:
//   {"relay": "HOST:PORT", "token": "..."}
// where the token is used for joins whose room token is empty (it is a
// credential: never logged). KAVRIN_RTC_RELAY and KAVRIN_RTC_TOKEN override.
//
// Thread rule: main thread only. Call RegisterMedia at start-up, after any
// engine reset, before the scene's Root starts (it creates the engine).

#include <string>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/files/result.h"

namespace kavrin {

struct MediaSettings {
    std::string relayHost = "127.0.0.1";
    int relayPort = 0;
    std::string token;
    // Every `framesEvery`-th frame sent and received is saved as PNG here.
    std::string framesDir;
    int framesEvery = 30;
    // Told the file name of every frame saved (from the RTC engine's thread).
    std::function<void(const std::string&)> onFrameSaved;
};

// Applies an "rtc" section onto `settings`; unknown keys are ignored, a
// malformed value is an error naming its key (nothing is applied then).
platform::files::Status ApplyMediaSettings(const nlohmann::json& rtc, MediaSettings& settings);
void ApplyMediaEnvironment(MediaSettings& settings);

void RegisterMedia(const MediaSettings& settings);

}  // namespace kavrin
