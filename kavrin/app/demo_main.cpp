// kavrin-demo: a whole meeting on this machine, for people to watch.
//
// Starts a mosquitto broker on a free loopback port (with a password made for
// the run), the meeting server, and two kavrin clients — a host and a guest,
// each with a script — lets them join, change mode and sharer, hand over the
// host and leave, then prints a timeline of what both clients did and saw
// and writes the picture report (demo_report.h): each member's screens and
// video frames at each moment, side by side.
//
//   kavrin-demo [--keep DIR] [--report DIR | --out DIR]
//
// Exit codes: 0 both clients ended well and the report was written; 1 a
// client failed or the report could not be written; 2 bad command line, a
// missing program, or a --keep folder that cannot be made.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "kavrin/app/demo_report.h"
#include "platform/cli/command_line.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so that the children inherit
// the demo's environment.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A started process and how it ended. The struct does not own the process: dropping a Child leaves
// it running, so each one has to go through Reap or Stop.
struct Child {
    std::string name;
    // Stays -1 when the process could not be started.
    pid_t pid = -1;
    // Taken just before the spawn. The clients' trace times are shifted by it onto one common
    // clock.
    Clock::time_point started;
    // Empty until Reap has collected the process.
    std::optional<int> exit;
};

// Binds port 0, so that the kernel picks a free port, and reads the number back with getsockname.
// The socket is closed before returning because the service that gets the number has to bind it
// itself. Returns -1 if either call fails.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// A connect that succeeds means somebody is listening; the connection is dropped at once without
// sending anything.
bool PortOpen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// Starts argv[0], which must be a path since posix_spawn does not search PATH, with its output and
// errors in one log file and no input. The name is only a label, used later to find the client's
// trace and frames. Failure is reported through pid -1.
Child Spawn(const std::string& name, const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so this must follow the open of the log; the
    // other way round errors would still go to the demo's own output.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    // The pointers refer to the caller's strings, which live until the spawn has returned. The
    // cast only meets the C signature; posix_spawn does not change the arguments.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array has to end with a null pointer.
    args.push_back(nullptr);
    Child child{name, -1, Clock::now(), std::nullopt};
    if (posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), environ) != 0) child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// waitpid has no time limit, so this polls every 20 ms without blocking. The loop tests its
// condition last, so that even a zero timeout checks once. A process can be collected only once;
// the stored exit lets later calls answer true without asking the kernel again.
bool Reap(Child& c, std::chrono::milliseconds timeout) {
    if (c.exit) return true;
    auto end = Clock::now() + timeout;
    do {
        int status = 0;
        if (::waitpid(c.pid, &status, WNOHANG) == c.pid) {
            // A process ended by a signal gets the shell's convention, 128 plus the signal:
            // SIGTERM, 15, gives 143. Such an end therefore never looks like exit code 0.
            c.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return false;
}

// Asks with SIGTERM, allows five seconds to finish, then forces the end. Processes already
// collected are left alone, since the kernel may have given their pid to another process by then.
void Stop(Child& c) {
    if (c.pid <= 0 || c.exit) return;
    ::kill(c.pid, SIGTERM);
    if (!Reap(c, std::chrono::seconds(5))) {
        ::kill(c.pid, SIGKILL);
        // A killed process still has to be collected, or it stays a zombie and its exit stays
        // empty.
        Reap(c, std::chrono::seconds(5));
    }
}

// One line of the timeline: what a person would want to see.
std::optional<std::string> Describe(const nlohmann::json& j) {
    // The kind picks the wording. A record that matches no branch gives nothing, and main leaves
    // it out of the timeline.
    std::string kind = j.value("kind", "");
    if (kind == "state") {
        std::string members;
        for (const auto& m : j["members"]) {
            // Two members read as "host#1001, guest#2002".
            members += (members.empty() ? "" : ", ") + m.value("nickName", "") + "#" + std::to_string(m.value("id", 0u));
        }
        std::string files;
        for (const auto& f : j.value("files", nlohmann::json::array())) {
            // A file without the isDownload field counts as still loading.
            files += (files.empty() ? "" : ", ") + f.value("name", "") + (f.value("isDownload", false) ? "" : " (loading)");
        }
        return "state: members [" + members + "] host " + std::to_string(j.value("masterId", 0u)) + ", sharer " +
               std::to_string(j.value("shareId", 0u)) + ", mode " + std::to_string(j.value("channelMode", -1)) +
               (files.empty() ? "" : ", files [" + files + "]");
    }
    if (kind == "banner") return "banner: " + j.value("text", "");
    if (kind == "toast") return "toast: " + j.value("text", "");
    if (kind == "tap") return "tap: " + j.value("path", "");
    if (kind == "mark") return "mark placed: " + j.value("name", "");
    if (kind == "dialog") return "dialog: " + j.value("text", "");
    if (kind == "host" && j.value("method", "") == "showToast") return "host toast: " + j["args"][0].get<std::string>();
    if (kind == "log") {
        std::string text = j.value("text", "");
        // Only log texts that begin with one of these are kept. They must match the client's own
        // wording character for character; after a rewording there the line would silently drop
        // out of the timeline.
        for (const char* key : {"mqtt连接成功", "mqtt disconnect", "加入频道：", "切换模式", "更改频道模式：",
                                "更改分享者：", "设置主持人：", "移除/退出频道：", "JoinChannelSuccessHandler",
                                "用户上线", "用户离线", "网络连接状态改变", "离开频道", "上传图片："}) {
            if (text.rfind(key, 0) == 0) {
                auto nl = text.find('\n');
                // Only the first line of a longer text is kept, and the dots mark the cut.
                return "log: " + (nl == std::string::npos ? text : text.substr(0, nl) + " …");
            }
        }
    }
    return std::nullopt;
}

// The whiteboard episode: the meeting server also serves the whiteboard
// rooms, both members' apps get its address (their pages load in headless
// browsers at start), and while the meeting is in whiteboard mode (the
// host's switch at 4 s, back at 7 s) each member draws a stroke and saves a
// picture of its page beside its frames ("whiteboard_page.png").
std::vector<std::string> PrepareWhiteboardEpisode(const fs::path& dir) {
    // Rewrites the two configurations, so it must run after main has written them and before a
    // client starts. The returned arguments go to the meeting server, which makes the server and
    // both clients agree on one port.
    const int port = FreePort();
    for (const char* name : {"kavrin.json", "guest.json"}) {
        std::ifstream in(dir / name);
        // With exceptions off, a missing or broken file gives a value that is not an object, and
        // the file is then left as it is.
        nlohmann::json config = nlohmann::json::parse(in, nullptr, false);
        if (!config.is_object()) continue;
        config["whiteboardAddress"] = "http://127.0.0.1:" + std::to_string(port);
        // The old text has been read to its end by now, so the file can be truncated under the
        // open reader.
        std::ofstream(dir / name) << config.dump(2);
    }
    return {"--whiteboard-port", std::to_string(port)};
}

// Appends to the scripts, so both must already be written, and the clients must not have started
// reading them.
void AddWhiteboardEpisode(const fs::path& dir, const std::string& hostScript, const std::string& guestScript) {
    auto page = [&](const std::string& who) {
        // dump puts the path in quotes and escapes it, so it can be pasted into the JSON lines as
        // a value.
        return nlohmann::json((dir / who / "frames" / "whiteboard_page.png").string()).dump();
    };
    // Both pictures have to be taken before the host switches back at 7 s: the host's at 6.7, and
    // the guest's at 5.6 on its own clock, which is about 6.6 on the host's.
    std::ofstream(hostScript, std::ios::app)
        << R"({"at": 4.2, "wait": 2.5, "whiteboard": "draw", "points": [[0.15, 0.3], [0.3, 0.22], [0.45, 0.3], [0.6, 0.22], [0.75, 0.3], [0.85, 0.25]]})" "\n"
        << R"({"at": 6.7, "whiteboard": "state"})" "\n"
        << R"({"at": 6.7, "whiteboard": "screenshot", "file": )" << page("host") << "}\n";
    // The guest's clock runs about a second behind the host's.
    std::ofstream(guestScript, std::ios::app)
        << R"({"at": 3.0, "wait": 3, "whiteboard": "draw", "points": [[0.25, 0.55], [0.7, 0.55], [0.7, 0.75], [0.25, 0.75], [0.25, 0.55]]})" "\n"
        << R"({"at": 5.6, "whiteboard": "state"})" "\n"
        << R"({"at": 5.6, "whiteboard": "screenshot", "file": )" << page("guest") << "}\n";
}

}  // namespace

// The AR episode, after the first meeting: the host shares its phone's AR
// view in the sample shop, looking at the floor; the guest picks the arrow and
// taps the floor in the video; the host then walks a metre to the side,
// turning to keep the spot in view, and the arrow stays on the floor where it
// was placed (the saved frames show it). Returns the two clients, reaped.
std::vector<Child> RunArEpisode(const fs::path& dir, const fs::path& kavrin, const std::string& room,
                                const std::string& password, const std::function<std::string(const std::string&)>& token) {
    const fs::path worlds = fs::path(KAVRIN_DEMO_WORLDS);
    nlohmann::json walk = {{"loop", false}, {"keyframes", nlohmann::json::array()}};
    const nlohmann::json a = {{"position", {3.0, 1.45, 3.0}}, {"lookAt", {4.2, 0.0, 2.4}}};
    const nlohmann::json b = {{"position", {3.45, 1.45, 3.9}}, {"lookAt", {4.1, 0.0, 2.45}}};
    // Giving pose a twice keeps the phone still until 20 s. It then moves to b in three seconds,
    // 0.45 m along x and 0.9 m along z, about 1 m in all. The last keyframe holds b far beyond the
    // end of the episode.
    for (auto [t, pose] : {std::pair{0.0, a}, {20.0, a}, {23.0, b}, {600.0, b}}) {
        nlohmann::json k = pose;
        k["time"] = t;
        walk["keyframes"].push_back(k);
    }
    std::ofstream(dir / "ar-walk.json") << walk.dump(2);
    // The handset file names the world and the walk by path, so ar-walk.json is written first.
    std::ofstream(dir / "ar-phone.json") << nlohmann::json{{"world", (worlds / "shop.json").string()},
                                                           {"trajectory", (dir / "ar-walk.json").string()},
                                                           {"model", "Orvel SimPhone"},
                                                           {"camera", {{"noise", 0.5}}},
                                                           {"tracking", {{"drift", 0.002}, {"planeNoise", 0.003}}}}
                                                .dump(2);
    struct Member {
        std::string name, id;
        std::vector<std::string> script;
        bool caller;
    };
    // The guest starts a second after the host, so its touch at 13 comes at about 14 on the host's
    // clock, well before the phone moves at 20. Its leave at 29 falls at about the same moment as
    // the host's at 30. Moving one of these times means checking them against the keyframes too.
    const Member members[] = {
        {"ar-host", "1001",
         {R"({"at": 4, "tap": "*/ARBtn", "wait": 10})", R"({"at": 30, "meeting": "Leave"})"}, true},
        {"ar-guest", "2002",
         {R"({"at": 11, "share": "MarkType", "value": 0})", R"({"at": 13, "touch": [0.5, 0.4]})",
          R"({"at": 29, "meeting": "Leave"})"},
         false},
    };
    std::printf("AR episode: the host shares its AR view, the guest places an arrow on the floor, the host walks\n");
    std::vector<Child> out;
    for (const Member& m : members) {
        const fs::path script = dir / (m.name + ".script");
        {
            // The inner block closes the script before the client that reads it is started.
            std::ofstream lines(script);
            for (const auto& l : m.script) lines << l << "\n";
        }
        fs::create_directories(dir / m.name / "frames");
        // The room is that of the first meeting, but the names differ, so traces, logs and frames
        // do not overwrite those of "host" and "guest". Both members use kavrin.json with --join;
        // the login of the first meeting's guest is not repeated.
        std::vector<std::string> args = {kavrin.string(), "--config", (dir / "kavrin.json").string(), "--join",
                                         "--user", m.id, "--nick", m.name, "--tel", "13800000000", "--token",
                                         "host-token-" + password, "--room", room, "--room-token", token(m.id),
                                         "--script", script.string(), "--trace", (dir / (m.name + ".trace")).string(),
                                         "--data-dir", (dir / m.name / "data").string(),
                                         "--cache-dir", (dir / m.name / "cache").string(),
                                         "--frames", (dir / m.name / "frames").string(), "--frames-every", "30"};
        // Only the host is given the simulated phone, because only its camera is shared.
        if (m.caller) args.insert(args.end(), {"--caller", "--handset", (dir / "ar-phone.json").string()});
        out.push_back(Spawn(m.name, args, (dir / (m.name + ".log")).string()));
        // The host first, so that it is the sharer.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    for (auto& c : out) {
        // The scripts end at about 30 s, which leaves some 15 s for leaving and shutting down. The
        // time is counted per client, from the moment its turn to be waited for comes.
        if (!Reap(c, std::chrono::seconds(45))) Stop(c);
    }
    return out;
}

// The steps build on each other: check the programs, write the files, start the services, run the
// first meeting and then the AR episode, stop the services, and only then read the traces into the
// timeline and the report. Each return of 2 below comes before the first process is started, so no
// service is left running by it.
int main(int argc, char** argv) {
    CLI::App app{"kavrin-demo: a meeting between two headless clients on this machine"};
    std::string keep, report;
    // The link gives the program's real location, so the other programs are found next to it
    // whatever the current folder is.
    fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
    report = (self / ".." / ".." / "demo-report").lexically_normal().string();
    app.add_option("--keep", keep, "keep the run's files (traces, logs, frames) in this folder");
    app.add_option("--report,--out", report, "write the picture report (index.html, screens, frames, traces) here")
        ->capture_default_str();
    app.footer(platform::cli::ExitCodesFooter({{0, "the meeting ran and the report was written"},
                                               {1, "a client failed, or the report could not be written"},
                                               {2, "bad command line, a program missing (build first), or a --keep "
                                                   "folder that cannot be made"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    fs::path kavrin = self / "kavrin";
    fs::path server = (self / ".." / ".." / "servers" / "meeting" / "meeting-server").lexically_normal();
    fs::path relay = (self / ".." / ".." / "servers" / "rtc-relay" / "rtc-relay").lexically_normal();
    fs::path tokenTool = (self / ".." / ".." / "servers" / "rtc-relay" / "rtc-token").lexically_normal();
    const char* mosquitto = "/usr/sbin/mosquitto";
    // Checked before a file or folder is made, so that an incomplete build leaves nothing behind.
    for (const fs::path& p : {kavrin, server, relay, tokenTool, fs::path(mosquitto)}) {
        if (!fs::exists(p)) {
            std::fprintf(stderr, "kavrin-demo: %s is missing (build first: ./run build)\n", p.c_str());
            return 2;
        }
    }
    // The process id keeps runs side by side apart. Only this temporary folder is removed at the
    // end; a folder given with --keep stays.
    fs::path dir = keep.empty() ? fs::temp_directory_path() / ("kavrin-demo-" + std::to_string(::getpid())) : fs::path(keep);
    {
        std::error_code ec;
        fs::create_directories(dir, ec);
        // A folder that exists but cannot be written fails here too.
        if (!ec && ::access(dir.c_str(), W_OK) != 0) ec = std::error_code(errno, std::generic_category());
        if (ec) return platform::cli::Fail("kavrin-demo", "cannot use " + dir.string() + " for the run's files: " + ec.message());
    }

    // Broker with a user made for this run.
    int port = FreePort();
    // The process id and a part of the clock make it differ from run to run. The relay secret, the
    // client secret and the members' logins below are all built from it by adding a prefix.
    std::string user = "orvel", password = "demo-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(Clock::now().time_since_epoch().count() % 1000000);
    {
        // Written as plain "user:password"; mosquitto_passwd -U then replaces the password by its
        // hash in place, which is the form the broker reads. The temporary stream closes at the
        // end of the statement, so the file is complete when the command runs.
        std::ofstream(dir / "passwd") << user << ":" << password << "\n";
        std::string cmd = "mosquitto_passwd -U " + (dir / "passwd").string() + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "kavrin-demo: mosquitto_passwd failed\n");
            return 2;
        }
        // The broker listens on loopback only and turns away clients without the password.
        std::ofstream(dir / "mosquitto.conf") << "listener " << port << " 127.0.0.1\n"
                                              << "allow_anonymous false\n"
                                              << "password_file " << (dir / "passwd").string() << "\n";
        // The meeting server takes the password from a file, and the broker's own file holds only
        // the hash after the conversion, so it is written once more here.
        std::ofstream(dir / "mqtt-password") << password;
    }
    // The RTC relay, with a secret made for this run; each member gets its
    // own token for the room.
    const std::string room = "DEMO42";
    // Shared by the relay and the token tool: a token is only of use if both work from the same
    // secret.
    std::string secretFile = (dir / "rtc-secret").string();
    {
        std::ofstream(secretFile) << "rtc-" << password << "\n";
        fs::permissions(secretFile, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    }
    // Runs the token tool for one member of the room and returns what it prints without the line
    // end, which would otherwise become part of the argument. If the tool cannot be started the
    // result is empty.
    auto token = [&](const std::string& uid) {
        std::string cmd = tokenTool.string() + " --token-secret-file " + secretFile + " --channel " + room + " --uid " + uid;
        std::string out;
        if (FILE* f = ::popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, f)) out += buf;
            ::pclose(f);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    };

    // Kept in the order of starting, because they are stopped in the reverse order.
    std::vector<Child> services;
    services.push_back(Spawn("broker", {mosquitto, "-c", (dir / "mosquitto.conf").string()}, (dir / "broker.log").string()));
    // With port 0 the relay chooses its port itself, and the loop below learns it from the log.
    services.push_back(Spawn("rtc-relay", {relay.string(), "--port", "0", "--token-secret-file", secretFile},
                             (dir / "rtc-relay.log").string()));
    int relayPort = 0;
    // Chosen ahead of the server's start because the clients' configuration needs it as well.
    const int apiPort = FreePort();
    // Reads the log again from the start every 50 ms, up to 100 times, so it waits about five
    // seconds at most.
    for (int i = 0; i < 100 && relayPort == 0; ++i) {
        std::ifstream in(dir / "rtc-relay.log");
        std::string line;
        while (std::getline(in, line)) {
            auto at = line.find("listening on 127.0.0.1:");
            if (at != std::string::npos) relayPort = std::atoi(line.c_str() + at + 23);
        }
        if (relayPort == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        // One object serves both files: it is saved for the host first and then extended with the
        // login for the guest, so whatever both need must be set before the first save.
        nlohmann::json config = {{"mqttIP", "127.0.0.1"}, {"port", port}, {"userName", user}, {"password", password}};
        // If the relay never reported a port the entry is left out, and the run goes on without
        // it.
        if (relayPort > 0) config["rtc"] = {{"relay", "127.0.0.1:" + std::to_string(relayPort)}};
        // The meeting server's backend: client credentials made for this run.
        config["apiAddress"] = "http://127.0.0.1:" + std::to_string(apiPort);
        config["clientId"] = "kavrin-demo";
        config["clientSecret"] = "client-" + password;
        std::ofstream(dir / "kavrin.json") << config.dump(2);
        // The guest comes in through the development launcher, with its own
        // backend login.
        config["apiUsername"] = "guest";
        config["apiPassword"] = "guest-" + password;
        std::ofstream(dir / "guest.json") << config.dump(2);
        // The accounts have to repeat what the clients will present: the client id and secret from
        // the configuration, the guest's login, the host's token, and the ids 1001 and 2002 that
        // are passed with --user.
        std::ofstream(dir / "api-accounts.json")
            << nlohmann::json{{"clients", {{{"clientId", "kavrin-demo"}, {"clientSecret", "client-" + password}}}},
                              {"users", {{{"username", "guest"}, {"password", "guest-" + password}, {"id", 2002},
                                          {"nickName", "guest"}},
                                         {{"username", "host"}, {"password", "host-" + password}, {"id", 1001},
                                          {"nickName", "host"}, {"token", "host-token-" + password}}}}}
                   .dump(2);
        // The file the guest shares into the meeting.
        fs::create_directories(dir / "guest");
        std::ofstream(dir / "guest" / "agenda.txt") << "1. the shelf\n2. the price tags\n";
    }
    // Waits up to about five seconds for the broker to accept connections, so that the meeting
    // server started next finds it ready.
    for (int i = 0; i < 100 && !PortOpen(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Has to stay below the block that writes kavrin.json and guest.json, which it changes.
    std::vector<std::string> whiteboardArgs = PrepareWhiteboardEpisode(dir);
    std::vector<std::string> serverArgs = {server.string(), "--broker", "127.0.0.1:" + std::to_string(port), "--user", user,
                              "--password-file", (dir / "mqtt-password").string(), "--state",
                              (dir / "meeting-state.json").string(), "--api-port",
                              std::to_string(apiPort), "--api-accounts", (dir / "api-accounts.json").string(),
                              "--api-storage", (dir / "files").string()};
    // Adds the whiteboard port just written into the clients' files, so that the server opens the
    // one they will call.
    serverArgs.insert(serverArgs.end(), whiteboardArgs.begin(), whiteboardArgs.end());
    services.push_back(Spawn("meeting-server", serverArgs, (dir / "meeting-server.log").string()));

    // Writes one action per line and returns the path. The stream is closed on return, so the
    // whiteboard lines can be appended afterwards.
    auto script = [&](const std::string& name, const std::vector<std::string>& lines) {
        fs::path p = dir / (name + ".script");
        std::ofstream out(p);
        for (const auto& l : lines) out << l << "\n";
        return p.string();
    };
    // The host hands its role over through the members panel, tapping as a
    // person would.
    std::string hostScript = script("host", {R"({"at": 4, "meeting": "SetChannelModel", "value": 2})",
                                             R"({"at": 7, "meeting": "SetChannelModel", "value": 0})",
                                             R"({"at": 9.5, "tap": "*/Menu/UsersBtn", "wait": 10})",
                                             R"({"at": 9.5, "tap": "*/UserPanel/Content/User_2002/MoreBtn", "wait": 10})",
                                             R"({"at": 9.5, "tap": "*/UserPanel/MorePanel/MasterBtn", "wait": 10})",
                                             R"({"at": 9.5, "tap": "*/MessageBox(Clone)/Panel/ok", "wait": 10})"});
    // While the host shares its camera the guest freezes the shared view and
    // releases it again.
    std::string guestScript = script("guest", {R"({"at": 1.5, "share": "FrozenScreen"})",
                                               "{\"at\": 3.5, \"upload\": " + nlohmann::json((dir / "guest" / "agenda.txt").string()).dump() + "}",
                                               R"({"at": 2.5, "share": "FrozenScreen"})",
                                               R"({"at": 8.5, "meeting": "SetShareMe"})",
                                               R"({"at": 13, "meeting": "Leave"})"});
    // Comes after both scripts are written and before the first client starts.
    AddWhiteboardEpisode(dir, hostScript, guestScript);
    // Builds the command line of one member of the first meeting. The name decides more than the
    // label: "guest" gets its own configuration and comes in with --login, any other name joins
    // directly. It also names the trace, the log and the folders.
    auto client = [&](const std::string& name, const std::string& id, const std::string& sc, bool caller) {
        const bool login = name == "guest";
        std::vector<std::string> args = {kavrin.string(), "--config", (dir / (login ? "guest.json" : "kavrin.json")).string(),
                                         login ? "--login" : "--join",
                                         "--user", id, "--nick", name, "--tel", "13800000000", "--token",
                                         "host-token-" + password,
                                         "--room", room, "--room-token", token(id), "--script", sc,
                                         "--trace", (dir / (name + ".trace")).string(),
                                         "--data-dir", (dir / name / "data").string(),
                                         "--cache-dir", (dir / name / "cache").string(),
                                         "--frames", (dir / name / "frames").string(), "--frames-every", "30"};
        fs::create_directories(dir / name / "frames");
        // Passed for the host only.
        if (caller) args.push_back("--caller");
        return Spawn(name, args, (dir / (name + ".log")).string());
    };
    std::printf("broker on 127.0.0.1:%d, RTC relay on 127.0.0.1:%d, meeting server, two clients (files in %s)\n",
                port, relayPort, dir.c_str());
    std::vector<Child> clients;
    clients.push_back(client("host", "1001", hostScript, true));
    // The guest comes a moment later, as people do; the host is then the
    // first in the room.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    clients.push_back(client("guest", "2002", guestScript, false));

    // Gathers every failure of the run and decides between exit codes 0 and 1 at the end.
    bool ok = true;
    for (auto& c : clients) {
        if (!Reap(c, std::chrono::seconds(45))) {
            // A client that had to be stopped counts as failed, even if it then ends with 0 on
            // SIGTERM.
            ok = false;
            Stop(c);
        }
    }
    // Runs only after both clients of the first meeting have ended. Its clients join the same
    // list, so the timeline, the frame counts, the exit codes and the report cover all four.
    for (auto& c : RunArEpisode(dir, kavrin, room, password, token)) clients.push_back(std::move(c));
    // The last started goes first, so the meeting server ends before the broker it is connected
    // to.
    for (auto it = services.rbegin(); it != services.rend(); ++it) Stop(*it);

    // The timeline, both clients on one clock (the demo's start).
    Clock::time_point origin = clients.front().started;
    // The time is in seconds since the first client, the host, was started.
    struct Line {
        double t;
        std::string who, text;
    };
    std::vector<Line> lines;
    for (auto& c : clients) {
        // A trace counts from its own client's start. For a guest started 1 s after the host, an
        // event at 3.5 lands at 4.5 on the common clock.
        double offset = std::chrono::duration<double>(c.started - origin).count();
        std::ifstream in(dir / (c.name + ".trace"));
        std::string text;
        while (std::getline(in, text)) {
            auto j = nlohmann::json::parse(text, nullptr, false);
            // Skips lines that are not whole JSON objects, such as the last line of a client that
            // was killed while writing.
            if (!j.is_object()) continue;
            if (auto d = Describe(j)) lines.push_back({offset + j.value("t", 0.0), c.name, *d});
        }
    }
    // The lines were added client by client. A stable sort keeps those with equal times in that
    // order, and each client's own lines in the order of its trace.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.t < b.t; });
    // Done before the printing and the copy for the report, so both show the same text.
    for (auto& l : lines) l.text = platform::cli::StripColorTags(l.text);
    for (const auto& l : lines) std::printf("%7.2fs  %-5s  %s\n", l.t, l.who.c_str(), l.text.c_str());
    // The video: every 30th frame each client pushed and received.
    for (auto& c : clients) {
        int sent = 0, received = 0;
        std::error_code ec;
        // With the error code a missing folder gives an empty walk, and the counts stay 0.
        for (const auto& e : fs::directory_iterator(dir / c.name / "frames", ec)) {
            const std::string f = e.path().filename().string();
            // The comparison counts as 1 when the name begins with the prefix, and as 0 otherwise.
            sent += f.rfind("sent_", 0) == 0;
            received += f.rfind("received_", 0) == 0;
        }
        const std::string where = keep.empty() ? "shown in the report" : "PNG in " + (dir / c.name / "frames").string();
        std::printf("%s video: %d frames saved as sent, %d as received (every 30th, %s)\n", c.name.c_str(), sent,
                    received, where.c_str());
    }
    for (auto& c : clients) {
        std::printf("%s exited with %d\n", c.name.c_str(), c.exit.value_or(-1));
        // An empty exit is not equal to 0, so a client whose end was never collected counts as
        // failed too.
        ok = ok && c.exit == 0;
    }
    {
        std::vector<kavrin::ReportMember> members;
        for (auto& c : clients) {
            // The paths point into the run's folder, so the report has to be written before that
            // folder is removed below.
            members.push_back({c.name, dir / (c.name + ".trace"), dir / c.name / "frames",
                               std::chrono::duration<double>(c.started - origin).count(), c.exit.value_or(-1)});
        }
        std::vector<kavrin::ReportLine> reportLines;
        for (const auto& l : lines) reportLines.push_back({l.t, l.who, l.text});
        const std::string error =
            kavrin::WriteDemoReport(report, "kavrin demo: a meeting between host and guest", members, reportLines);
        // An empty text means the report was written; otherwise it holds the reason.
        if (error.empty()) {
            std::printf("report: %s\n", (fs::absolute(report) / "index.html").c_str());
        } else {
            std::fprintf(stderr, "kavrin-demo: report not written: %s\n", error.c_str());
            // The exit code becomes 1, but the run's folder is still dealt with below.
            ok = false;
        }
    }
    if (keep.empty()) {
        std::error_code ec;
        // Errors are ignored: a leftover temporary folder does not make the run a failure.
        fs::remove_all(dir, ec);
        std::printf("the run's folder %s was removed; the report keeps the screens and frames; --keep DIR keeps "
                    "the traces, logs and every frame\n",
                    dir.c_str());
    } else {
        std::printf("the run's files (traces, logs, frames) are in %s\n", fs::absolute(dir).c_str());
    }
    return ok ? 0 : 1;
}
