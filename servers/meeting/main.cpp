// meeting-server: the reference meeting server of the collaboration client.
// Connects to an MQTT broker, answers every room's RPC requests and removes
// members whose alive messages stop. Runs until SIGTERM or SIGINT and then
// exits 0; settings come from flags, optionally over a JSON file.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "servers/meeting/backend.h"
#include "servers/meeting/whiteboard_rooms.h"
#include "servers/meeting/meeting_server.h"
#include "servers/meeting/server_options.h"

namespace {

using servers::meeting::ServerOptions;

// Gives back the exit code besides printing, so that main can end with "return Fatal(...)".
// Leaving by return runs the destructors, and that of an already started MeetingServer stops it.
// Code 2 is the one the help footer lists for bad settings.
int Fatal(const std::string& message) {
    std::fprintf(stderr, "meeting-server: %s\n", message.c_str());
    return 2;
}

}  // namespace

// Merges the settings, starts the MQTT side and after it the optional HTTP sides, then only waits
// for a stop signal. Locals are destroyed in reverse order, so the backend and the whiteboard go
// before the server they were given, on an early return too.
int main(int argc, char** argv) {
    CLI::App app{"Reference meeting server: answers the rooms' RPC requests over MQTT."};
    ServerOptions defaults;
    // Parsed values land here, apart from the defaults, so that the help can show the defaults and
    // the merge further down takes over just the flags that were given.
    ServerOptions flags;
    std::string configFile;
    app.add_option("--config", configFile, "JSON file with the settings below (flags override it)")
        ->check(CLI::ExistingFile);
    CLI::Option* broker = app.add_option("--broker", flags.broker, "broker address HOST:PORT")
                              ->default_str(defaults.broker);
    CLI::Option* user = app.add_option("--user", flags.user, "broker user name");
    CLI::Option* passwordFile =
        app.add_option("--password-file", flags.passwordFile, "file holding the broker password");
    CLI::Option* appId =
        app.add_option("--app-id", flags.appId, "application id in the topic names")->default_str(defaults.appId);
    CLI::Option* memberLimit = app.add_option("--member-limit", flags.memberLimit, "members per room")
                                   ->default_str(std::to_string(defaults.memberLimit));
    CLI::Option* aliveTimeout =
        app.add_option("--alive-timeout", flags.aliveTimeoutSeconds,
                       "seconds without alive messages after which a member is removed")
            ->default_str("45");
    CLI::Option* state =
        app.add_option("--state", flags.stateFile,
                       "file that keeps the rooms across restarts, rewritten after every change "
                       "(\"\": keep none)")
            ->default_str(defaults.stateFile);
    // The collaboration backend beside the MQTT side, when accounts are given.
    int apiPort = 6009;
    std::string apiAccounts, apiStorage;
    app.add_option("--api-port", apiPort, "port of the backend HTTP API (0 picks a free one)")
        ->default_str("6009")
        ->check(platform::cli::PortNumber());
    app.add_option("--api-accounts", apiAccounts,
                   "JSON file with the backend's client credentials and users (starts the backend)")
        ->check(CLI::ExistingFile);
    app.add_option("--api-storage", apiStorage, "folder of the rooms' uploaded files (with --api-accounts)");
    // The whiteboard pages' sync server, when a port is given.
    int whiteboardPort = -1;
    // Without the option the port stays -1; 0 cannot stand for "off", because it asks for a free
    // port.
    app.add_option("--whiteboard-port", whiteboardPort,
                   "port of the whiteboard rooms (strokes and their event streams; 0 picks a free one)")
        ->check(platform::cli::PortNumber());
    app.footer(platform::cli::ExitCodesFooter(
        {{0, "stopped by SIGTERM or SIGINT"},
         {2, "bad command line or settings (config file, broker address, password file, accounts); "
             "the backend cannot listen"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);
    if (!apiAccounts.empty() && apiStorage.empty()) return Fatal("--api-accounts needs --api-storage");

    // Three layers, the later one winning: defaults, config file, flags.
    ServerOptions options = defaults;
    if (!configFile.empty()) {
        platform::files::Status loaded = servers::meeting::ApplyConfigFile(configFile, options);
        if (!loaded) return Fatal(loaded.error());
    }
    // count() tells a given flag from an absent one, which comparing values could not: with
    // member-limit 8 in the file, --member-limit 5 gives 5 even if 5 is the default, and no flag
    // leaves 8. Likewise --state "" switches off a state file that the config file names.
    if (broker->count() > 0) options.broker = flags.broker;
    if (user->count() > 0) options.user = flags.user;
    if (passwordFile->count() > 0) options.passwordFile = flags.passwordFile;
    if (appId->count() > 0) options.appId = flags.appId;
    if (memberLimit->count() > 0) options.memberLimit = flags.memberLimit;
    if (aliveTimeout->count() > 0) options.aliveTimeoutSeconds = flags.aliveTimeoutSeconds;
    if (state->count() > 0) options.stateFile = flags.stateFile;

    // Converted after the merge, so that one check covers values from both sources, and before
    // anything has started.
    platform::files::Result<servers::meeting::ServerSettings> settings = servers::meeting::ToSettings(options);
    if (!settings) return Fatal(settings.error());

    // Blocked before any thread starts, so that every thread inherits the
    // mask and the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection that the other end has closed then fails with EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);

    servers::meeting::MeetingServer server(*settings);
    std::fprintf(stderr,
                 "meeting-server: started; broker %s:%d, app id %s, member limit %d, alive time-out %g s, "
                 "state file %s\n",
                 settings->brokerHost.c_str(), settings->brokerPort, settings->appId.c_str(),
                 settings->memberLimit, options.aliveTimeoutSeconds,
                 settings->stateFile.empty() ? "(none)" : settings->stateFile.c_str());
    // Comes before the HTTP sides: Start restores the rooms before it returns, so the first HTTP
    // call already finds them.
    server.Start();
    std::unique_ptr<servers::meeting::Backend> backend;
    if (!apiAccounts.empty()) {
        auto accounts = servers::meeting::LoadBackendAccounts(apiAccounts);
        if (!accounts) return Fatal(accounts.error());
        // Reading goes straight to the room state, but adding a file goes through the server,
        // which also saves the change and pushes the new status to the room.
        servers::meeting::BackendRooms rooms{
            [&server](const std::string& room) { return server.Rooms().Status(room); },
            [&server](const std::string& room, const servers::meeting::ShareResource& resource) {
                return server.AddResource(room, resource);
            }};
        backend = std::make_unique<servers::meeting::Backend>(
            servers::meeting::BackendSettings{.port = apiPort, .accounts = std::move(*accounts), .storage = apiStorage},
            std::move(rooms), [](const std::string& line) { std::fprintf(stderr, "meeting-server: %s\n", line.c_str()); });
        if (auto started = backend->Start(); !started) return Fatal(started.error());
        // Asks the backend for the port, since with --api-port 0 apiPort does not hold the one in
        // use.
        std::fprintf(stderr, "meeting-server: backend listening on 127.0.0.1:%d\n", backend->port());
    }

    std::unique_ptr<servers::meeting::WhiteboardRooms> whiteboard;
    if (whiteboardPort >= 0) {
        whiteboard = servers::meeting::StartWhiteboardRooms(server, whiteboardPort);
        if (!whiteboard) return Fatal("cannot listen for the whiteboard on 127.0.0.1:" + std::to_string(whiteboardPort));
    }

    int received = 0;
    // A stop signal that came during the start is still pending, because it was blocked, and ends
    // this wait at once.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "meeting-server: stopping on %s\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    // The HTTP sides stop first, while the server that the backend's callbacks use is still
    // running.
    if (backend) backend->Stop();
    if (whiteboard) whiteboard->Stop();
    server.Stop();
    std::fprintf(stderr, "meeting-server: stopped\n");
    return 0;
}
