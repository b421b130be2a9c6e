#pragma once
// MeetingRig: a real meeting on this machine for end-to-end tests — a
// mosquitto broker with a password, the meeting server, and kavrin client
// processes driven by scripts, each writing a trace the test reads.
//
// Thread rule: one test thread.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/child_process.h"
#include "testing/net/mosquitto_broker.h"

namespace platform::net {
class MqttClient;
}

namespace e2e {

struct ClientOptions {
    uint32_t id = 0;
    std::string nick;
    bool caller = false;
    std::string room = "R100";
    // Extra JSON lines for --script (the join itself is made by --join).
    std::vector<std::string> script;
    bool demo = false;
    // The RTC token; empty: the relay's token for this member, when a relay
    // runs.
    std::string roomToken;
    // Save every Nth received (and, sharing, pushed) video frame as PNG in
    // the client's folder "frames" (Client::framesDir).
    int framesEvery = 0;
    // The backend token (--token); empty: a placeholder.
    std::string token;
    // Join through the development launcher instead (--login): it logs in to
    // the backend with this user name and password and joins as the user the
    // backend returns (the id above must still be a number).
    std::string loginUser;
    std::string loginPassword;
};

// A user of the meeting server's backend.
struct BackendAccount {
    std::string username;
    std::string password;
    uint32_t id = 0;
    std::string nickName;
};

class Client {
public:
    testing_support::ChildProcess process;
    std::string traceFile;
    std::string name;
    std::string framesDir;  // empty unless frames are saved

    // Every trace line so far.
    std::vector<nlohmann::json> Trace() const;
    // The trace lines of one kind.
    std::vector<nlohmann::json> Events(const std::string& kind) const;
    std::optional<nlohmann::json> LastState() const;
    bool HasLog(const std::string& text) const;
    bool HasLogContaining(const std::string& part) const;
    bool HasHostToast(const std::string& text) const;
    bool HasNotice(const std::string& kind, const std::string& text) const;
    std::string Dump() const;
};

class MeetingRig {
public:
    MeetingRig();
    ~MeetingRig();

    // Starts the broker and the meeting server (with extra flags). The server
    // keeps its rooms in stateFile().
    void Start(const std::vector<std::string>& serverFlags = {});
    // Kills the meeting server at once (SIGKILL: nothing is flushed or
    // announced) and starts it again with the same flags; its output goes on
    // in a new log (server().Output() shows the new run).
    void KillAndRestartServer();
    const std::string& stateFile() const { return m_stateFile; }
    // Publishes `text` on a room's RPC request topic, as a member would (the
    // meeting server answers the whole room). False when it could not.
    bool Request(const std::string& room, const std::string& text);
    // Starts the RTC relay; clients joined afterwards use it.
    void StartRelay();
    // The relay's token for a member of a room.
    std::string RelayToken(const std::string& room, uint32_t uid) const;
    Client& Join(const ClientOptions& options);
    // The simulated phone of the clients joined from now on: a handset file
    // (its "world" as given, or the sample shop when absent) and, when not
    // null, the trajectory it walks (written beside it). Returns the path of
    // the handset file.
    std::string UseHandset(nlohmann::json handset, const nlohmann::json& trajectory = nullptr);

    // Before Start: the meeting server also serves the backend API for these
    // users, with the rig's client credentials; clients are given its address
    // and the credentials.
    void UseBackend(std::vector<BackendAccount> users);
    static constexpr const char* kClientId = "kavrin-e2e";
    static constexpr const char* kClientSecret = "client-secret-for-tests";
    int apiPort() const { return m_apiPort; }
    // The folder where the backend stores the rooms' files.
    std::string storageFolder() const { return m_folder + "/api-storage"; }
    // Publishes one message on the broker as a client of its own (a member
    // that is no kavrin process); false when that failed.
    bool Publish(const std::string& topic, const std::string& text) const;

    // Logs in over HTTP; empty when refused.
    std::string BackendLogin(const std::string& username, const std::string& password) const;

    // Before Start: the meeting server also serves the whiteboard rooms, and
    // clients are given their address (whiteboardAddress), so that each
    // loads the whiteboard page in its own headless browser.
    void UseWhiteboard() { m_whiteboard = true; }
    int whiteboardPort() const { return m_whiteboardPort; }

    fixtures::MosquittoBroker& broker() { return *m_broker; }
    testing_support::ChildProcess& server() { return m_server; }
    const std::string& folder() const { return m_folder; }

    // Polls `pred` every 50 ms until it holds or `timeout` passes: waits for
    // an observable event with a deadline.
    static bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

private:
    std::string m_folder;
    std::unique_ptr<fixtures::MosquittoBroker> m_broker;
    testing_support::ChildProcess m_server;
    std::vector<std::string> m_serverArgv;
    std::string m_stateFile;
    int m_serverRuns = 0;
    testing_support::ChildProcess m_relay;
    int m_relayPort = 0;
    std::string m_secretFile;
    std::string m_handset;
    std::string m_config;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::unique_ptr<platform::net::MqttClient> m_requester;  // connected on first use
    std::vector<BackendAccount> m_backendUsers;
    bool m_backend = false;
    int m_apiPort = 0;
    bool m_whiteboard = false;
    int m_whiteboardPort = 0;
};

// Where the programs of this build are.
std::string BuildPath(const std::string& relative);

}  // namespace e2e
