#pragma once
// `veyla patch`: runs the content patch chain headless, as the loading panel
// does before the main page opens, and ends with it.
//
// The shop server's base URL comes from --shop-server, else the
// environment variable VEYLA_SHOP_SERVER, else "shopServer" in the --config
// file. Packages are downloaded to the cache folder and installed in the
// data folder (defaults: the app's usual folders). On a terminal the
// loading panel's progress ("资源下载中...37.5%") is drawn as a bar, with
// warnings and errors above it; elsewhere every log line goes to stderr.
// Downloads show their bytes and rate beside the bar. --trace writes JSON
// lines of the log and of "patch.progress" and "patch.result" events.
//
// A request the shop server does not answer is said at once, with what is
// wrong: "connection refused" by the address of the URL (is the server
// running there?), or an HTTP status; an HTTP 404 means the URL is not the
// API's base (it must end in "api/", as the shop server prints it) and ends
// the run at once. Other failures are asked again as the chain does, until
// --timeout (seconds for the whole run, default 120) ends it.
//
// Each package that was not installed (a record the client refuses, a
// download beyond its record's size, a zip it will not unpack — unsafe
// names, links, a bomb — or a download given up) is named on stderr with
// the reason: "veyla patch: not installed chair.zip: ...".
//
// Exit status: 0 once "LoadAssetComplete" was dispatched with every package
// installed; 4 when the chain finished but packages were refused or given
// up; 1 when the download step gave up; 2 when the chain stopped on a
// refusal (HTTP 403), resultCode 400 or 500, another resultCode or an answer
// it cannot read; 3 when the run cannot start (settings, folders, trace
// file); 5 when --timeout passed first; 130 or 143 when interrupted by
// SIGINT or SIGTERM.
//
// Thread rule: call from the process's main thread; it runs the engine
// until the chain ends.

#include <string>

namespace veyla {

struct PatchCommandOptions {
    std::string shopServer;
    std::string configFile;
    std::string dataDir;
    std::string cacheDir;
    std::string traceFile;
    bool verbose = false;
    // Draw the progress bar; by default when stderr is a terminal.
    bool progressBar = false;
    // Limits on what one package may unpack to.
    int maxUnpackedMiB = 2048;
    double maxUnpackRatio = 100;
    // Seconds the whole run may take.
    double timeoutSeconds = 120;
};

int RunPatchCommand(PatchCommandOptions options);

// What a user is told when a request to the shop server failed with
// `status` (0: no answer; `reason` then says why, e.g. "connection
// refused"). `shopServer` is the URL the user gave, `url` the one asked.
std::string DescribeRequestFailure(const std::string& shopServer, const std::string& url, int status,
                                   const std::string& reason);

}  // namespace veyla
