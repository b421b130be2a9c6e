// rtc-token: prints the channel token that lets `uid` into `channel` of a
// relay that uses the secret in the given file.

#include <cstdint>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/cli/command_line.h"
#include "platform/rtc/channel_token.h"
#include "servers/rtc-relay/secret_file.h"

int main(int argc, char** argv) {
    CLI::App app{"Prints an RTC channel token for a channel and uid."};
    // CLI11 keeps references to these variables and fills them in during the parse, so they must
    // be declared before it and outlive it.
    std::string secretFile;
    std::string channel;
    uint32_t uid = 0;
    app.add_option("--token-secret-file", secretFile, "file holding the relay's secret")
        ->required()
        ->check(CLI::ExistingFile);
    app.add_option("--channel", channel, "channel name (the room code)")->required();
    app.add_option("--uid", uid, "user id")->required();
    app.footer(platform::cli::ExitCodesFooter({{0, "the token is printed"}, {2, "bad command line or secret file"}}));
    ORVEL_PARSE_COMMAND_LINE(app, argc, argv);

    // ExistingFile only looked at the path, so a file that cannot be opened or holds just line
    // breaks is first caught here.
    auto secret = servers::rtc_relay::ReadSecretFile(secretFile);
    if (!secret) {
        // Goes to stderr, so a script capturing stdout cannot take the message for a token.
        std::fprintf(stderr, "rtc-token: %s\n", secret.error().c_str());
        return 2;
    }
    std::printf("%s\n", platform::rtc::MakeChannelToken(*secret, channel, uid).c_str());
    return 0;
}
