// shop-server: the reference shop server of the AR client.
//
//   shop-server --content DIR [--port P] [--host H] [--public-base URL]
//               [--max-body-bytes N] [--threads N] [--read-timeout-ms MS]
//               [--write-timeout-ms MS] [--faults FILE] [--admin]
//
// Serves the shop API and the package and map downloads of a content folder
// (servers/shop/shop_content.h). With --port 0 (the default) a free port is
// chosen. Once listening it prints one line to stdout,
// "listening on http://H:P/api/", which scripts and tests read for the
// port; every request is logged to stderr. Download URLs in answers start
// with --public-base (default "http://H:P/", from the listening address). --faults applies a JSON file of
// fault switches at start (servers/shop/shop_faults.h); --admin also serves
// POST /admin/faults and GET /admin/requests. Runs until SIGTERM or SIGINT,
// then exits 0; 2 when it cannot start.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "platform/cli/command_line.h"
#include "servers/shop/shop_server.h"

namespace {

int Fatal(const std::string& message) {
    std::fprintf(stderr, "shop-server: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reference shop server: shop list, scenes, content package records and downloads."};
    servers::shop::ShopServerOptions options;
    std::string content, faultsFile;
    app.add_option("--content", content, "content folder (shops.json, scenes/, packages/, maps/)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--port", options.port, "port to listen on (0: a free one)")
        ->default_str("0")
        ->check(platform::cli::PortNumber());
    app.add_option("--host", options.host, "address to listen on")->default_str(options.host);
    app.add_option("--public-base", options.publicBase,
                   "address clients reach the server at, e.g. https://shop.example.com/ (default: http://HOST:PORT/)");
    app.add_option("--max-body-bytes", options.maxBodyBytes, "largest request body accepted (larger: 413)")
        ->default_str(std::to_string(options.maxBodyBytes));
    app.add_option("--threads", options.threads, "worker threads serving requests")
        ->default_str(std::to_string(options.threads))
        ->check(CLI::Range(1, 4096));
    int readTimeoutMs = static_cast<int>(options.readTimeout.count());
    int writeTimeoutMs = static_cast<int>(options.writeTimeout.count());
    app.add_option("--read-timeout-ms", readTimeoutMs, "drop a client that sends nothing for this long")
        ->default_str(std::to_string(readTimeoutMs))
        ->check(CLI::PositiveNumber);
    app.add_option("--write-timeout-ms", writeTimeoutMs, "drop a client that reads nothing for this long")
        ->default_str(std::to_string(writeTimeoutMs))
        ->check(CLI::PositiveNumber);
    app.add_option("--faults", faultsFile, "JSON file of fault switches applied at start")->check(CLI::ExistingFile);
    app.add_flag("--admin", options.admin, "serve /admin/faults and /admin/requests (tests)");
    app.footer(platform::cli::ExitCodesFooter({{0, "stopped by SIGTERM or SIGINT"},
                                               {2, "bad command line, content or faults file; cannot listen"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);
    options.content = content;
    options.readTimeout = std::chrono::milliseconds(readTimeoutMs);
    options.writeTimeout = std::chrono::milliseconds(writeTimeoutMs);
    if (!options.publicBase.empty() && options.publicBase.rfind("http://", 0) != 0 &&
        options.publicBase.rfind("https://", 0) != 0) {
        return Fatal("--public-base must be an http:// or https:// URL");
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    servers::shop::ShopServer server(options);
    if (!faultsFile.empty()) {
        std::ifstream in(faultsFile);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return Fatal(faultsFile + ": not JSON");
        if (auto applied = server.faults().Apply(j); !applied) return Fatal(faultsFile + ": " + applied.error());
    }
    if (auto started = server.Start(); !started) return Fatal(started.error());
    std::printf("listening on %s\n", server.BaseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "shop-server: stopping on %s\n", received == SIGTERM ? "SIGTERM" : "SIGINT");
    server.Stop();
    return 0;
}
