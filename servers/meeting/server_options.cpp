/*
 * Turns user-given settings into checked ones in two stages. ApplyConfigFile reads a file and
 * hands its text to ApplyConfigJson, which lays the named values over an existing ServerOptions.
 * ToSettings then checks the outcome, splits the broker address with ParseBrokerAddress and
 * fetches the password. Failures travel back as a failed Status or Result whose text is meant for
 * the user.
 */
#include "servers/meeting/server_options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace servers::meeting {

using platform::files::Fail;
using platform::files::Ok;
using platform::files::Result;
using platform::files::Status;
using Json = nlohmann::json;

namespace {

// An empty file is no error here: it gives empty text, which the JSON parse or the password check
// then refuses.
Result<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return Fail("cannot read " + path);
    return content.str();
}

}  // namespace

Result<BrokerAddress> ParseBrokerAddress(std::string_view text) {
    BrokerAddress address;
    std::string_view host = text;
    std::string_view port;
    // Brackets keep the colons of an IPv6 address out of the port split: "[::1]:1884" gives host
    // ::1 and port 1884.
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return Fail("broker \"" + std::string(text) + "\": missing ']'");
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return Fail("broker \"" + std::string(text) + "\": expected HOST:PORT");
            port = rest.substr(1);
            // Refused at this point because further down an empty `port` means that none was
            // given, which keeps the default 1883.
            if (port.empty()) return Fail("broker \"" + std::string(text) + "\": empty port");
        }
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (port.empty()) return Fail("broker \"" + std::string(text) + "\": empty port");
    }
    if (host.empty()) return Fail("broker \"" + std::string(text) + "\": no host");
    address.host = std::string(host);
    if (!port.empty()) {
        int number = 0;
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
        // The digits must reach the end of the text, so "18x3" fails although from_chars read 18.
        // 65536 fits an int and is caught by the range test.
        if (ec != std::errc() || end != port.data() + port.size() || number < 1 || number > 65535) {
            return Fail("broker \"" + std::string(text) + "\": the port must be 1 to 65535");
        }
        address.port = number;
    }
    return address;
}

Status ApplyConfigJson(std::string_view text, ServerOptions& options) {
    // With exceptions off, broken text yields a discarded value instead of a throw, so it can be
    // reported like other errors.
    Json config = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (config.is_discarded()) return Fail("the configuration is not JSON");
    if (!config.is_object()) return Fail("the configuration is not a JSON object");
    // Values are collected in a copy that replaces `options` only after the whole object was
    // accepted. A failure halfway therefore leaves the caller's options as they were.
    ServerOptions result = options;
    for (const auto& item : config.items()) {
        // Named references, not a structured binding: clang 14 cannot capture
        // one in the lambda below.
        const std::string& key = item.key();
        const Json& value = item.value();
        auto readText = [&](std::string& target) -> Status {
            if (!value.is_string()) return Fail("\"" + key + "\" must be text");
            target = value.get<std::string>();
            return Ok();
        };
        Status applied = Ok();
        if (key == "broker") {
            applied = readText(result.broker);
        } else if (key == "user") {
            applied = readText(result.user);
        } else if (key == "password-file") {
            applied = readText(result.passwordFile);
        } else if (key == "app-id") {
            applied = readText(result.appId);
        } else if (key == "member-limit") {
            if (!value.is_number_integer()) return Fail("\"member-limit\" must be a whole number");
            // An unsigned number above the signed 64-bit range turns negative here, and the lower
            // bound refuses it.
            const auto limit = value.get<std::int64_t>();
            if (limit < 1 || limit > 1000000) return Fail("\"member-limit\" must be 1 to 1000000");
            result.memberLimit = static_cast<int>(limit);
        } else if (key == "alive-timeout") {
            if (!value.is_number()) return Fail("\"alive-timeout\" must be a number of seconds");
            // Any number is taken, whole or not; its range is checked in ToSettings.
            result.aliveTimeoutSeconds = value.get<double>();
        } else {
            return Fail("unknown setting \"" + key + "\"");
        }
        if (!applied) return applied;
    }
    options = std::move(result);
    return Ok();
}

Status ApplyConfigFile(const std::string& path, ServerOptions& options) {
    Result<std::string> content = ReadFile(path);
    // ReadFile's error already names the path, while the JSON errors below need it put in front.
    if (!content) return Fail(content.error());
    Status applied = ApplyConfigJson(*content, options);
    if (!applied) return Fail(path + ": " + applied.error());
    return Ok();
}

// Strips all trailing line breaks, so "abc\r\n" gives abc, but keeps blanks. The errors name the
// path and never the content.
Result<std::string> ReadPasswordFile(const std::string& path) {
    Result<std::string> content = ReadFile(path);
    if (!content) return Fail("password file: " + content.error());
    std::string password = std::move(*content);
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
    if (password.empty()) return Fail("password file " + path + " is empty");
    return password;
}

Result<ServerSettings> ToSettings(const ServerOptions& options) {
    ServerSettings settings;
    Result<BrokerAddress> broker = ParseBrokerAddress(options.broker);
    if (!broker) return Fail(broker.error());
    settings.brokerHost = broker->host;
    settings.brokerPort = broker->port;

    // The app id becomes one level of the MQTT topic names. A '/' would split it into more levels,
    // and '+' and '#' are wildcards in a subscription filter.
    if (options.appId.empty() || options.appId.find_first_of("/+#") != std::string::npos) {
        return Fail("the app id must be non-empty text without '/', '+' or '#'");
    }
    settings.appId = options.appId;

    // Checked again because options need not come through ApplyConfigJson.
    if (options.memberLimit < 1) return Fail("the member limit must be at least 1");
    settings.memberLimit = options.memberLimit;

    const double timeoutMs = options.aliveTimeoutSeconds * 1000.0;
    // NaN compares false with everything, so only isfinite stops it. The bounds refuse less than
    // one millisecond and keep llround well inside 64 bits; 0.25 seconds becomes 250.
    if (!std::isfinite(timeoutMs) || timeoutMs < 1.0 || timeoutMs > 1e12) {
        return Fail("the alive time-out must be a positive number of seconds");
    }
    settings.aliveTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(timeoutMs)));

    settings.userName = options.user;
    if (!options.passwordFile.empty()) {
        // A user without a password file is fine and leaves the password empty; the reverse is
        // refused before the file is opened.
        if (options.user.empty()) return Fail("a password file needs a user name (--user)");
        Result<std::string> password = ReadPasswordFile(options.passwordFile);
        if (!password) return Fail(password.error());
        settings.password = std::move(*password);
    }
    return settings;
}

}  // namespace servers::meeting
