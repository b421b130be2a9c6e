// kavrin: the collaboration client, headless.
//
//   kavrin --config FILE [--join --user ID --nick NAME --tel TEL --token TOKEN
//          --room CODE --room-token TOKEN [--caller] | --login --user ID --room CODE
//          --room-token TOKEN [--caller] | --demo]
//          [--broker HOST[:PORT]] [--relay HOST:PORT] [--fps N]
//          [--script FILE] [--trace FILE] [--data-dir D] [--cache-dir D]
//          [--frames DIR [--frames-every N]] [--handset FILE]
//
// Exit codes: 0 the meeting or demo ended; 2 the command line or the
// settings are wrong, or a file cannot be read or written; other codes as a
// script's "quit" gives them.

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "kavrin/app/core_scene.h"
#include "kavrin/app/meeting_operations.h"
#include "kavrin/app/screen_recorder.h"
#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "platform/engine/time.h"
#include "platform/webview/web_view.h"
#include "kavrin/core/start_test.h"
#include "kavrin/media/media.h"
#include "kavrin/messaging/messaging.h"
#include "platform/android/method_channel.h"
#include "platform/cli/command_line.h"
#include "platform/cli/terminal_log.h"
#include "platform/android/permissions.h"
#include "platform/android/scripted_host.h"
#include "platform/engine/application.h"
#include "platform/engine/debug.h"
#include "platform/engine/engine.h"
#include "platform/engine/file_io.h"
#include "platform/engine/game_object.h"
#include "platform/ar/sim_ar_device.h"
#include "platform/camera/sim_camera_backend.h"
#include "platform/gallery/sim_gallery.h"
#include "platform/engine/render/font.h"
#include "platform/engine/render/sprite_library.h"
#include "platform/engine/main_thread.h"
#include "platform/sim/handset.h"
#include "platform/engine/scene.h"
#include "platform/engine/time.h"

namespace {

// Set by the handler and polled by StopWatcher::Update. A signal handler may do little more than
// write such a flag, so the real shutdown runs in the frame loop.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Leaves the meeting cleanly when the process is asked to stop.
class StopWatcher : public engine::Component {
protected:
    // Acts on the first frame that sees the flag and then never again. With a ChannelManager
    // present its Exit is used; without one there is no meeting to leave, and the run ends with
    // code 0.
    void Update() override {
        if (!g_stop || m_done) return;
        m_done = true;
        if (auto* manager = kavrin::ChannelManager::Instance()) {
            manager->Exit();
        } else {
            engine::Application::Quit(0);
        }
    }

private:
    // The flag stays set, so without this Exit would be called again on every later frame.
    bool m_done = false;
};

int Fail(const std::string& message) { return platform::cli::Fail("kavrin", message); }

// "HOST" or "HOST:PORT" (port 1 to 65535) into the MQTT settings.
bool ApplyBroker(const std::string& text) {
    // Both settings are written at the very end, so a rejected text changes neither. "host:1883"
    // sets both; "host" keeps the port already configured; "host:", "host:18x" and "host:70000"
    // are rejected.
    std::string host = text;
    int port = kavrin::Config::port;
    // Splits only at a sole colon. A text with several, such as a bare IPv6 address, is taken
    // whole as the host with the port unchanged.
    if (size_t colon = text.rfind(':'); colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // from_chars stops at the first character that cannot belong to the number, so the
        // comparison of end catches trailing text, and an empty port gives an error.
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
        if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535) return false;
    }
    // Reached with an empty host by ":1883" or an empty text.
    if (host.empty()) return false;
    kavrin::Config::mqttIP = host;
    kavrin::Config::port = port;
    return true;
}

// An unsigned 32-bit decimal, as the host's JoinChannel call carries it.
bool IsUserId(const std::string& text) {
    // The whole text has to be consumed: 4294967295 is accepted, 4294967296 overflows, and a sign,
    // a space or a trailing letter fails. Leading zeros pass.
    uint32_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Keeps the frame rate at `fps` at most, whatever the scene asks for.
void CapFrameRate(int fps) {
    // Runs at the end of each frame, so a rate set later by a scene is pulled down too. A target
    // of 0 or less counts as unlimited; a scene that asks for 30 under a cap of 60 keeps its 30.
    engine::Engine::Get().AddPhaseHook(engine::FramePhase::EndFrame, [fps] {
        int target = engine::Application::targetFrameRate();
        if (target <= 0 || target > fps) engine::Application::SetTargetFrameRate(fps);
    });
}

}  // namespace

// Works in a fixed order: parse and check the command line, gather settings, read the script,
// install the simulated phone and host, register the parts of the client, load a scene, run.
// Settings, script, trace file and handset are checked before the engine runs, and a failure in
// them returns from here. The checks up to the font test read only the command line and the token
// files, so a wrong call stops before any setting is applied.
int main(int argc, char** argv) {
    CLI::App app{"kavrin: the collaboration client, headless"};
    std::string configFile, scriptFile, traceFile, dataDir, cacheDir, framesDir;
    int framesEvery = 30;
    // The path comes from a build-time macro and is used unless --handset names another file.
    std::string handsetFile = KAVRIN_DEFAULT_HANDSET;
    bool join = false, demo = false, caller = false, login = false;
    std::string user, nick, tel, token, room, roomToken;
    std::string broker, relay, tokenFile, roomTokenFile;
    // 0 stands for not given; the range check below lets no 0 through from the command line.
    int fps = 0;
    app.add_option("--config", configFile,
                   "JSON settings (mqttIP, port, userName, password, agoraAppid, apiAddress, clientId, "
                   "clientSecret, apiUsername, apiPassword; KAVRIN_* environment variables override them)");
    app.add_flag("--join", join, "join a meeting as the host app's JoinChannel call does");
    app.add_flag("--demo", demo, "run the local demonstration");
    app.add_flag("--login", login,
                 "the development launcher: log in to the backend (apiUsername, apiPassword) and join the room "
                 "as the user the backend returns");
    app.add_option("--user", user, "user id (unsigned 32-bit)");
    app.add_option("--nick", nick, "nick name");
    app.add_option("--tel", tel, "phone number");
    app.add_option("--token", token, "backend token");
    app.add_option("--room", room, "room code");
    app.add_option("--room-token", roomToken,
                   "RTC channel token (other users of the machine can see it: prefer --room-token-file or "
                   "KAVRIN_RTC_TOKEN)");
    app.add_option("--token-file", tokenFile, "file holding the backend token (instead of --token)");
    app.add_option("--room-token-file", roomTokenFile, "file holding the RTC channel token (instead of --room-token)");
    app.add_flag("--caller", caller, "join as the caller (asks to be the host)");
    app.add_option("--broker", broker, "MQTT broker HOST[:PORT] (overrides mqttIP and port of --config)");
    app.add_option("--relay", relay,
                   "RTC relay HOST:PORT for audio and video (or \"rtc\": {\"relay\": ...} in --config, or "
                   "KAVRIN_RTC_RELAY); without one a meeting has no media");
    app.add_option("--fps", fps,
                   "frames per second at most (default: 60 in a meeting, 10 in the demo: each frame takes a "
                   "camera picture of the simulated phone)")
        ->check(CLI::Range(1, 240));
    app.add_option("--script", scriptFile, "JSON lines of timed actions");
    app.add_option("--trace", traceFile, "write JSON lines of what happened");
    app.add_option("--data-dir", dataDir, "persistent data folder");
    app.add_option("--cache-dir", cacheDir, "temporary cache folder");
    app.add_option("--frames", framesDir,
                   "save every Nth received (and, sharing, pushed) frame as PNG here, each with the screen of "
                   "that moment (screen_<frame>.png); without a relay (the demo) the screen alone, every Nth frame");
    // N is used as a divisor further down, so 0 must not get through.
    app.add_option("--frames-every", framesEvery, "N for --frames")->check(CLI::PositiveNumber);
    std::string whiteboardAddress;
    app.add_option("--whiteboard-address", whiteboardAddress,
                   "the whiteboard server, http://HOST:PORT (setting whiteboardAddress, KAVRIN_WHITEBOARD_ADDRESS); "
                   "the browser of the whiteboard page is the setting webViewBrowser (KAVRIN_WEBVIEW_BROWSER)");
    app.add_option("--handset", handsetFile, "the simulated phone: its place, its walk and its camera (JSON)");
    app.footer(
        "Script actions (--script, JSON lines with \"at\" in seconds and one action):\n"
        "  {\"call\": METHOD, \"args\": [...]}        a host method-channel call\n"
        "  {\"callback\": NAME, \"payload\": TEXT}    a host string callback to NativeMessager\n"
        "  {\"pause\": true|false}                    the app goes to or returns from the background\n"
        "  {\"quit\": CODE}                           ends the run\n"
        "  {\"tap\": PATH}                            a finger taps the middle of the UI element at PATH\n"
        "                                           (\"Canvas/UIRoot/...\" from a root, or \"*/UserPanel/Content/\n"
        "                                           User_7/MoreBtn\" for the first active element whose path\n"
        "                                           ends so); it goes through the input and the UI's pointer\n"
        "                                           events, and fails when another element covers it;\n"
        "                                           with \"wait\": SECONDS it waits for the element to show\n"
        "                                           and be uncovered, taps queued so in script order\n"
        "  {\"upload\": FILE}                         uploads a file into the meeting's library (as a picked picture)\n"
        "  {\"press\": PATH} / {\"toggle\": PATH}     a button press / toggle flip called directly\n"
        "  {\"dialog\": \"ok\"|\"cancel\"}            answers the open confirmation dialog\n"
        "  {\"touch\": [x, y] | [[x, y], ...]}       one finger through points (fractions of the screen)\n"
        "  {\"meeting\": OP, \"value\": V}            SetChannelModel, SetShareMe, SetMaster, SetVideoEncode,\n"
        "                                           RemoveMember, Invite, Mute, Unmute, Leave\n"
        "  {\"share\": OP}                            FrozenScreen, ClearScreen, Undo, MarkType, LineColor\n"
        "  {\"fingers\": [[[x, y], [x, y]], ...]}     two fingers through pairs of points (pinch, twist)\n"
        "  {\"gallery\": \"pick\"|\"cancel\", \"name\": F} picks picture F (files of DATA/gallery) or cancels\n"
        "  {\"back\": true}                           the back key\n"
        "  any action with \"after\": TEXT            \"at\" counts from the first log line or trace event\n"
        "                                           containing TEXT, and the action waits for one\n\n"
        "Text is drawn with the font fontconfig finds for Chinese (fonts-wqy-microhei, installed by\n"
        "scripts/install-deps.sh) or the font file named by ORVEL_FONT; without one kavrin exits with 2.\n\n" +
        platform::cli::ExitCodesFooter({{0, "the meeting or the demo ended"},
                                        {2, "bad command line or settings, no font, a file that cannot be read "
                                            "or written"}}) +
        "\n  (a script's {\"quit\": CODE} ends the run with CODE)");
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);
    if (static_cast<int>(join) + static_cast<int>(demo) + static_cast<int>(login) > 1) {
        return Fail("--join, --login and --demo exclude each other");
    }
    // A script alone is enough at this point; whether it really makes a host call can be told only
    // after it is parsed below.
    if (!join && !demo && !login && scriptFile.empty()) {
        return Fail("no mode: give --join (a meeting), --login (the development launcher) or --demo, or a --script "
                    "that makes the host's call; see --help");
    }
    // Tokens are credentials: from files, as the servers take their secrets.
    for (auto [file, target, name] : {std::tuple{&tokenFile, &token, "--token-file"},
                                      std::tuple{&roomTokenFile, &roomToken, "--room-token-file"}}) {
        // Without the file option the value of the plain option stays; with both given, the file's
        // content replaces it.
        if (file->empty()) continue;
        // Text files tend to end in a line break, which would become part of the token: the loop
        // below strips trailing CR and LF, while trailing spaces stay.
        auto text = engine::io::ReadFile(*file);
        if (!text) return Fail(std::string(name) + ": cannot read " + *file);
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        *target = *text;
    }
    if (join || login) {
        if (user.empty()) return Fail(std::string(join ? "--join" : "--login") + " needs --user ID");
        if (!IsUserId(user)) return Fail("--user must be an unsigned 32-bit number, not \"" + user + "\"");
        if (room.empty()) return Fail(std::string(join ? "--join" : "--login") + " needs --room CODE");
    }

    // Every notice of a meeting is text: without a font there is nothing to
    // show, so say so now rather than draw empty banners.
    if (const std::string& error = engine::Font::DefaultError(); !error.empty()) {
        std::fprintf(stderr, "kavrin: %s\n", error.c_str());
        return 2;
    }

    engine::Application::SetAppName("kavrin");
    // The overrides go in before persistentDataPath is read for the gallery folder further down.
    if (!dataDir.empty()) engine::Application::SetPersistentDataPath(dataDir);
    if (!cacheDir.empty()) engine::Application::SetTemporaryCachePath(cacheDir);
    engine::Application::SetPlatform(engine::RuntimePlatform::Android);

    // Filled from three sources, each overriding the one before: the "rtc" object of --config, the
    // environment, then --relay. The frames options are added last, and the result must be
    // complete when RegisterMedia gets it.
    kavrin::MediaSettings media;
    if (!configFile.empty()) {
        auto text = engine::io::ReadFile(configFile);
        if (!text) {
            std::fprintf(stderr, "kavrin: cannot read %s\n", configFile.c_str());
            return 2;
        }
        // A malformed file does not throw but gives a discarded value, which ApplySettings
        // receives; contains() then answers false for anything that is no object.
        auto settings = nlohmann::json::parse(*text, nullptr, false);
        std::string error = kavrin::Config::ApplySettings(settings);
        if (error.empty() && settings.contains("rtc")) {
            auto applied = kavrin::ApplyMediaSettings(settings["rtc"], media);
            if (!applied) error = applied.error();
        }
        if (!error.empty()) {
            std::fprintf(stderr, "kavrin: %s: %s\n", configFile.c_str(), error.c_str());
            return 2;
        }
    }
    // After the file, so environment variables win over it, and before --whiteboard-address,
    // --broker and --relay, which win over both.
    kavrin::Config::ApplyEnvironment();
    if (!whiteboardAddress.empty()) kavrin::Config::whiteboardAddress = whiteboardAddress;
    kavrin::ApplyMediaEnvironment(media);
    // Has to follow the file and the environment: a broker without a port falls back to the port
    // they configured.
    if (!broker.empty() && !ApplyBroker(broker)) return Fail("--broker must be HOST or HOST:PORT, not \"" + broker + "\"");
    if (!relay.empty()) {
        // Wraps the option in the same JSON shape as the "rtc" object, so both go through one
        // function and its checks.
        if (auto applied = kavrin::ApplyMediaSettings(nlohmann::json{{"relay", relay}}, media); !applied) {
            return Fail("--relay: " + applied.error());
        }
    }
    const bool meeting = join || login;
    // Tested once file, environment and options have all had their say. The demo and script-only
    // runs are not held to it.
    if ((join || login) && kavrin::Config::mqttIP.empty()) {
        return Fail("no MQTT broker: give --broker HOST:PORT, \"mqttIP\" in --config or KAVRIN_MQTT_IP");
    }
    if (meeting && media.relayPort <= 0) {
        std::fprintf(stderr,
                     "kavrin: warning: no RTC relay configured (--relay, \"rtc\": {\"relay\": ...} in --config or "
                     "KAVRIN_RTC_RELAY): the meeting runs without audio and video\n");
    }
    // Stays null without --frames; later code tests it for that. Shared ownership, because the
    // callbacks and hooks below each keep a copy.
    std::shared_ptr<kavrin::ScreenRecorder> screens;
    if (!framesDir.empty()) {
        std::error_code made;
        std::filesystem::create_directories(framesDir, made);
        if (made) return Fail("cannot create " + framesDir + ": " + made.message());
        media.framesDir = framesDir;
        media.framesEvery = framesEvery;
        screens = std::make_shared<kavrin::ScreenRecorder>(framesDir);
        media.onFrameSaved = [screens](const std::string& name) { screens->OnFrameSaved(name); };
    }

    std::vector<platform::android::ScriptAction> script;
    if (!scriptFile.empty()) {
        auto text = engine::io::ReadFile(scriptFile);
        std::string error;
        // Parse runs only when the file was read; the message then names the parse error or the
        // failed read accordingly.
        if (!text || !platform::android::ScriptRunner::Parse(*text, script, error)) {
            std::fprintf(stderr, "kavrin: %s: %s\n", scriptFile.c_str(), text ? error.c_str() : "cannot read");
            return 2;
        }
        // Looks only for an action with a "call" key, not at which method it names.
        const bool calls = std::any_of(script.begin(), script.end(), [](const platform::android::ScriptAction& a) {
            return a.action.contains("call");
        });
        if (!join && !demo && !login && !calls) {
            return Fail("no mode: " + scriptFile + " makes no host call ({\"call\": \"JoinChannel\"} or "
                        "{\"call\": \"Demo\"}); or give --join, --login or --demo");
        }
    }
    if (join) {
        // In nlohmann's nested braces a list of string-led pairs becomes an object and other lists
        // become arrays, so "args" is an array of three objects: the user, the room and the caller
        // flag.
        nlohmann::json call = {
            {"at", 0},
            {"call", "JoinChannel"},
            {"args",
             {{{"userId", user}, {"nickName", nick}, {"tel", tel}, {"token", token}},
              {{"roomCode", room}, {"roomToken", roomToken}},
              {{"isCaller", caller}}}}};
        // Put first with time 0, so the call precedes the actions of the user's own script.
        script.insert(script.begin(), platform::android::ScriptAction{0, call, 0});
    } else if (demo) {
        script.insert(script.begin(),
                      platform::android::ScriptAction{0, {{"at", 0}, {"call", "Demo"}, {"args", nlohmann::json::array()}}, 0});
    }

    platform::cli::UseTerminalLog();
    if (!traceFile.empty()) {
        auto sink = std::make_shared<engine::TraceFileSink>(traceFile);
        // Testing the sink here reports an unwritable path before the run starts, rather than
        // losing the trace unnoticed.
        if (!sink->ok()) {
            std::fprintf(stderr, "kavrin: cannot write %s\n", traceFile.c_str());
            return 2;
        }
        engine::Debug::AddSink(sink);
    }

    // The phone whose camera the sharer shows.
    auto handset = platform::sim::Handset::Load(handsetFile);
    if (!handset) {
        std::fprintf(stderr, "kavrin: %s: %s\n", handsetFile.c_str(), handset.error().c_str());
        return 2;
    }
    platform::sim::Handset::Install(*handset);
    platform::ar::SimArDevice::UseForSimulatedHandset();
    platform::camera::SimCameraBackend::UseForSimulatedHandset();
    // The phone's gallery: the pictures in the data folder's "gallery".
    platform::gallery::SimGallery::Install(engine::Application::persistentDataPath() + "/gallery");

    // The host app: grants what it is asked and reports every call.
    platform::android::Permission::SetPolicy({.granted = {}, .grantOnRequest = true});
    auto host = platform::android::ScriptedHost::Install();
    // Each host call becomes a "host" trace event; it reaches the --trace file and can serve as
    // the text a script's "after" waits for.
    host->SetListener([](const platform::android::HostCall& call) {
        engine::Debug::Trace("host", nlohmann::json{{"method", call.method}, {"args", call.args}}.dump());
    });

    // The UI icons ("UI/pc", "UI/files/图片", ...), before anything that
    // would draw its own.
    engine::SpriteLibrary::RegisterFolder(engine::SpriteLibrary::DefaultFolder());
    kavrin::RegisterMessaging();
    kavrin::RegisterMedia(media);
    kavrin::RegisterMeetingOperations();
    // Hands the script over by move, so it must not be read after this line.
    kavrin::RegisterCoreScene(std::move(script));

    // Installed only now, so a signal during setup ends the process in the default way; from here
    // on it just sets the flag.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    engine::GameObject* watcher = engine::GameObject::Create("StopWatcher");
    watcher->AddComponent<StopWatcher>();
    // A scene load would otherwise destroy the watcher, and signals would go unheeded.
    engine::DontDestroyOnLoad(watcher);

    if (screens) screens->Install();
    // An explicit --fps wins: --demo alone gives 10, --demo --fps 30 gives 30, and the other modes
    // default to 60.
    CapFrameRate(fps > 0 ? fps : (demo ? 10 : 60));
    if (screens && media.relayPort <= 0) {
        // Without a relay no RTC engine saves frames (the demo): the screen is saved every
        // Nth frame by itself ("screen_000030.png").
        engine::Engine::Get().AddPhaseHook(engine::FramePhase::Input, [screens, framesEvery] {
            const int frame = engine::Time::frameCount();
            // Frame 0 is left out, as 0 % N is also 0; with N at 30 the first saves are 000030.png
            // and 000060.png.
            if (frame > 0 && frame % framesEvery == 0) screens->OnFrameSaved(fmt::format("{:06d}.png", frame));
        });
    }
    if (screens) {
        // While the whiteboard page is shown no video flows; its screens are
        // saved as the page's picture refreshes (about once a second).
        platform::webview::WebView::SetSnapshotListener([screens, count = 0]() mutable {
            // Keeps every second refresh, beginning with the first: count is 0, 2, 4 at the saves.
            // It lives in the lambda, hence mutable.
            if (count++ % 2 != 0) return;
            char name[64];
            std::snprintf(name, sizeof name, "whiteboard_%06d.png", engine::Time::frameCount());
            screens->OnFrameSaved(name);
        });
    }
    if (login) {
        // The development launcher's start scene: it loads the core scene,
        // logs in and joins as the backend's user.
        engine::SceneManager::RegisterScene("StartScene", [user, caller, tel, room, roomToken](engine::Scene&) {
            auto* launcher = engine::GameObject::Create("StartTest")->AddComponent<kavrin::StartTest>();
            launcher->idField = user;
            launcher->isCaller = caller;
            launcher->tel = tel;
            launcher->roomCode = room;
            launcher->roomToken = roomToken;
            // The join is posted, not called on the spot, and may find the launcher destroyed; the
            // Ref is tested for that.
            engine::Ref<kavrin::StartTest> ref(launcher);
            engine::MainThread::Post([ref] {
                if (ref) ref->JoinChannelTest(0);
            });
        });
        engine::SceneManager::LoadScene("StartScene");
    } else {
        // In the other modes the script handed to RegisterCoreScene makes the host call, including
        // the one inserted for --join or --demo.
        engine::SceneManager::LoadScene(kavrin::kCoreScene);
    }
    // Blocks until the run is ended; the code is kept so that it can be returned after Reset.
    int code = engine::Engine::Get().Run();
    // The scenes go while everything they talk to still exists.
    engine::Engine::Get().Reset();
    return code;
}
