#pragma once
// The conventions every command-line tool of this tree follows, in one place.
//
//   - Parsing: ParseCommandLine (or ORVEL_PARSE_COMMAND_LINE in main) prints
//     --help to stdout and returns 0; a parse error prints "TOOL: what is
//     wrong", the usage line and "Run with --help for more information." to
//     stderr and returns kExitUsage (2).
//   - Exit codes: 0 success, 1 the work failed, 2 the command line or the
//     settings are wrong (or the tool cannot start); tools add their own codes
//     above 2 and list them all with ExitCodesFooter in --help.
//   - Ports: PortNumber refuses values outside 0..65535 (0 picks a free port
//     where a tool listens) rather than letting them wrap.
//   - Terminal text: StripColorTags removes the rich-text colour tags
//     ("<color=red>", "</color>") of the apps' log texts before they reach a
//     terminal; traces keep the texts as they are.
//   - Same flag for the same thing: --out for the one output file or folder,
//     --trace for JSON lines of what happened, --timeout in seconds, --port /
//     --host where a tool listens, secrets from a file (--password-file,
//     --token-secret-file, ...) or the environment, never as a flag value.
//
// Header only: servers, apps and tools include it without linking anything
// but CLI11 (header only itself).
//
// Thread rule: pure functions; no shared state.

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <CLI/CLI.hpp>

namespace platform::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The usage line of `app` (of the subcommand that was being parsed when
// there is one), e.g. "veyla patch [OPTIONS]".
inline std::string UsageLine(CLI::App& app) {
    CLI::App* shown = &app;
    for (;;) {
        CLI::App* next = nullptr;
        for (CLI::App* sub : shown->get_subcommands()) {
            if (sub->parsed()) next = sub;
        }
        if (!next) break;
        shown = next;
    }
    std::string path = shown->get_name();
    for (const CLI::App* p = shown->get_parent(); p; p = p->get_parent()) path = p->get_name() + " " + path;
    if (size_t slash = path.rfind('/', path.find(' ')); slash != std::string::npos) path.erase(0, slash + 1);
    std::string usage = CLI::Formatter().make_usage(shown, path);
    while (!usage.empty() && (usage.back() == '\n' || usage.back() == ' ')) usage.pop_back();
    while (!usage.empty() && usage.front() == '\n') usage.erase(usage.begin());
    return usage;
}

// Parses `argv`: -1 when the run goes on, otherwise the code main returns
// (0 after --help, kExitUsage after a parse error).
inline int ParseCommandLine(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
        return -1;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string name = app.get_name();
        if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
        std::fprintf(stderr, "%s: %s\n%s\nRun with --help for more information.\n", name.c_str(), e.what(),
                     UsageLine(app).c_str());
        return kExitUsage;
    }
}

// For main: returns from it on --help (0) and on a parse error (2).
#define ORVEL_PARSE_COMMAND_LINE(app, argc, argv)                                  \
    do {                                                                           \
        if (int orvel_parse_code = ::platform::cli::ParseCommandLine(app, argc, argv); \
            orvel_parse_code >= 0)                                                 \
            return orvel_parse_code;                                               \
    } while (false)

// "Exit codes:" followed by one line per code, for a footer of --help.
inline std::string ExitCodesFooter(std::initializer_list<std::pair<int, std::string_view>> codes) {
    std::string text = "Exit codes:";
    for (const auto& [code, meaning] : codes) {
        std::string number = std::to_string(code);
        text += "\n  " + number + std::string(number.size() < 4 ? 4 - number.size() : 1, ' ') + std::string(meaning);
    }
    return text;
}

// A TCP port: 0 to 65535.
inline CLI::Validator PortNumber() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            long long number = 0;
            size_t used = 0;
            try {
                number = std::stoll(value, &used);
            } catch (const std::exception&) {
                return "the port must be a number from 0 to 65535: " + value;
            }
            if (used != value.size() || number < 0 || number > 65535) {
                return "the port must be a number from 0 to 65535: " + value;
            }
            return {};
        },
        "PORT 0..65535");
}

// `text` without "<color=...>" and "</color>" tags; every other character,
// also a "<" that opens no such tag, is kept.
inline std::string StripColorTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            std::string_view rest = text.substr(i);
            if (rest.substr(0, 8) == "</color>") {
                i += 8;
                continue;
            }
            if (rest.substr(0, 7) == "<color=") {
                size_t close = rest.find('>');
                size_t nextOpen = rest.find('<', 1);
                if (close != std::string_view::npos && close > 7 && (nextOpen == std::string_view::npos || close < nextOpen)) {
                    i += close + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// Prints "TOOL: message" to stderr and gives `code` back (for `return Fail(...)`).
inline int Fail(std::string_view tool, std::string_view message, int code = kExitUsage) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(tool.size()), tool.data(), static_cast<int>(message.size()),
                 message.data());
    return code;
}

}  // namespace platform::cli
