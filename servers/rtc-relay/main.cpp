// rtc-relay: the reference RTC relay. Members of a channel connect with a
// token issued for their channel and uid (rtc-token), and the relay forwards
// their video pictures, audio and video state and comings and goings. Runs
// until SIGTERM or SIGINT and then exits 0.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "servers/rtc-relay/relay_server.h"
#include "servers/rtc-relay/secret_file.h"

namespace {

int Fatal(const std::string& message) {
    std::fprintf(stderr, "rtc-relay: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reference RTC relay: forwards video and member state between the members of a channel."};
    servers::rtc_relay::RelaySettings settings;
    settings.appId = "7f1c9e42b0a86d35e4c2a91f06b8d7e3";
    std::string secretFile;
    app.add_option("--host", settings.host, "address to listen on")->capture_default_str();
    app.add_option("--port", settings.port, "TCP port (0 picks a free one and prints it)")
        ->capture_default_str()
        ->check(platform::cli::PortNumber());
    app.add_option("--app-id", settings.appId, "application id the members must give")->capture_default_str();
    app.add_option("--token-secret-file", secretFile, "file holding the secret that tokens are made with")
        ->required()
        ->check(CLI::ExistingFile);
    app.footer(platform::cli::ExitCodesFooter(
        {{0, "stopped by SIGTERM or SIGINT"}, {2, "bad command line or secret file; cannot listen"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    if (settings.appId.empty()) return Fatal("the application id must not be empty");
    auto secret = servers::rtc_relay::ReadSecretFile(secretFile);
    if (!secret) return Fatal(secret.error());
    settings.secret = std::move(*secret);

    // Blocked before any thread starts, so that every thread inherits the
    // mask and the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    servers::rtc_relay::RelayServer server(settings);
    if (auto started = server.Start(); !started) return Fatal(started.error());
    std::printf("rtc-relay: listening on %s:%d\n", settings.host.c_str(), server.port());
    std::fflush(stdout);
    std::fprintf(stderr, "rtc-relay: app id %s\n", settings.appId.c_str());

    int received = 0;
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "rtc-relay: stopping on %s\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    server.Stop();
    std::fprintf(stderr, "rtc-relay: stopped\n");
    return 0;
}
