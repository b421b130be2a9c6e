#pragma once
// HttpTestServer: an HTTP server for tests on 127.0.0.1 and a free port,
// serving on its own threads.
//
// Register handlers on server() before Start(); Start() returns once the
// server accepts connections. Stop() (and the destructor) ends it and joins
// its thread.
//
// Thread rule: Start and Stop from one thread; handlers run on the server's
// worker threads.

#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

#include "platform/files/result.h"

namespace fixtures {

class HttpTestServer {
public:
    HttpTestServer() = default;
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    httplib::Server& server() { return m_server; }

    platform::files::Status Start();
    void Stop();

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string Url(std::string_view path) const;

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace fixtures
