#pragma once
// ScriptRunner: plays a headless run's script of timed actions.
//
// The script is JSON lines, one action per line, each with "at" (seconds of
// real time since the run started) and one action key:
//   {"at": 1.0, "call": "JoinChannel", "channel": "OpenOrvel", "args": [...]}
//       a method-channel call from the host ("channel" defaults to the
//       runner's default channel)
//   {"at": 2.0, "callback": "OnReaciveCameraSize", "payload": "1280,720",
//    "object": "NativeMessager"}   a host string callback ("object" defaults
//                                   to the bridge object)
//   {"at": 3.0, "pause": true}     the app goes to (true) or returns from
//                                   (false) the background
//   {"at": 4.0, "quit": 0}         ends the run with that exit code
// Other keys are offered to the extensions that apps and systems register
// (input, UI presses, app operations); a line no one takes is an error.
//
// Any action may also carry "after": "TEXT": its "at" then counts from the
// first log line or trace event (a banner, a toast, a state) of this run that
// contains TEXT, and it waits for one, so a step can follow what the app went
// through rather than the clock:
//   {"after": "isPictureSharing\":true", "at": 8, "tap": "..."}
//
// Lines that are blank or start with "#" are skipped. Actions due in the same
// frame run in file order.
//
// Thread rule: main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine/component.h"

namespace platform::android {

struct ScriptAction {
    double at = 0.0;
    nlohmann::json action;
    int line = 0;
};

class ScriptRunner : public engine::Component {
public:
    // Returns true when it handled the action; throws std::runtime_error for
    // an action it knows but cannot carry out (the runner logs it).
    using Extension = std::function<bool(const nlohmann::json& action)>;

    // Reads a script; on error names the line and the reason.
    static bool Parse(const std::string& text, std::vector<ScriptAction>& out, std::string& error);

    void Load(std::vector<ScriptAction> actions, std::string defaultChannel);
    static void AddExtension(Extension extension);

    size_t remaining() const { return m_actions.size() - m_ran; }

protected:
    void Start() override;
    void Update() override;
    void OnDestroy() override;

private:
    class Watch;  // the log sink that notes when each "after" text first came

    void Run(const ScriptAction& a);
    // Seconds since the run started at which `a` is due; negative while its
    // "after" text has not come.
    double DueAt(const ScriptAction& a) const;

    std::vector<ScriptAction> m_actions;
    std::vector<bool> m_done;
    size_t m_ran = 0;
    double m_start = 0.0;
    std::string m_channel;
    std::shared_ptr<Watch> m_watch;
};

}  // namespace platform::android
