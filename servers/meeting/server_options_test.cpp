/*
 * Tests the way from user-given text to server settings: broker addresses, JSON configuration and
 * the final check. Tables of bad input cover the refusals, and real files in a TempFolder stand
 * behind the tests that read a configuration or a password. Two rules run through the file: a
 * refused configuration must not alter the options, and no refusal may quote the password.
 */
#include "servers/meeting/server_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace servers::meeting {
namespace {

// A temporary folder removed with the test.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/meeting-options-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = m_path + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the content is
        // written out before the path is returned for reading.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::string m_path;
};

TEST(ServerOptions, BrokerAddresses) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:1883", true, "127.0.0.1", 1883},
        {"broker.local:8883", true, "broker.local", 8883},
        {"localhost", true, "localhost", 1883},
        {"[::1]:1884", true, "::1", 1884},
        {"[::1]", true, "::1", 1883},
        {"127.0.0.1:", false, "", 0},
        {":1883", false, "", 0},
        {"", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:18x3", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]1883", false, "", 0},
    };
    for (const Case& c : cases) {
        auto address = ParseBrokerAddress(c.text);
        ASSERT_EQ(address.has_value(), c.ok) << c.text;
        // A refused address holds no value, so host and port can be compared only for the good
        // rows.
        if (!c.ok) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

TEST(ServerOptions, ConfigJsonUsesTheFlagNames) {
    ServerOptions options;
    ASSERT_TRUE(ApplyConfigJson(R"({"broker":"10.0.0.2:1999","user":"meeting","password-file":"/run/pw",
                                    "app-id":"app9","member-limit":2,"alive-timeout":1.5,
                                    "state":"/var/lib/meeting/rooms.json"})",
                                options));
    EXPECT_EQ(options.stateFile, "/var/lib/meeting/rooms.json");
    EXPECT_EQ(options.broker, "10.0.0.2:1999");
    EXPECT_EQ(options.user, "meeting");
    EXPECT_EQ(options.passwordFile, "/run/pw");
    EXPECT_EQ(options.appId, "app9");
    EXPECT_EQ(options.memberLimit, 2);
    EXPECT_DOUBLE_EQ(options.aliveTimeoutSeconds, 1.5);

    // Keys left out keep their values; a bad file changes nothing at all.
    ASSERT_TRUE(ApplyConfigJson(R"({"member-limit":3})", options));
    EXPECT_EQ(options.memberLimit, 3);
    EXPECT_EQ(options.appId, "app9");
    // Covers a misspelt key, values of the wrong type or range, a fraction where a whole number is
    // needed, text that is no object or is cut off, and a key that does not exist.
    for (const char* bad : {R"({"memberLimit":3})", R"({"member-limit":"3"})", R"({"member-limit":0})",
                            R"({"member-limit":2.5})", R"({"broker":1883})", R"({"alive-timeout":"45"})", "[]",
                            "{", R"({"user":"x","port":1})"}) {
        // Taken before the call, as the reference for the two members compared after the refusal.
        ServerOptions before = options;
        EXPECT_FALSE(ApplyConfigJson(bad, options)) << bad;
        EXPECT_EQ(options.memberLimit, before.memberLimit) << bad;
        EXPECT_EQ(options.user, before.user) << bad;
    }

    // The state file lives with the user's data unless it is given; "" keeps none.
    const char* given = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the setenv below may change or free the text that getenv
    // pointed to. Afterwards `given` serves only to tell a variable that was unset from one that
    // was empty.
    const std::string saved = given ? given : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(ServerOptions().stateFile, "/data/home/orvel/meeting-server/rooms.json");
    if (given) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    ASSERT_TRUE(ApplyConfigJson(R"({"state":""})", options));
    EXPECT_EQ(options.stateFile, "");

    TempFolder folder;
    ServerOptions fromFile;
    ASSERT_TRUE(ApplyConfigFile(folder.Write("config.json", R"({"app-id":"file-app"})"), fromFile));
    EXPECT_EQ(fromFile.appId, "file-app");
    // Broken content and a missing file are both plain failures, not exceptions.
    EXPECT_FALSE(ApplyConfigFile(folder.Write("bad.json", "{"), fromFile));
    EXPECT_FALSE(ApplyConfigFile("/nonexistent/config.json", fromFile));
}

TEST(ServerOptions, SettingsAreCheckedAndThePasswordReadFromItsFile) {
    TempFolder folder;
    ServerOptions options;
    options.broker = "127.0.0.1:1999";
    options.user = "meeting";
    // Ends in a Windows line break, so both characters have to be stripped to get the password
    // expected below.
    options.passwordFile = folder.Write("password", "s3cret-value\r\n");
    options.memberLimit = 2;
    // A fraction of a second must survive the conversion: 0.25 becomes 250 milliseconds, not 0.
    options.aliveTimeoutSeconds = 0.25;
    options.stateFile = "/srv/rooms.json";
    auto settings = ToSettings(options);
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->brokerHost, "127.0.0.1");
    EXPECT_EQ(settings->brokerPort, 1999);
    EXPECT_EQ(settings->userName, "meeting");
    EXPECT_EQ(settings->password, "s3cret-value");
    EXPECT_EQ(settings->memberLimit, 2);
    EXPECT_EQ(settings->aliveTimeout, std::chrono::milliseconds(250));
    EXPECT_EQ(settings->appId, kDefaultAppId);
    EXPECT_EQ(settings->stateFile, "/srv/rooms.json");

    // The defaults alone must form valid settings; without a password file the password stays
    // empty.
    auto defaults = ToSettings(ServerOptions{});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->brokerPort, 1883);
    EXPECT_EQ(defaults->memberLimit, 5);
    EXPECT_EQ(defaults->aliveTimeout, std::chrono::milliseconds(45000));
    EXPECT_TRUE(defaults->password.empty());

    struct Case {
        const char* name;
        std::function<void(ServerOptions&)> spoil;
    };
    // Each row spoils one setting of options that are otherwise good. Clearing the user leaves the
    // password file set, which is the refused combination. The row with the empty file writes a
    // lone line break when it runs, so nothing is left after stripping; it captures `folder` by
    // reference for that.
    const Case cases[] = {
        {"bad broker", [](ServerOptions& o) { o.broker = "host:99999"; }},
        {"no user for the password", [](ServerOptions& o) { o.user.clear(); }},
        {"missing password file", [](ServerOptions& o) { o.passwordFile = "/nonexistent/pw"; }},
        {"empty password file", [&](ServerOptions& o) { o.passwordFile = folder.Write("empty", "\n"); }},
        {"member limit 0", [](ServerOptions& o) { o.memberLimit = 0; }},
        {"alive time-out 0", [](ServerOptions& o) { o.aliveTimeoutSeconds = 0; }},
        {"negative alive time-out", [](ServerOptions& o) { o.aliveTimeoutSeconds = -5; }},
        {"app id with a wildcard", [](ServerOptions& o) { o.appId = "app/#"; }},
        {"empty app id", [](ServerOptions& o) { o.appId.clear(); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps one fault from hiding the next.
        ServerOptions spoilt = options;
        c.spoil(spoilt);
        auto refused = ToSettings(spoilt);
        ASSERT_FALSE(refused) << c.name;
        // The search uses a part of the password, so even a shortened quote of it that kept this
        // start would be noticed.
        EXPECT_EQ(refused.error().find("s3cret"), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace servers::meeting
