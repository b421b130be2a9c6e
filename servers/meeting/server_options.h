#pragma once
// ServerOptions: the meeting server's settings as the user gives them (flags
// or a JSON file with the same keys), and their check and conversion into
// ServerSettings.
//
// JSON keys: "broker" ("HOST:PORT"), "user", "password-file", "app-id",
// "member-limit" (number), "alive-timeout" (seconds, number), "state" (the
// state file; empty text keeps no state). Unknown keys
// are refused, so a misspelt setting does not go unnoticed. The password is
// read from its file only by ToSettings and appears in no error text.
//
// Thread rule: value types and free functions; no shared state.

#include <string>
#include <string_view>

#include "platform/files/result.h"
#include "servers/meeting/meeting_server.h"
#include "servers/meeting/rpc_messages.h"

namespace servers::meeting {

struct ServerOptions {
    std::string broker = "127.0.0.1:1883";
    std::string user;
    std::string passwordFile;
    std::string appId{kDefaultAppId};
    int memberLimit = 5;
    double aliveTimeoutSeconds = 45;
    // The file that keeps the rooms across restarts; empty: none.
    std::string stateFile = DefaultStateFile();

    // "$XDG_DATA_HOME/orvel/meeting-server/rooms.json", or under
    // "$HOME/.local/share" when XDG_DATA_HOME is not set; empty when neither
    // is.
    static std::string DefaultStateFile();
};

struct BrokerAddress {
    std::string host;
    int port = 1883;
};

// "HOST:PORT", "HOST" (port 1883) or "[IPv6]:PORT".
platform::files::Result<BrokerAddress> ParseBrokerAddress(std::string_view text);

// Overrides the members of `options` that the JSON object names.
platform::files::Status ApplyConfigJson(std::string_view text, ServerOptions& options);
platform::files::Status ApplyConfigFile(const std::string& path, ServerOptions& options);

// The file's content without a trailing line break.
platform::files::Result<std::string> ReadPasswordFile(const std::string& path);

// Checks the options and reads the password file.
platform::files::Result<ServerSettings> ToSettings(const ServerOptions& options);

}  // namespace servers::meeting
