// localization-service: the reference localization service.
//
//   localization-service --workspace DIR [--port P] [--host H] [--banks N] [--max-images N]
//
// Builds point-cloud maps from captured images, keeps them in the workspace
// folder and localizes images against them (servers/localization/
// localization_service.h). With --port 0 (the default) a free port is
// chosen. Once listening it prints one line to stdout,
// "listening on http://H:P", which scripts and tests read for the address;
// every request is logged to stderr. Runs until SIGTERM or SIGINT, then
// exits 0; 2 when it cannot start.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "servers/localization/localization_service.h"

namespace {

int Fatal(const std::string& message) {
    std::fprintf(stderr, "localization-service: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reference localization service: map construction from posed images, and localization."};
    servers::localization::ServiceOptions options;
    std::string workspace;
    app.add_option("--workspace", workspace, "folder for captures and maps (made when missing)")->required();
    app.add_option("--port", options.port, "port to listen on (0: a free one)")
        ->default_str("0")
        ->check(platform::cli::PortNumber());
    app.add_option("--host", options.host, "address to listen on")->default_str(options.host);
    app.add_option("--banks", options.bankMax, "number of capture banks")
        ->default_str(std::to_string(options.bankMax))
        ->check(CLI::Range(1, 1000));
    app.add_option("--max-images", options.imageMax, "images a bank may hold")
        ->default_str(std::to_string(options.imageMax))
        ->check(CLI::Range(1, 1000000));
    app.footer(platform::cli::ExitCodesFooter({{0, "stopped by SIGTERM or SIGINT"},
                                               {2, "bad command line; cannot open the workspace or listen"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);
    options.workspace = workspace;

    // Blocked before any thread starts, so that every thread inherits the
    // mask and the signals reach only the sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    servers::localization::LocalizationService service(options);
    if (auto started = service.Start(); !started) return Fatal(started.error());
    std::printf("listening on %s\n", service.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "localization-service: stopping on %s\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    service.Stop();
    return 0;
}
