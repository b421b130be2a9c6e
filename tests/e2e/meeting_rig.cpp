/*
 * Launches the real processes of a meeting (broker, meeting server, optional relay, clients)
 * inside one temporary folder per rig and lets a test observe them from outside. Start writes a
 * shared JSON config, StartRelay adds the relay's address to it, and Join passes its path, or a
 * client's own copy, on the command line. Hence the order UseBackend, Start, StartRelay, Join: a
 * client started earlier was launched before the later settings were written. Results come back as
 * files: each Client parses its process's trace afresh on every query, and WaitFor repeats such
 * queries until they hold or time runs out.
 */
#include "tests/e2e/meeting_rig.h"

#include <httplib.h>
#include <unistd.h>

#include "platform/net/mqtt_client.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/net/mqtt_client.h"
#include "testing/sanitizer_time.h"

namespace e2e {
namespace {

constexpr const char* kUser = "orvel";
// The server's password file, the client config and the rig's own MQTT connections all take this
// value. The test that searches the traces for the password spells it out again, so change both
// together, or that search would pass without checking anything.
constexpr const char* kPassword = "s3cret-for-tests";
// The topics the clients use by default.
constexpr const char* kRequestTopicPrefix = "kavrin/7f1c9e42b0a86d35e4c2a91f06b8d7e3/rpc/request/";

int NextRigNumber() {
    static int n = 0;
    return ++n;
}

}  // namespace

// Starts from the test binary's own folder, so the working directory does not matter. With the
// binary in /b/tests/e2e, "kavrin/app/kavrin" becomes /b/kavrin/app/kavrin once the two ".." steps
// are folded away.
std::string BuildPath(const std::string& relative) {
    // Test binaries live in <build>/tests/e2e.
    return (std::filesystem::path(testing_support::ExecutableDir()) / ".." / ".." / relative)
        .lexically_normal()
        .string();
}

// Rereads the whole file on each call, so a test polling it sees lines the running client has
// added since. A file that does not exist yet gives an empty list.
std::vector<nlohmann::json> Client::Trace() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(traceFile);
    std::string line;
    while (std::getline(in, line)) {
        // With exceptions off, a line that does not parse, such as one still being written,
        // becomes a discarded value; it fails the object check below and is picked up by a later
        // call once complete.
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) out.push_back(std::move(j));
    }
    return out;
}

std::vector<nlohmann::json> Client::Events(const std::string& kind) const {
    std::vector<nlohmann::json> out;
    for (auto& j : Trace()) {
        if (j.value("kind", "") == kind) out.push_back(j);
    }
    return out;
}

// Events keeps the file's order, so the last entry is the most recently written state. No state
// yet gives nullopt, which callers must tell apart from a state without members.
std::optional<nlohmann::json> Client::LastState() const {
    auto states = Events("state");
    if (states.empty()) return std::nullopt;
    return states.back();
}

bool Client::HasLog(const std::string& text) const {
    for (auto& j : Events("log")) {
        if (j.value("text", "") == text) return true;
    }
    return false;
}

bool Client::HasLogContaining(const std::string& part) const {
    for (auto& j : Events("log")) {
        if (j.value("text", "").find(part) != std::string::npos) return true;
    }
    return false;
}

bool Client::HasHostToast(const std::string& text) const {
    for (auto& j : Events("host")) {
        // Matches a call with exactly one argument equal to the text. The size check comes before
        // the index, so an event without arguments is passed over.
        if (j.value("method", "") == "showToast" && j["args"].size() == 1 && j["args"][0] == text) return true;
    }
    return false;
}

bool Client::HasNotice(const std::string& kind, const std::string& text) const {
    for (auto& j : Events(kind)) {
        if (j.value("text", "") == text) return true;
    }
    return false;
}

std::string Client::Dump() const {
    std::ostringstream out;
    out << "--- " << name << " trace\n";
    for (auto& j : Trace()) out << j.dump() << "\n";
    out << "--- " << name << " output\n" << process.Output();
    return out.str();
}

MeetingRig::MeetingRig() {
    // Process id plus rig number keeps folders apart both between test processes running at once
    // and between rigs of one process: the second rig of process 4711 uses orvel_e2e_4711_2.
    m_folder = (std::filesystem::temp_directory_path() /
                ("orvel_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(NextRigNumber())))
                   .string();
    std::filesystem::create_directories(m_folder);
    // Every client's phone stands still in the sample shop, looking at a
    // shelf, with a noise-free camera: the shared picture stays the same
    // from frame to frame.
    m_handset = m_folder + "/handset.json";
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before any client is started with it. The other one-statement writes here
    // rely on the same thing.
    std::ofstream(m_handset) << nlohmann::json{
        {"world", std::string(ORVEL_SOURCE_DIR) + "/assets/worlds/shop.json"},
        {"pose", {{"position", {1.6, 1.45, 3.4}}, {"lookAt", {4.2, 1.1, 4.9}}}},
        {"camera", {{"noise", 0}}}}.dump();
}

// Takes things down in reverse order of dependence: the rig's own connection and the clients
// first, then the relay and the server, and the broker they talk through last. The folder goes
// after them because their logs and state live in it. The error code keeps a failed removal from
// throwing out of the destructor.
MeetingRig::~MeetingRig() {
    m_requester.reset();
    m_clients.clear();
    m_relay.Terminate();
    m_relay.Wait(std::chrono::seconds(5));
    m_server.Terminate();
    m_server.Wait(std::chrono::seconds(5));
    m_broker.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
}

// Throws when a process does not come up, so a test never goes on with half a rig. It returns once
// the server reports that it is listening, after which a client may join at once.
void MeetingRig::Start(const std::vector<std::string>& serverFlags) {
    m_broker = std::make_unique<fixtures::MosquittoBroker>(
        fixtures::BrokerOptions{.users = {{kUser, kPassword}}});
    auto started = m_broker->Start();
    if (!started) throw std::runtime_error("broker: " + started.error());

    std::string passwordFile = m_folder + "/mqtt-password";
    std::ofstream(passwordFile) << kPassword;
    m_config = m_folder + "/kavrin.json";
    std::ofstream(m_config) << nlohmann::json{{"mqttIP", m_broker->host()},
                                              {"port", m_broker->port()},
                                              {"userName", kUser},
                                              {"password", kPassword}}
                                   .dump();

    // The path is part of the stored arguments, so a server started again by KillAndRestartServer
    // gets the same state file and can restore its rooms from it.
    m_stateFile = m_folder + "/meeting-state.json";
    m_serverArgv = {BuildPath("servers/meeting/meeting-server"), "--broker",
                    m_broker->host() + ":" + std::to_string(m_broker->port()),
                    "--user", kUser, "--password-file", passwordFile, "--state", m_stateFile};
    if (m_backend) {
        nlohmann::json users = nlohmann::json::array();
        for (const auto& u : m_backendUsers) {
            users.push_back({{"username", u.username}, {"password", u.password}, {"id", u.id}, {"nickName", u.nickName}});
        }
        const std::string accounts = m_folder + "/api-accounts.json";
        std::ofstream(accounts) << nlohmann::json{{"clients", {{{"clientId", kClientId}, {"clientSecret", kClientSecret}}}},
                                                  {"users", users}}
                                       .dump();
        // Port 0 leaves the choice to the system, so parallel runs do not compete for a fixed
        // port. The number actually taken is read from the server's output further down.
        m_serverArgv.insert(m_serverArgv.end(),
                            {"--api-port", "0", "--api-accounts", accounts, "--api-storage", storageFolder()});
    }
    if (m_whiteboard) m_serverArgv.insert(m_serverArgv.end(), {"--whiteboard-port", "0"});
    // The test's flags follow the rig's own, for example "--member-limit", "2".
    m_serverArgv.insert(m_serverArgv.end(), serverFlags.begin(), serverFlags.end());
    m_serverRuns = 1;
    if (!m_server.Start(m_serverArgv, m_folder + "/meeting-server.log")) {
        throw std::runtime_error("meeting-server: " + m_server.error());
    }
    // Requests published before the server subscribes are lost.
    if (!WaitFor([&] { return m_server.Output().find(", listening on ") != std::string::npos; },
                 std::chrono::seconds(20))) {
        throw std::runtime_error("the meeting server did not reach the broker: " + m_server.Output());
    }
    if (m_backend) {
        // The result is ignored because the port itself tells the outcome: it stays at zero until
        // the line has been seen, and the check after the wait throws in that case.
        WaitFor([&] {
            std::string out = m_server.Output();
            const std::string listening = "backend listening on 127.0.0.1:";
            auto at = out.find(listening);
            // The conversion stops at the first character that is not a digit, so the rest of the
            // output after the port does no harm.
            if (at != std::string::npos) m_apiPort = std::atoi(out.c_str() + at + listening.size());
            return m_apiPort > 0;
        }, std::chrono::seconds(10));
        if (m_apiPort <= 0) throw std::runtime_error("the backend did not start: " + m_server.Output());
        // Reads the config back and adds to it, keeping the broker settings. The reading stream
        // closes with this statement, before the write below truncates the same file.
        auto config = nlohmann::json::parse(std::ifstream(m_config));
        config["apiAddress"] = "http://127.0.0.1:" + std::to_string(m_apiPort);
        config["clientId"] = kClientId;
        config["clientSecret"] = kClientSecret;
        std::ofstream(m_config) << config.dump();
    }
    if (m_whiteboard) {
        WaitFor([&] {
            std::string out = m_server.Output();
            const std::string listening = "whiteboard listening on 127.0.0.1:";
            auto at = out.find(listening);
            if (at != std::string::npos) m_whiteboardPort = std::atoi(out.c_str() + at + listening.size());
            return m_whiteboardPort > 0;
        }, std::chrono::seconds(10));
        if (m_whiteboardPort <= 0) throw std::runtime_error("the whiteboard did not start: " + m_server.Output());
        auto config = nlohmann::json::parse(std::ifstream(m_config));
        config["whiteboardAddress"] = "http://127.0.0.1:" + std::to_string(m_whiteboardPort);
        std::ofstream(m_config) << config.dump();
    }
}

// Opens a connection of its own for one message. Its client id differs from the one Request uses,
// since an MQTT broker drops an existing connection when another arrives with the same id.
bool MeetingRig::Publish(const std::string& topic, const std::string& text) const {
    platform::net::MqttClient client;
    platform::net::MqttConnectOptions options;
    options.host = m_broker->host();
    options.port = m_broker->port();
    options.clientId = "e2e-publisher-" + std::to_string(::getpid());
    options.userName = kUser;
    options.password = kPassword;
    if (!client.Connect(options)) return false;
    const bool sent = static_cast<bool>(client.Publish(topic, text, 0, false));
    // Let the message leave before the connection goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)client.Disconnect();
    return sent;
}

// Only records the wish; Start turns it into server flags and an accounts file, so this has to be
// called before Start.
void MeetingRig::UseBackend(std::vector<BackendAccount> users) {
    m_backend = true;
    m_backendUsers = std::move(users);
}

// Logs in over HTTP as a client would and returns the token. A failed connection, a status other
// than 200, a body that is not a JSON object or one without "data" all give an empty string.
std::string MeetingRig::BackendLogin(const std::string& username, const std::string& password) const {
    httplib::Client http("127.0.0.1", m_apiPort);
    auto res = http.Post("/new/token", httplib::Params{{"username", username},
                                                        {"password", password},
                                                        {"clientId", kClientId},
                                                        {"clientSecret", kClientSecret}});
    if (!res || res->status != 200) return {};
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object() || !body.contains("data")) return {};
    return body["data"].value("token", std::string());
}

// Starts the server again with the same arguments but returns without waiting for it to reach the
// broker. A caller must wait for that in the output before it sends requests, or they are lost.
void MeetingRig::KillAndRestartServer() {
    m_server.Kill();
    m_server.Wait(std::chrono::seconds(5));
    // The first run logs to meeting-server.log and the second to meeting-server-2.log, so the
    // output from before the kill is kept.
    const std::string log = m_folder + "/meeting-server-" + std::to_string(++m_serverRuns) + ".log";
    if (!m_server.Start(m_serverArgv, log)) throw std::runtime_error("meeting-server: " + m_server.error());
}

// Call it after Start, whose config it extends, and before Join, which asks for a real room token
// only when the relay's port is known.
void MeetingRig::StartRelay() {
    m_secretFile = m_folder + "/rtc-secret";
    std::ofstream(m_secretFile) << "relay-secret-for-tests\n";
    std::filesystem::permissions(m_secretFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    std::string log = m_folder + "/rtc-relay.log";
    if (!m_relay.Start({BuildPath("servers/rtc-relay/rtc-relay"), "--port", "0", "--token-secret-file", m_secretFile}, log)) {
        throw std::runtime_error("rtc-relay: " + m_relay.error());
    }
    WaitFor([&] {
        std::string out = m_relay.Output();
        auto at = out.find("listening on 127.0.0.1:");
        if (at != std::string::npos) m_relayPort = std::atoi(out.c_str() + at + 23);
        return m_relayPort > 0;
    }, std::chrono::seconds(10));
    if (m_relayPort <= 0) throw std::runtime_error("rtc-relay did not start: " + m_relay.Output());
    auto config = nlohmann::json::parse(std::ifstream(m_config));
    config["rtc"] = {{"relay", "127.0.0.1:" + std::to_string(m_relayPort)}};
    std::ofstream(m_config) << config.dump();
}

// Runs the token tool with the relay's own secret file, so the relay can verify the result. The
// token is what the tool prints, less the trailing line ends; if the tool cannot be run it is
// empty.
std::string MeetingRig::RelayToken(const std::string& room, uint32_t uid) const {
    std::string cmd = BuildPath("servers/rtc-relay/rtc-token") + " --token-secret-file " + m_secretFile +
                      " --channel " + room + " --uid " + std::to_string(uid);
    std::string out;
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) out += buf;
        ::pclose(f);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Publishes to the room's request topic as a client would. True means the message was handed over
// for sending, not that the server has acted on it; tests wait for the effect in the clients'
// states.
bool MeetingRig::Request(const std::string& room, const std::string& text) {
    // One connection that stays up: a QoS 0 message published right before
    // a disconnect may never leave.
    if (!m_requester) m_requester = std::make_unique<platform::net::MqttClient>();
    // Covers the first use as well as a connection lost since the last request, for instance after
    // a broker restart.
    if (!m_requester->IsConnected()) {
        platform::net::MqttConnectOptions options;
        options.host = m_broker->host();
        options.port = m_broker->port();
        options.clientId = "e2e_rig_" + std::to_string(::getpid());
        options.userName = kUser;
        options.password = kPassword;
        options.protocol = platform::net::MqttProtocol::V31;
        options.connectTimeout = std::chrono::seconds(5);
        if (!m_requester->Connect(options)) return false;
    }
    return static_cast<bool>(m_requester->Publish(kRequestTopicPrefix + room, text, 0, false));
}

// Starts one client process and returns without waiting for it to enter the meeting. The reference
// stays valid until the rig is destroyed.
Client& MeetingRig::Join(const ClientOptions& options) {
    auto client = std::make_unique<Client>();
    // The name is also the client's folder, so nicks within one rig must differ, or two clients
    // would share script, trace and data.
    client->name = options.nick.empty() ? "client" + std::to_string(options.id) : options.nick;
    std::string base = m_folder + "/" + client->name;
    std::filesystem::create_directories(base + "/data");
    std::filesystem::create_directories(base + "/cache");
    client->traceFile = base + "/trace.jsonl";
    std::string scriptFile = base + "/script.jsonl";
    {
        std::ofstream script(scriptFile);
        for (const auto& line : options.script) script << line << "\n";
    }
    std::string config = m_config;
    if (!options.loginUser.empty()) {
        // The development login is this client's own setting.
        auto settings = nlohmann::json::parse(std::ifstream(m_config));
        settings["apiUsername"] = options.loginUser;
        settings["apiPassword"] = options.loginPassword;
        config = base + "/kavrin.json";
        std::ofstream(config) << settings.dump();
    }
    std::vector<std::string> argv = {BuildPath("kavrin/app/kavrin"), "--config", config,
                                     "--script", scriptFile, "--trace", client->traceFile,
                                     "--data-dir", base + "/data", "--cache-dir", base + "/cache", "--handset", m_handset};
    // Zero saves no frames and leaves framesDir unset, so the tests' frame lookups need a client
    // that was joined with a positive interval.
    if (options.framesEvery > 0) {
        client->framesDir = base + "/frames";
        std::filesystem::create_directories(client->framesDir);
        argv.insert(argv.end(), {"--frames", client->framesDir, "--frames-every", std::to_string(options.framesEvery)});
    }
    if (options.demo) {
        argv.push_back("--demo");
    } else {
        // An explicit room token wins, which lets a test present a bad one. Otherwise a running
        // relay gets a token made for this room and id, and without a relay a fixed placeholder is
        // passed.
        std::vector<std::string> join = {options.loginUser.empty() ? "--join" : "--login", "--user",
                                         std::to_string(options.id), "--nick", options.nick,
                                         "--tel", "1380000" + std::to_string(options.id), "--token",
                                         options.token.empty() ? std::string("t") : options.token,
                                         "--room", options.room, "--room-token",
                                         !options.roomToken.empty() ? options.roomToken
                                         : m_relayPort > 0          ? RelayToken(options.room, options.id)
                                                                    : std::string("rt")};
        argv.insert(argv.end(), join.begin(), join.end());
        if (options.caller) argv.push_back("--caller");
    }
    if (!client->process.Start(argv, base + "/output.log")) {
        throw std::runtime_error("kavrin: " + client->process.error());
    }
    // The list holds pointers, so its growth moves the pointers and not the clients; references
    // from earlier joins remain good.
    m_clients.push_back(std::move(client));
    return *m_clients.back();
}

// Replaces the handset file for clients joined from now on; those already running were started
// with the earlier path. A missing world falls back to the sample shop, and a null trajectory adds
// none.
std::string MeetingRig::UseHandset(nlohmann::json handset, const nlohmann::json& trajectory) {
    static int made = 0;
    const std::string base = m_folder + "/handset_" + std::to_string(++made);
    if (!handset.contains("world")) handset["world"] = std::string(ORVEL_SOURCE_DIR) + "/assets/worlds/shop.json";
    if (!trajectory.is_null()) {
        std::ofstream(base + "_walk.json") << trajectory.dump();
        handset["trajectory"] = base + "_walk.json";
    }
    m_handset = base + ".json";
    std::ofstream(m_handset) << handset.dump();
    return m_handset;
}

// Tests the condition before the clock, so it is checked at least once even with a zero timeout,
// and once more after the last sleep. The steady clock keeps the deadline unaffected by changes to
// the system time.
bool MeetingRig::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + testing_support::SanitizerTime(timeout);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace e2e
