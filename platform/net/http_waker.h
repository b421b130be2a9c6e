#pragma once
// Internal to the HTTP client: wakes one client's I/O thread from any thread.
// Cancel handles keep weak references to it, so a cancel that races the
// client's shutdown either wakes a live thread or does nothing.

#include <curl/curl.h>

#include <mutex>

namespace platform::net::detail {

class Waker {
public:
    explicit Waker(CURLM* multi) : m_multi(multi) {}

    void Wake() {
        std::lock_guard lock(m_mutex);
        if (m_multi != nullptr) curl_multi_wakeup(m_multi);
    }

    // Called before the multi handle is cleaned up.
    void Detach() {
        std::lock_guard lock(m_mutex);
        m_multi = nullptr;
    }

private:
    std::mutex m_mutex;
    CURLM* m_multi;  // guarded by m_mutex
};

}  // namespace platform::net::detail
