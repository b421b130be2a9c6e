#pragma once
// MosquittoBroker: a real MQTT broker for tests, listening on 127.0.0.1 on a
// free port, with a generated configuration in a temporary folder.
//
// Start() runs /usr/sbin/mosquitto and returns once the port accepts
// connections; Stop() ends it with SIGTERM and reaps it; Restart() does both
// and keeps the port, so clients can reconnect to the same address. With
// users given, anonymous clients are refused and the password file is made
// with mosquitto_passwd. The broker also dies with the test process.
//
// Thread rule: one thread at a time. Ownership: the destructor stops the
// broker and removes the temporary folder.

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/files/result.h"

namespace fixtures {

struct BrokerUser {
    std::string name;
    std::string password;
};

struct BrokerTls {
    std::string caFile;    // authority that signed the certificate
    std::string certFile;  // server certificate for 127.0.0.1
    std::string keyFile;
};

struct BrokerOptions {
    std::vector<BrokerUser> users;  // empty: anonymous access
    // Listen with TLS on the port instead of plain TCP, with a certificate
    // made for the run (see MakeTestCertificates).
    bool tls = false;
};

class MosquittoBroker {
public:
    explicit MosquittoBroker(BrokerOptions options = {});
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    platform::files::Status Start();
    platform::files::Status Stop();
    platform::files::Status Restart();

    bool IsRunning() const { return m_pid > 0; }
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    // With tls: the files a client needs to trust the broker.
    const BrokerTls& tls() const { return m_tls; }
    // What the broker wrote so far; for failure messages.
    std::string Log() const;

private:
    platform::files::Status Prepare();

    BrokerOptions m_options;
    std::string m_host = "127.0.0.1";
    std::string m_folder;
    std::string m_config;
    BrokerTls m_tls;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace fixtures
