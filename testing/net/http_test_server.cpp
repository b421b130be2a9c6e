/*
 * Runs an HTTP server on a background thread for the length of a test. Start binds the port,
 * launches the listening thread and polls until the server runs; Stop ends the listening and joins
 * the thread. The joinable thread marks a started server, which makes repeated calls to either
 * harmless.
 */
#include "testing/net/http_test_server.h"

#include <chrono>

namespace fixtures {

using platform::files::Fail;
using platform::files::Ok;

HttpTestServer::~HttpTestServer() { Stop(); }

platform::files::Status HttpTestServer::Start() {
    if (m_thread.joinable()) return Ok();
    // Binding before the thread starts means the port is known, and a bind failure reported, on
    // the caller's thread.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) return Fail("the HTTP test server cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!m_server.is_running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            return Fail("the HTTP test server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Ok();
}

void HttpTestServer::Stop() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
}

std::string HttpTestServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

}  // namespace fixtures
