// The web engine on a headless browser driven over the DevTools protocol.
//
// The browser is started with --remote-debugging-pipe: it reads commands on
// its fd 3 and writes answers and events on its fd 4, each message one JSON
// object followed by a NUL byte. One I/O thread per engine starts the
// browser, opens and attaches one page target, then writes the queued
// commands and reads what comes back, turning answers and page events into
// WebEngineEvents. The browser runs in its own process group with a fresh
// profile folder, so ending it ends every process it started and leaves no
// files behind.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/files/base64.h"
#include "platform/files/bounded_json.h"
#include "platform/webview/web_engine.h"

// The POSIX environment list, handed to the spawn calls so that the browser inherits this
// process's variables.
extern char** environ;

namespace platform::webview {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// What the page's scripts see before any of their own code runs.
constexpr const char* kBindingName = "__orvelPost";
// The script repeats the text of kBindingName, so the two must change together. Undefined
// arguments are turned into null because JSON.stringify would otherwise drop the key:
// orvel.post("a") sends {"path":"a","args":null}.
constexpr const char* kBridgeScript =
    "(function(){var post=window.__orvelPost;"
    "window.orvel={post:function(path,args){post(JSON.stringify({path:String(path),"
    "args:(args===undefined?null:args)}));}};})();";

// Answers carry screenshots, so they may be large; nothing from the browser is
// nested deeply.
constexpr platform::files::JsonLimits kMessageLimits{.maxBytes = 64u << 20, .maxDepth = 96};

// Gives nullopt when the folder cannot be created; errno then still holds the reason, which Spawn
// puts in its message.
std::optional<std::filesystem::path> MakeProfileFolder() {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "orvel-webview-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
}

// Moves `fd` above the standard and pipe descriptors so that dup2 onto 3 and
// 4 in the child never clobbers the other end.
int HighFd(int fd) {
    // Takes the lowest free descriptor from 10 up, marked close-on-exec. The given descriptor is
    // closed, so the caller must go on with the returned one.
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// Callers' threads only put commands into m_commands and take events out of m_events, both under
// m_mutex. The I/O thread runs Run and owns the process, the pipes and the page state, which
// therefore need no lock. The thread and the browser start with the first queued command, not with
// construction.
class ChromiumEngine final : public WebEngine {
public:
    explicit ChromiumEngine(BrowserOptions options) : m_options(std::move(options)) {
        m_viewportWidth = m_options.width;
        m_viewportHeight = m_options.height;
        int wake[2];
        // Both ends are non-blocking: Wake must not stall a caller when the pipe is full, and the
        // draining loop in ReadSome ends when the pipe is empty. If creation fails the descriptors
        // stay -1 and Run reports it.
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_wakeRead = wake[0];
            m_wakeWrite = wake[1];
        }
    }

    ~ChromiumEngine() override {
        {
            // With the flag set under the lock, a later Queue returns early and cannot start a
            // thread after the join below.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        Wake();
        // The join must come before the closes, since the thread polls m_wakeRead. It can last for
        // closeTimeout and the removal of the profile folder, because the thread runs EndBrowser
        // on its way out.
        if (m_thread.joinable()) m_thread.join();
        if (m_wakeRead >= 0) close(m_wakeRead);
        if (m_wakeWrite >= 0) close(m_wakeWrite);
    }

    void Navigate(const std::string& url) override {
        Queue({{"method", "Page.navigate"}, {"params", {{"url", url}}}}, Pending::Navigate, 0);
    }
    void StopLoading() override { Queue({{"method", "Page.stopLoading"}}, Pending::Ignore, 0); }
    void Evaluate(const std::string& script, int requestId) override {
        // returnByValue asks for the value itself instead of a handle to an object in the page,
        // and awaitPromise delays the answer until a returned promise settles. A requestId of 0
        // means that the caller wants no Result event.
        Queue({{"method", "Runtime.evaluate"},
               {"params", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}}}},
              requestId ? Pending::Result : Pending::Ignore, requestId);
    }
    void SetViewport(int width, int height) override {
        if (width <= 0 || height <= 0) return;
        Queue(ViewportCommand(width, height), Pending::Ignore, 0);
    }
    void Pointer(PointerKind kind, double x, double y) override {
        const char* type = kind == PointerKind::Down ? "mousePressed" : kind == PointerKind::Up ? "mouseReleased" : "mouseMoved";
        // The buttons field is the set of buttons held after the event: 0 once released, otherwise
        // 1 for the left one. A Move is therefore sent as a drag with the left button down.
        json params = {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", kind == PointerKind::Up ? 0 : 1}};
        if (kind != PointerKind::Move) params["clickCount"] = 1;
        Queue({{"method", "Input.dispatchMouseEvent"}, {"params", params}}, Pending::Ignore, 0);
    }
    void Screenshot(int requestId, bool jpeg) override {
        json params = {{"format", jpeg ? "jpeg" : "png"}};
        if (jpeg) params["quality"] = 85;
        Queue({{"method", "Page.captureScreenshot"}, {"params", params}}, Pending::Screenshot, requestId);
    }

    std::vector<WebEngineEvent> TakeEvents() override {
        std::lock_guard lock(m_mutex);
        // Hands over the events in the order they were emitted and empties the queue, so an event
        // is delivered once.
        std::vector<WebEngineEvent> events(std::make_move_iterator(m_events.begin()), std::make_move_iterator(m_events.end()));
        m_events.clear();
        return events;
    }
    // Also true before the browser has been started; it turns false at the first Fail and does not
    // come back.
    bool Alive() const override { return !m_failed.load(); }

private:
    // Says what OnAnswer has to do when the answer to a command arrives.
    enum class Pending { Ignore, Navigate, Result, Screenshot };
    struct Command {
        json message;
        Pending pending;
        int requestId;
    };
    struct Waiting {
        Pending pending;
        int requestId;
    };

    static json ViewportCommand(int width, int height) {
        // A scale factor of 1 makes one CSS pixel one device pixel, so page coordinates and
        // screenshot pixels agree.
        return {{"method", "Emulation.setDeviceMetricsOverride"},
                {"params", {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}}};
    }

    void Queue(json message, Pending pending, int requestId) {
        {
            std::lock_guard lock(m_mutex);
            // After a failure or during shutdown commands are dropped without an event, so a
            // caller waiting for a requestId must also watch Alive.
            if (m_failed || m_stopping) return;
            m_commands.push_back({std::move(message), pending, requestId});
            // Checked and set under the lock, so two callers cannot both start a thread. Commands
            // queued while the browser starts wait in m_commands until OpenPage has succeeded.
            if (!m_started) {
                m_started = true;
                m_thread = std::thread([this] { Run(); });
            }
        }
        Wake();
    }

    void Wake() {
        if (m_wakeWrite < 0) return;
        char byte = 1;
        // The result can be ignored: if the pipe is full, unread bytes are already there to wake
        // the thread.
        [[maybe_unused]] ssize_t n = write(m_wakeWrite, &byte, 1);
    }

    void Emit(WebEngineEvent event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }

    // Reports the failure once; the engine stays failed.
    void Fail(const std::string& reason) {
        // exchange returns the previous value, so only the first reason becomes an event. Setting
        // the flag also makes Queue refuse further commands.
        if (m_failed.exchange(true)) return;
        Emit({.kind = WebEngineEvent::Kind::PageError, .text = reason, .requestId = 0, .ok = false, .bytes = {}});
    }

    bool Stopping() {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // --- the browser process -------------------------------------------------

    bool Spawn() {
        auto profile = MakeProfileFolder();
        if (!profile) {
            Fail("cannot create a browser profile folder: " + std::string(std::strerror(errno)));
            return false;
        }
        // Stored before the steps that can still fail, so that EndBrowser finds the folder and
        // removes it.
        m_profile = *profile;
        int toBrowser[2], fromBrowser[2];
        if (pipe2(toBrowser, O_CLOEXEC) != 0 || pipe2(fromBrowser, O_CLOEXEC) != 0) {
            Fail("cannot create the browser pipes");
            return false;
        }
        int childIn = HighFd(toBrowser[0]);
        m_out = HighFd(toBrowser[1]);
        m_in = HighFd(fromBrowser[0]);
        int childOut = HighFd(fromBrowser[1]);

        const std::string userData = "--user-data-dir=" + m_profile.string();
        const std::string windowSize =
            "--window-size=" + std::to_string(m_viewportWidth) + "," + std::to_string(m_viewportHeight);
        std::vector<std::string> args = {m_options.browserPath,
                                         "--headless",
                                         "--remote-debugging-pipe",
                                         userData,
                                         windowSize,
                                         // Running as root needs it; the pages are our own.
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-dev-shm-usage",
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-extensions",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--disable-default-apps",
                                         "--mute-audio",
                                         "--hide-scrollbars",
                                         "--disable-features=LocalNetworkAccessChecks,PrivateNetworkAccessSendPreflights,"
                                         "PrivateNetworkAccessRespectPreflightResults,Translate,MediaRouter",
                                         "about:blank"};
        // The pointers refer to the strings in args, so args must not change or go away before the
        // spawn call. The list must end with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // ORVEL_WEBVIEW_LOG names a file for the browser's own diagnostics.
        const char* browserLog = std::getenv("ORVEL_WEBVIEW_LOG");
        // An empty variable counts as unset. The file is opened for appending, so the output of
        // several runs is kept.
        posix_spawn_file_actions_addopen(&actions, 2, browserLog && *browserLog ? browserLog : "/dev/null",
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // dup2 gives the copies on 3 and 4 without the close-on-exec flag, so they survive the
        // exec while the high-numbered descriptors close.
        posix_spawn_file_actions_adddup2(&actions, childIn, 3);
        posix_spawn_file_actions_adddup2(&actions, childOut, 4);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
        // Group 0 means a new group whose id is the child's own pid; EndBrowser relies on this
        // when it kills -m_pid.
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none;
        sigemptyset(&none);
        // Run has blocked SIGPIPE in this thread and a child inherits the signal mask, so the
        // browser gets an empty one instead.
        posix_spawnattr_setsigmask(&attr, &none);
        pid_t pid = -1;
        // A bare name is looked up in PATH; anything with a slash is used as a path.
        int rc = m_options.browserPath.find('/') == std::string::npos
                     ? posix_spawnp(&pid, m_options.browserPath.c_str(), &actions, &attr, argv.data(), environ)
                     : posix_spawn(&pid, m_options.browserPath.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // The parent must drop its copies of the child's ends. While it held the write end open,
        // reading m_in would not report end of file after the browser exits.
        close(childIn);
        close(childOut);
        if (rc != 0) {
            // The spawn functions return the error number instead of setting errno, hence rc.
            Fail("cannot start the browser " + m_options.browserPath + ": " + std::strerror(rc));
            return false;
        }
        m_pid = pid;
        return true;
    }

    // Ends the browser in steps: ask it to close, wait up to closeTimeout, kill its group, reap
    // it, then close the pipes and remove the profile. Members that were not set are skipped, so
    // it also works after a Spawn that failed halfway.
    void EndBrowser() {
        if (m_pid > 0) {
            // Uses SendRaw because the command is for the browser as a whole and must not carry
            // the page's sessionId. Its answer is not awaited; the exit of the process is what
            // counts.
            if (m_out >= 0) SendRaw({{"id", ++m_nextId}, {"method", "Browser.close"}});
            const auto deadline = Clock::now() + m_options.closeTimeout;
            bool exited = false;
            while (Clock::now() < deadline) {
                int status = 0;
                pid_t r = waitpid(m_pid, &status, WNOHANG);
                // ECHILD means that the process is no longer ours to wait for, for example because
                // it was reaped elsewhere, so it counts as exited.
                if (r == m_pid || (r < 0 && errno == ECHILD)) {
                    exited = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Helpers of the browser share its process group.
            kill(-m_pid, SIGKILL);
            // Collects the killed process so that it does not remain as a zombie.
            if (!exited) waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_out >= 0) close(m_out);
        if (m_in >= 0) close(m_in);
        m_out = m_in = -1;
        if (!m_profile.empty()) {
            std::error_code ec;
            // The helpers may still be writing for a moment after the kill.
            for (int attempt = 0; attempt < 20; ++attempt) {
                std::filesystem::remove_all(m_profile, ec);
                if (!std::filesystem::exists(m_profile, ec)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            m_profile.clear();
        }
    }

    // --- messages ------------------------------------------------------------

    bool SendRaw(const json& message) {
        std::string text = message.dump();
        if (std::getenv("ORVEL_WEBVIEW_TRACE")) fprintf(stderr, "-> %s\n", text.substr(0, 300).c_str());
        // The NUL ends the message. It cannot occur inside the text, since JSON escapes control
        // characters.
        text.push_back('\0');
        size_t done = 0;
        // write may take only part of a large message, so the loop goes on from the first unsent
        // byte. An interrupted call is repeated; other errors, such as EPIPE, end it with false.
        while (done < text.size()) {
            ssize_t n = write(m_out, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Numbers the message and returns the id under which its answer will arrive, or -1 if the
    // write failed. Until OpenPage has stored a session, the message goes to the browser itself
    // rather than to the page.
    int SendToPage(json message) {
        const int id = ++m_nextId;
        message["id"] = id;
        if (!m_session.empty()) message["sessionId"] = m_session;
        if (!SendRaw(message)) return -1;
        return id;
    }

    // Reads what is there within `timeout`; false when the browser closed its
    // end. Complete messages go to Handle.
    bool ReadSome(std::chrono::milliseconds timeout) {
        pollfd fds[2] = {{m_in, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        int n = poll(fds, 2, static_cast<int>(timeout.count()));
        // A signal during the wait counts as nothing read, not as a closed browser.
        if (n < 0) return errno == EINTR;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            // Empties the pipe, so that many Wake calls cost one round; leftover bytes would make
            // the next poll return at once.
            while (read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // POLLHUP is included because data may remain after the browser closes its end. The reads
        // go on until one returns 0, which then gives false.
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            ssize_t got = read(m_in, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) return true;
            if (got <= 0) return false;
            size_t start = 0;
            // One read may end in the middle of a message or hold several. With "x" in m_partial
            // and "ab", NUL, "cd" read, Handle gets "xab" and "cd" stays for the next read.
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] != '\0') continue;
                m_partial.append(buffer + start, static_cast<size_t>(i) - start);
                Handle(m_partial);
                m_partial.clear();
                start = static_cast<size_t>(i) + 1;
            }
            m_partial.append(buffer + start, static_cast<size_t>(got) - start);
            // Limits what an unfinished message may occupy to 64 MiB. Returning false here is
            // treated by the callers like a closed browser.
            if (m_partial.size() > kMessageLimits.maxBytes) {
                m_partial.clear();
                return false;
            }
        }
        return true;
    }

    void Handle(const std::string& text) {
        if (std::getenv("ORVEL_WEBVIEW_TRACE")) fprintf(stderr, "<- %s\n", text.substr(0, 300).c_str());
        auto parsed = platform::files::ParseJson(text, kMessageLimits);
        // A message that cannot be parsed or is not an object is dropped, and reading goes on.
        if (!parsed || !parsed->is_object()) return;
        json& message = *parsed;
        // An integer id marks the answer to a command; messages without one are events.
        if (message.contains("id") && message["id"].is_number_integer()) {
            const int id = message["id"].get<int>();
            // The answer is stored first because it has two possible takers: OnAnswer for queued
            // commands, and Call, which looks it up itself for setup commands.
            m_answers[id] = std::move(message);
            OnAnswer(id);
            return;
        }
        const std::string method = message.value("method", "");
        const json params = message.value("params", json::object());
        if (method == "Runtime.bindingCalled") {
            if (params.value("name", "") == kBindingName) {
                Emit({.kind = WebEngineEvent::Kind::Message, .text = params.value("payload", ""), .requestId = 0, .ok = true, .bytes = {}});
            }
        } else if (method == "Page.frameStartedLoading") {
            // The main frame has the same id as its page target; frames inside the page have other
            // ids and are left out.
            if (params.value("frameId", "") == m_target) {
                m_loadDeadline = Clock::now() + m_options.loadTimeout;
                // Either this event or the answer to Page.navigate can come first. The flag lets
                // whichever it is report the start, once for each Navigate.
                if (!m_startedReported) {
                    m_startedReported = true;
                    Emit({.kind = WebEngineEvent::Kind::PageStarted, .text = m_url, .requestId = 0, .ok = true, .bytes = {}});
                }
            }
        } else if (method == "Page.loadEventFired") {
            // Load events count only after a Navigate, so one for the initial blank page is not
            // reported.
            if (m_loading) {
                m_loading = false;
                m_loadDeadline.reset();
                Emit({.kind = WebEngineEvent::Kind::PageFinished, .text = m_url, .requestId = 0, .ok = true, .bytes = {}});
            }
        } else if (method == "Inspector.targetCrashed" || method == "Target.targetCrashed") {
            Fail("the page crashed");
        } else if (method == "Target.detachedFromTarget") {
            if (params.value("sessionId", "") == m_session) Fail("the page closed");
        }
    }

    void OnAnswer(int id) {
        auto waiting = m_waiting.find(id);
        // No entry means that the answer belongs to Call, so it must stay in m_answers.
        if (waiting == m_waiting.end()) return;
        // Copied because the erase below invalidates the iterator.
        const Waiting what = waiting->second;
        m_waiting.erase(waiting);
        json answer = std::move(m_answers[id]);
        m_answers.erase(id);
        const json result = answer.value("result", json::object());
        const bool failed = answer.contains("error");
        switch (what.pending) {
            case Pending::Ignore:
                break;
            case Pending::Navigate: {
                // A navigation can fail in two ways: the command is refused with an error, or it
                // is answered normally with an errorText, as for a host that cannot be reached.
                std::string error = failed ? answer["error"].value("message", "navigation failed") : result.value("errorText", "");
                if (!error.empty()) {
                    m_loading = false;
                    m_loadDeadline.reset();
                    Emit({.kind = WebEngineEvent::Kind::PageError, .text = error, .requestId = 0, .ok = false, .bytes = {}});
                } else if (!m_startedReported) {
                    m_startedReported = true;
                    Emit({.kind = WebEngineEvent::Kind::PageStarted, .text = m_url, .requestId = 0, .ok = true, .bytes = {}});
                }
                break;
            }
            case Pending::Result: {
                WebEngineEvent event{.kind = WebEngineEvent::Kind::Result, .text = {}, .requestId = what.requestId, .ok = true, .bytes = {}};
                if (failed) {
                    event.ok = false;
                    event.text = answer["error"].value("message", "evaluation failed");
                } else if (result.contains("exceptionDetails")) {
                    event.ok = false;
                    const json& details = result["exceptionDetails"];
                    // Prefers the description of the thrown object and falls back to fixed text
                    // when a field is absent.
                    event.text = details.contains("exception") ? details["exception"].value("description", "exception")
                                                               : details.value("text", "exception");
                } else {
                    const json& value = result.value("result", json::object());
                    // The text is JSON, so a string result keeps its quotes. A result without a
                    // value, such as undefined, becomes "null".
                    event.text = value.contains("value") ? value["value"].dump() : "null";
                }
                Emit(std::move(event));
                break;
            }
            case Pending::Screenshot: {
                // Starts as not ok and is emitted in either case, so a refused or undecodable
                // screenshot still answers its requestId.
                WebEngineEvent event{.kind = WebEngineEvent::Kind::Screenshot, .text = {}, .requestId = what.requestId, .ok = false, .bytes = {}};
                if (!failed && result.contains("data") && result["data"].is_string()) {
                    if (auto bytes = platform::files::Base64Decode(result["data"].get<std::string>())) {
                        event.bytes.assign(bytes->begin(), bytes->end());
                        event.ok = true;
                    }
                }
                Emit(std::move(event));
                break;
            }
        }
    }

    // Sends a setup command and waits for its answer until `deadline`.
    std::optional<json> Call(json message, Clock::time_point deadline) {
        const int id = SendToPage(std::move(message));
        if (id < 0) return std::nullopt;
        while (Clock::now() < deadline && !Stopping()) {
            if (auto found = m_answers.find(id); found != m_answers.end()) {
                json answer = std::move(found->second);
                m_answers.erase(found);
                if (answer.contains("error")) return std::nullopt;
                return answer.value("result", json::object());
            }
            if (!ReadSome(std::chrono::milliseconds(50))) return std::nullopt;
        }
        return std::nullopt;
    }

    // Creates the page, attaches to it and prepares it before Run sends queued commands. All steps
    // share one deadline, so startTimeout covers the whole sequence and not each call.
    bool OpenPage() {
        const auto deadline = Clock::now() + m_options.startTimeout;
        auto created = Call({{"method", "Target.createTarget"},
                             {"params", {{"url", "about:blank"}}}},
                            deadline);
        if (!created || !created->contains("targetId")) return false;
        m_target = (*created)["targetId"].get<std::string>();
        // With flatten, the page's messages travel on the same pipe and are told apart by their
        // sessionId.
        auto attached = Call({{"method", "Target.attachToTarget"}, {"params", {{"targetId", m_target}, {"flatten", true}}}}, deadline);
        if (!attached || !attached->contains("sessionId")) return false;
        // From here on SendToPage addresses the page, which the steps below depend on.
        m_session = (*attached)["sessionId"].get<std::string>();
        // The enable calls turn on the events that Handle reads. The bridge script is applied to
        // documents created later, so it must be registered before the first Navigate is sent.
        for (json step : {json{{"method", "Page.enable"}},
                          json{{"method", "Runtime.enable"}},
                          json{{"method", "Runtime.addBinding"}, {"params", {{"name", kBindingName}}}},
                          json{{"method", "Page.addScriptToEvaluateOnNewDocument"}, {"params", {{"source", kBridgeScript}}}},
                          ViewportCommand(m_viewportWidth, m_viewportHeight)}) {
            if (!Call(std::move(step), deadline)) return false;
        }
        return true;
    }

    void SendQueued() {
        std::deque<Command> commands;
        {
            std::lock_guard lock(m_mutex);
            // Takes the whole queue in one step, so callers are not held up by the lock while the
            // pipe is written.
            commands.swap(m_commands);
        }
        for (Command& command : commands) {
            // The page state is reset here and not in Navigate, because these fields belong to the
            // I/O thread. The url must be read before the message is moved away below.
            if (command.pending == Pending::Navigate) {
                m_url = command.message["params"].value("url", "");
                m_loading = true;
                m_startedReported = false;
                m_loadDeadline = Clock::now() + m_options.loadTimeout;
            }
            const int id = SendToPage(std::move(command.message));
            if (id < 0) return;
            // Registering after the send is early enough: answers are read on this same thread, so
            // none can be handled in between.
            m_waiting[id] = {command.pending, command.requestId};
        }
    }

    // Body of the I/O thread: start the browser, open the page, then alternate between sending
    // queued commands and reading until shutdown or the end of the pipe.
    void Run() {
        // A browser that died under a write must not end the app: the write
        // fails with EPIPE instead.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Blocks the signal for this thread only, the one that writes to the browser.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        if (m_wakeRead < 0) {
            Fail("cannot create the browser wake-up pipe");
            return;
        }
        if (Spawn()) {
            if (!OpenPage()) {
                // A shutdown during the start also makes OpenPage fail, but it is not an error to
                // report.
                if (!Stopping()) Fail("the browser did not start: " + m_options.browserPath);
            } else {
                while (!Stopping()) {
                    SendQueued();
                    // Wake cuts this wait short for new commands. The 200 ms limit makes sure that
                    // the load deadline below is looked at even when nothing arrives.
                    if (!ReadSome(std::chrono::milliseconds(200))) {
                        if (!Stopping()) Fail("the browser exited");
                        break;
                    }
                    if (m_loadDeadline && Clock::now() > *m_loadDeadline) {
                        m_loadDeadline.reset();
                        m_loading = false;
                        // Uses Emit and not Fail: a slow page is reported, but the engine stays
                        // alive and accepts the next Navigate.
                        Emit({.kind = WebEngineEvent::Kind::PageError, .text = "the page did not finish loading: " + m_url,
                              .requestId = 0, .ok = false, .bytes = {}});
                    }
                }
            }
        }
        // Also runs after a failed start, since the profile folder, the pipes or the process may
        // already exist.
        EndBrowser();
    }

    const BrowserOptions m_options;
    // The starting size, used for the browser window and in OpenPage. SetViewport only queues a
    // command and leaves these as they are.
    int m_viewportWidth = 0;
    int m_viewportHeight = 0;

    std::mutex m_mutex;
    std::deque<Command> m_commands;      // guarded by m_mutex
    std::deque<WebEngineEvent> m_events;  // guarded by m_mutex
    bool m_stopping = false;              // guarded by m_mutex
    bool m_started = false;               // guarded by m_mutex
    // Atomic because Alive reads it on the caller's thread without taking m_mutex.
    std::atomic<bool> m_failed{false};
    std::thread m_thread;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;

    // I/O thread only.
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::filesystem::path m_profile;
    // Bytes of a message whose closing NUL has not been read yet.
    std::string m_partial;
    int m_nextId = 0;
    std::string m_target;
    std::string m_session;
    // Answers by command id, kept until OnAnswer or Call takes them out.
    std::map<int, json> m_answers;
    std::map<int, Waiting> m_waiting;
    std::string m_url;
    bool m_loading = false;
    bool m_startedReported = false;
    // Holds the moment at which Run reports the current load as too slow; empty while no load is
    // timed.
    std::optional<Clock::time_point> m_loadDeadline;
};

}  // namespace

// Starting problems do not show here: the browser is launched by the first command, and a failure
// arrives as a PageError event and through Alive.
std::unique_ptr<WebEngine> CreateChromiumEngine(const BrowserOptions& options) {
    return std::make_unique<ChromiumEngine>(options);
}

}  // namespace platform::webview
