/*
 * Checks what users of the command-line tools get to see: log text without colour tags, messages
 * and exit codes after parsing, and the list of exit codes in the help. Most checks run over
 * tables of cases and print the input or the error text on failure. Parse calls the real parser
 * with both output streams captured, so that the returned code and the text on stderr can be
 * checked together.
 */
#include "platform/cli/command_line.h"

#include <gtest/gtest.h>

#include "platform/cli/terminal_log.h"

namespace {

using platform::cli::StripColorTags;

TEST(StripColorTags, RemovesOnlyColourTags) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In "<color=>x" the ">" comes directly after the "=", so there is no colour and the text
    // stays. In the nested case a second "<" comes before the first ">", so the outer opening is
    // copied as text; the scan then reaches the inner, complete tag and drops it, leaving
    // "<color=x".
    const Case cases[] = {
        {"<color=red>LoadNetWorkProcedure</color>: 下载开始, time(60)", "LoadNetWorkProcedure: 下载开始, time(60)"},
        {"<color=#FF8800>a</color>b<color=blue>c</color>", "abc"},
        {"<color=purple>SaveZip(),</color> ZipFile() =/tmp/a.zip", "SaveZip(), ZipFile() =/tmp/a.zip"},
        // Nothing else that looks like markup goes.
        {"a < b and c > d", "a < b and c > d"},
        {"<b>bold</b> <size=3>x</size>", "<b>bold</b> <size=3>x</size>"},
        // A tag that is not closed, or empty, stays as text.
        {"<color=red no end", "<color=red no end"},
        {"<color=>x", "<color=>x"},
        {"<color=<color=red>x</color>", "<color=x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StripColorTags(c.in), c.out) << c.in;
}

TEST(TerminalLogSink, WritesLinesWithoutColourTags) {
    // The two types differ in their prefix: a plain log line has none, an error starts with
    // "[error] ".
    engine::LogEntry log{engine::LogType::Log, "<color=green>WriteZipThread  finally!!!</color>"};
    engine::LogEntry error{engine::LogType::Error, "<color=red>vk:request is Error!!</color>(chair) = 404"};
    EXPECT_EQ(platform::cli::TerminalLogSink::Line(log), "WriteZipThread  finally!!!\n");
    EXPECT_EQ(platform::cli::TerminalLogSink::Line(error), "[error] vk:request is Error!!(chair) = 404\n");
}

// Runs the parser on `args` with stderr captured; returns (code, stderr).
std::pair<int, std::string> Parse(CLI::App& app, std::vector<const char*> args) {
    // Stands in for argv[0]. The folder part is there to show that messages shorten the name to
    // "tool".
    args.insert(args.begin(), "/some/where/tool");
    testing::internal::CaptureStderr();
    // Stdout is captured only to keep the help text out of the test's output, and is then thrown
    // away.
    testing::internal::CaptureStdout();
    int code = platform::cli::ParseCommandLine(app, static_cast<int>(args.size()), args.data());
    testing::internal::GetCapturedStdout();
    return {code, testing::internal::GetCapturedStderr()};
}

TEST(ParseCommandLine, ParseErrorsExitTwoWithTheUsageLineAndHelpExitsZero) {
    struct Case {
        std::vector<const char*> args;
        int code;
        std::string message;  // in stderr
    };
    // 65536 is the first number above the range. For "80x" the conversion stops after two of three
    // characters, and that difference makes it an error. "serve --root" lacks its value, and its
    // usage line must name the subcommand being parsed.
    const Case cases[] = {
        {{"--port", "8080"}, -1, ""},
        {{"--port", "65536"}, 2, "the port must be a number from 0 to 65535: 65536"},
        {{"--port", "-1"}, 2, "the port must be a number from 0 to 65535"},
        {{"--port", "80x"}, 2, "the port must be a number from 0 to 65535: 80x"},
        {{"--bogus"}, 2, "not expected: --bogus"},
        {{"serve", "--root"}, 2, "Usage: tool serve [OPTIONS]"},
        {{"--help"}, 0, ""},
    };
    // Each case builds its own parser, so nothing parsed in one case carries over to the next.
    // port and root must live until Parse returns, because the options write into them.
    for (const Case& c : cases) {
        CLI::App app{"a tool"};
        int port = 0;
        app.add_option("--port", port)->check(platform::cli::PortNumber());
        std::string root;
        app.add_subcommand("serve")->add_option("--root", root);
        auto [code, err] = Parse(app, c.args);
        EXPECT_EQ(code, c.code) << c.args.front();
        if (c.code == 2) {
            EXPECT_NE(err.find("tool: "), std::string::npos) << err;
            EXPECT_NE(err.find("Usage: tool"), std::string::npos) << err;
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            // Help goes to stdout, so stderr stays empty for code 0 as well as for −1, where the
            // run goes on.
            EXPECT_EQ(err, "");
        }
    }
}

TEST(ExitCodesFooter, ListsEachCodeOnItsOwnLine) {
    // Numbers are padded to four characters, so "0" gets three spaces and "130" one, and the
    // meanings line up.
    EXPECT_EQ(platform::cli::ExitCodesFooter({{0, "done"}, {2, "bad command line"}, {130, "interrupted"}}),
              "Exit codes:\n  0   done\n  2   bad command line\n  130 interrupted");
}

}  // namespace
