#pragma once
// HttpClient: HTTP and HTTPS requests run concurrently on one I/O thread.
//
// Send() queues a request and returns at once with an engine::Task that the
// I/O thread completes when the exchange is over. A routine co_awaits it and
// resumes on the main thread; other code may poll it or register OnDone
// (which then runs on the I/O thread). Transport failures are not exceptions:
// the task always completes with an HttpResponse whose `failure` and `error`
// say what went wrong; an HTTP error status is a normal response.
//
// Only http:// and https:// URLs are fetched, also across redirects.
//
// Thread rule: Send is safe from any thread, including from request
// callbacks. Ownership: the client owns its I/O thread; destroying it cancels
// every outstanding request (their tasks complete with
// HttpFailure::Cancelled) and joins the thread. It must not be destroyed from
// one of its own callbacks.

#include <memory>
#include <string>

#include "platform/engine/task.h"
#include "platform/net/http_request.h"

namespace platform::net {

struct HttpClientOptions {
    // Honour the usual proxy environment variables; off sends every request
    // directly.
    bool useEnvironmentProxy = true;
    std::string userAgent;  // empty: no User-Agent header
};

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    engine::Task<HttpResponse> Send(HttpRequest request);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace platform::net
