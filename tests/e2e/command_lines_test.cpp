// Every program of the tree run with wrong arguments, as a newcomer would
// type them: each ends at once with its documented exit code and says what
// is wrong.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "testing/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Each table row becomes one child process, judged by its exit code and by the text it printed.
// The first test pairs command lines with a code and the fragments their output must hold; the
// second asks for help and checks the exit code section. Both take program paths from Program and
// put the process id into their temporary names, so that runs side by side do not share files.
// Within a row the order is start, wait, then read the output.
std::string Program(const std::string& relative) {
    // The climb of two levels assumes that the test binary sits two directories below the root of
    // the build tree. From /b/tests/e2e, "kavrin/app/kavrin" becomes /b/kavrin/app/kavrin. The
    // shortening works on the text alone and follows no symbolic links.
    return (fs::path(testing_support::ExecutableDir()) / ".." / ".." / relative).lexically_normal().string();
}

TEST(CommandLines, WrongArgumentsEndAtOnceWithTheDocumentedCodeAndSayWhatIsWrong) {
    const fs::path dir = fs::temp_directory_path() / ("command_lines_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string secret = (dir / "secret").string();
    // The unnamed stream dies at the end of the statement, which closes the file before a child
    // can read it. The other files below rely on the same.
    std::ofstream(secret) << "a-secret-for-the-test\n";
    // Replacing, not adding, drops the group and other bits that the umask may have left.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    const std::string quit = (dir / "quit.jsonl").string();
    // Ends the one row that is expected to start up normally; without it that client would have
    // nothing to stop it.
    std::ofstream(quit) << R"({"at": 0, "quit": 0})" << "\n";
    const std::string junk = (dir / "junk.jsonl").string();
    std::ofstream(junk) << "not a script\n";
    const std::string idle = (dir / "idle.jsonl").string();
    // Well-formed, unlike junk, so its row is about what the script does and not about how it
    // parses.
    std::ofstream(idle) << R"({"at": 1, "back": true})" << "\n";

    const std::string kavrin = Program("kavrin/app/kavrin");
    const std::string veyla = Program("veyla/app/veyla");
    struct Case {
        std::vector<std::string> argv;
        int code;
        std::vector<std::string> says;  // each in the output
    };
    const std::string usage = "Run with --help for more information.";
    // The values sit just past a limit where there is one: 4294967296 is 2^32, one more than an
    // unsigned 32-bit number holds, and 65536 is one more than the highest port. The path below
    // secret cannot become a directory, because secret is a regular file, and the ".missing" file
    // is never created.
    const Case cases[] = {
        {{kavrin}, 2, {"kavrin: no mode: give --join"}},
        {{kavrin, "--script", junk}, 2, {"kavrin: " + junk + ": "}},
        {{kavrin, "--script", idle}, 2, {"makes no host call"}},
        {{kavrin, "--bogus"}, 2, {"kavrin: The following argument was not expected: --bogus", "Usage: kavrin", usage}},
        {{kavrin, "--join", "--room", "R1"}, 2, {"kavrin: --join needs --user ID"}},
        {{kavrin, "--join", "--user", "7"}, 2, {"kavrin: --join needs --room CODE"}},
        {{kavrin, "--join", "--user", "alice", "--room", "R1"}, 2,
         {"kavrin: --user must be an unsigned 32-bit number, not \"alice\""}},
        {{kavrin, "--join", "--user", "4294967296", "--room", "R1"}, 2, {"--user must be an unsigned 32-bit number"}},
        {{kavrin, "--login", "--user", "7", "--room", "R1"}, 2, {"kavrin: no MQTT broker: give --broker"}},
        {{kavrin, "--demo", "--relay", "127.0.0.1"}, 2, {"kavrin: --relay: "}},
        {{kavrin, "--join", "--user", "7", "--room", "R1", "--room-token-file", secret + ".missing"}, 2,
         {"kavrin: --room-token-file: cannot read "}},
        {{kavrin, "--demo", "--fps", "0"}, 2, {"--fps", "Usage: kavrin"}},
        // Joining without a relay goes on, but says so (the script ends it).
        {{kavrin, "--join", "--user", "7", "--room", "R1", "--broker", "127.0.0.1:1", "--script", quit}, 0,
         {"kavrin: warning: no RTC relay configured"}},
        {{Program("kavrin/app/kavrin-demo"), "--keep", secret + "/run"}, 2, {"kavrin-demo: cannot use "}},
        {{veyla}, 2, {"veyla: A subcommand is required", "Usage: veyla"}},
        {{veyla, "patch", "--timeout", "-1"}, 2, {"--timeout", "Usage: veyla patch"}},
        {{veyla, "localize", "--map", secret}, 2, {"--world is required", "Usage: veyla localize"}},
        {{veyla, "visit", "--data-dir", "d", "--cache-dir", "c"}, 2, {"--shop-server is required", "Usage: veyla visit"}},
        {{veyla, "map", "--world", "w", "--trajectory", "t", "--data-dir", "d"}, 2,
         {"--service is required", "Usage: veyla map"}},
        {{Program("tools/veyla-makemap/veyla-makemap"), "--width", "10"}, 2, {"Usage: veyla-makemap"}},
        {{Program("veyla/content/veyla-pack")}, 2, {"veyla-pack: descriptions is required", "Usage: veyla-pack"}},
        {{Program("servers/shop/shop-server"), "--content", dir.string(), "--port", "70000"}, 2,
         {"shop-server: --port: the port must be a number from 0 to 65535: 70000"}},
        {{Program("servers/localization/localization-service"), "--workspace", dir.string(), "--port", "65536"}, 2,
         {"localization-service: --port: the port must be a number from 0 to 65535: 65536"}},
        {{Program("servers/meeting/meeting-server"), "--api-port", "99999"}, 2,
         {"meeting-server: --api-port: the port must be a number from 0 to 65535"}},
        {{Program("servers/rtc-relay/rtc-relay"), "--port", "-5", "--token-secret-file", secret}, 2,
         {"rtc-relay: --port: the port must be a number from 0 to 65535: -5"}},
        {{Program("servers/rtc-relay/rtc-token"), "--channel", "R1"}, 2,
         {"rtc-token: --token-secret-file is required", "Usage: rtc-token"}},
    };
    for (const Case& c : cases) {
        std::string line = fs::path(c.argv[0]).filename().string();
        for (size_t i = 1; i < c.argv.size(); ++i) line += " " + c.argv[i];
        SCOPED_TRACE(line);
        testing_support::ChildProcess child;
        // The empty settings keep the rows independent of the caller's environment: a broker or
        // shop server set there could satisfy the rows that expect a complaint about its absence.
        ASSERT_TRUE(child.Start(c.argv, (dir / "out.log").string(),
                                {"KAVRIN_MQTT_IP=", "KAVRIN_RTC_RELAY=", "VEYLA_SHOP_SERVER="}))
            << child.error();
        // The limit only catches a program that hangs. An empty result means that it has not
        // ended, so the check must come before code is dereferenced.
        const auto code = child.Wait(60s);
        ASSERT_TRUE(code) << "still running";
        // A mismatch here does not stop the loop, so one run reports every wrong code and missing
        // fragment; a failed ASSERT above leaves the whole test.
        EXPECT_EQ(*code, c.code) << child.Output();
        for (const std::string& text : c.says) EXPECT_THAT(child.Output(), HasSubstr(text));
    }
    fs::remove_all(dir);
}

TEST(CommandLines, HelpListsTheExitCodes) {
    const std::vector<std::vector<std::string>> programs = {
        {Program("kavrin/app/kavrin"), "--help"},
        {Program("kavrin/app/kavrin-demo"), "--help"},
        {Program("veyla/app/veyla"), "patch", "--help"},
        {Program("veyla/app/veyla"), "localize", "--help"},
        {Program("veyla/app/veyla"), "visit", "--help"},
        {Program("veyla/app/veyla"), "map", "--help"},
        {Program("tools/veyla-makemap/veyla-makemap"), "--help"},
        {Program("veyla/content/veyla-pack"), "--help"},
        {Program("servers/shop/shop-server"), "--help"},
        {Program("servers/localization/localization-service"), "--help"},
        {Program("servers/meeting/meeting-server"), "--help"},
        {Program("servers/rtc-relay/rtc-relay"), "--help"},
        {Program("servers/rtc-relay/rtc-token"), "--help"},
    };
    const fs::path out = fs::temp_directory_path() / ("command_lines_help_" + std::to_string(::getpid()) + ".log");
    for (const auto& argv : programs) {
        // Every row needs at least two elements. For veyla the second is the subcommand, which
        // tells its four rows apart.
        SCOPED_TRACE(argv[0] + " " + argv[1]);
        testing_support::ChildProcess child;
        ASSERT_TRUE(child.Start(argv, out.string())) << child.error();
        // A program still running after the limit gives an empty result, which is not equal to 0
        // and fails here too.
        EXPECT_EQ(child.Wait(30s), 0) << child.Output();
        EXPECT_THAT(child.Output(), HasSubstr("Exit codes:\n  0   "));
        // The leading newline makes the code start its own line; other codes may stand between 0
        // and 2.
        EXPECT_THAT(child.Output(), HasSubstr("\n  2   "));
    }
    fs::remove(out);
}

}  // namespace
