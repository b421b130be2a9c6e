// veyla: the AR localization and navigation client, headless.
//
//   veyla patch --shop-server URL [--data-dir D] [--cache-dir C] [--trace F]
//               [--max-unpacked-mib N] [--max-unpack-ratio R]
//               [--config FILE] [--verbose] [--progress | --no-progress] [--timeout S]
//   veyla localize --world W --map FILE [--server URL] ...
//
// Subcommands run one part of the client on its own; see --help of each.

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "platform/cli/terminal_log.h"

#include "veyla/app/map_command.h"
#include "veyla/app/patch_command.h"
#include "veyla/app/visit_command.h"
#include "veyla/ar/localize_check.h"

// Registers the subcommands, parses once, then hands the filled options to the one that was named.
// Its return value becomes the exit status of the process.
int main(int argc, char** argv) {
    CLI::App app{"veyla: the AR localization and navigation client, headless"};
    // Exactly one subcommand per run: none at all is a command line error, and at most one of the
    // parsed() checks below is true.
    app.require_subcommand(1);

    // The options are bound by reference and written during parsing, so these structs have to live
    // in main until the chosen command has run.
    veyla::PatchCommandOptions patch;
    // Two flags that together set the one field patch.progressBar after parsing.
    bool progress = false, noProgress = false;
    CLI::App* patchCommand = app.add_subcommand(
        "patch",
        "bring the content packages up to date from the shop server");
    patchCommand->footer(platform::cli::ExitCodesFooter(
        {{0, "up to date"},
         {1, "a download failed four times"},
         {2, "bad command line; or the shop server refused (HTTP 403), has no such API (HTTP 404),\n"
             "      answered resultCode 400, 500 or another, or sent an unreadable answer"},
         {3, "the run could not start (settings, folders, trace file)"},
         {4, "the chain finished but packages were refused or given up (named on stderr)"},
         {5, "--timeout passed first"},
         {130, "interrupted by SIGINT (143: SIGTERM)"}}));
    patchCommand->add_option("--shop-server", patch.shopServer,
                             "base URL of the shop server's API, ending in \"api/\" (or VEYLA_SHOP_SERVER)");
    patchCommand->add_option("--config", patch.configFile, "JSON settings file (\"shopServer\")");
    patchCommand->add_option("--data-dir", patch.dataDir, "persistent data folder: installed packages");
    patchCommand->add_option("--cache-dir", patch.cacheDir, "temporary cache folder: downloads");
    patchCommand->add_option("--trace", patch.traceFile, "write JSON lines of what happened");
    // default_str changes just the help text. The value used without the option is the one already
    // in PatchCommandOptions, which is why the text is made from that field.
    patchCommand->add_option("--max-unpacked-mib", patch.maxUnpackedMiB, "largest unpacked size of one package, MiB")
        ->default_str(std::to_string(patch.maxUnpackedMiB))
        ->check(CLI::PositiveNumber);
    // std::to_string writes a floating-point number with six decimals; the cast to int keeps them
    // out of the help text.
    patchCommand->add_option("--max-unpack-ratio", patch.maxUnpackRatio,
                             "most bytes a package may unpack to per byte of its zip")
        ->default_str(std::to_string(static_cast<int>(patch.maxUnpackRatio)))
        ->check(CLI::PositiveNumber);
    patchCommand->add_flag("--verbose", patch.verbose, "with the progress bar, print every log line above it");
    patchCommand->add_flag("--progress", progress, "draw the progress bar even when stderr is not a terminal");
    patchCommand->add_flag("--no-progress", noProgress, "no progress bar; every log line goes to stderr");
    // The 120 here is help text too: changing it doesn't change the timeout, which comes from the
    // initial value of patch.timeoutSeconds.
    patchCommand->add_option("--timeout", patch.timeoutSeconds, "seconds the whole run may take")
        ->default_str("120")
        ->check(CLI::PositiveNumber);
    veyla::ar::LocalizeCheckOptions localize;
    // The Add functions return their subcommand so that main can ask below whether it was the one
    // given.
    CLI::App* localizeCommand = veyla::ar::AddLocalizeCheckCommand(app, localize);
    veyla::VisitCommandOptions visit;
    CLI::App* visitCommand = veyla::AddVisitCommand(app, visit);
    veyla::MapCommandOptions map;
    CLI::App* mapCommand = veyla::AddMapCommand(app, map);
    app.footer(platform::cli::ExitCodesFooter({{0, "done"}, {2, "bad command line"}}) +
               "\n  (each subcommand's --help lists its own codes)");
    // Has to come after all the subcommands are registered, as the parser knows just those added
    // before it.
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    if (localizeCommand->parsed()) {
        platform::cli::UseTerminalLog();
        return veyla::ar::RunLocalizeCheck(localize);
    }
    if (visitCommand->parsed()) return veyla::RunVisitCommand(visit);
    if (mapCommand->parsed()) return veyla::RunMapCommand(map);

    if (patchCommand->parsed()) {
        // --no-progress wins when both flags are given. With neither, the bar is drawn when stderr
        // is a terminal, so output sent to a file or pipe has no bar.
        patch.progressBar = noProgress ? false : (progress || ::isatty(STDERR_FILENO) == 1);
        return veyla::RunPatchCommand(patch);
    }
    // Reached if no subcommand was parsed, which require_subcommand above already turns into a
    // parse error.
    return 3;
}
