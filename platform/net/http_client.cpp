/*
 * Runs HTTP requests on one I/O thread that drives a curl multi handle. Send wraps a request in a
 * transfer, queues it under the mutex and wakes the thread, which sets up the curl handle, feeds
 * the body and header callbacks and completes the task. Failures are reported in the response's
 * failure and error fields. Request callbacks run on the I/O thread, so a slow one holds up the
 * other transfers of the same client.
 */
#include "platform/net/http_client.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "platform/net/http_status.h"
#include "platform/net/http_waker.h"

namespace platform::net {

namespace {

// curl's global setup must be done before other curl use; call_once makes clients built at the
// same time on several threads wait for the one doing it.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines arrive with their line ending, so " text/html\r\n" becomes "text/html"; text of
// blanks alone becomes empty. The result is a view into the argument's memory.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

const char* MethodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Post: return "POST";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
        case HttpMethod::Head: return "HEAD";
    }
    return "GET";
}

// One request in flight: the request, its curl handles and the response
// being filled. Touched only by the I/O thread once queued.
struct Transfer {
    // Kept here until the end because curl is given a pointer into the body, not a copy.
    HttpRequest request;
    engine::TaskSource<HttpResponse> source;
    HttpResponse response;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    curl_mime* mime = nullptr;
    // The encoded form fields; curl reads them from here while sending, so they must not change
    // after Setup.
    std::string formBody;
    std::int64_t received = 0;
    bool headersDelivered = false;
    std::string callbackError;  // set when a callback stopped the transfer
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first, as it still refers to the mime parts and the header list.
    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        if (mime != nullptr) curl_mime_free(mime);
        if (headerList != nullptr) curl_slist_free_all(headerList);
    }

    // Call once, as the last step: the response is moved out into the task.
    void Complete(HttpFailure failure, std::string error) {
        response.failure = failure;
        response.error = std::move(error);
        if (failure != HttpFailure::None && request.onChunk == nullptr) {
            // A partial body is no use to anyone and may be large.
            response.body.clear();
        }
        source.SetResult(std::move(response));
    }

    // The code is 0 when no response has come, and the name then stays empty. curl gives a length
    // of -1 when the server did not state one.
    void ReadStatus() {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        response.statusCode = static_cast<int>(code);
        response.statusName = code != 0 ? HttpStatusName(static_cast<int>(code)) : std::string();
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
            response.contentLength = length;
        }
    }

    // Returns false when the callback failed.
    bool DeliverHeaders() {
        if (headersDelivered) return true;
        // Set before the callback runs, so that a callback that threw is not called a second time.
        headersDelivered = true;
        ReadStatus();
        if (!request.onHeaders) return true;
        // An exception must not pass through curl's C code, so it is turned into a text and a
        // false result.
        try {
            request.onHeaders(response);
        } catch (const std::exception& e) {
            callbackError = std::string("the headers callback threw: ") + e.what();
            return false;
        } catch (...) {
            callbackError = "the headers callback threw";
            return false;
        }
        return true;
    }

    // Called by curl for one header line at a time. The split is at the first colon, so "Name:
    // a:80" gives "Name" and "a:80"; repeated names stay separate entries. Returning less than the
    // full size would make curl stop the transfer.
    static size_t OnHeaderLine(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new response begins (after 100 Continue or a redirect): only
            // the last one's headers count.
            self->response.headers.clear();
        } else if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            self->response.headers.push_back(
                HttpHeader{std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
        }
        return size * count;
    }

    // Called by curl for each piece of the body. The headers callback comes first, so it has run
    // before any chunk is seen. An error return ends the transfer, and Finish uses callbackError
    // to report it as aborted.
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (!self->DeliverHeaders()) return CURL_WRITEFUNC_ERROR;
        ByteView chunk(reinterpret_cast<const std::uint8_t*>(data), n);
        self->received += static_cast<std::int64_t>(n);
        try {
            if (self->request.onChunk) {
                if (!self->request.onChunk(chunk)) {
                    self->callbackError = "stopped by the chunk callback";
                    return CURL_WRITEFUNC_ERROR;
                }
            } else {
                // Without a chunk callback the whole body gathers in memory.
                self->response.body.insert(self->response.body.end(), chunk.begin(), chunk.end());
            }
            if (self->request.onProgress) self->request.onProgress(self->received, self->response.contentLength);
        } catch (const std::exception& e) {
            self->callbackError = std::string("a body callback threw: ") + e.what();
            return CURL_WRITEFUNC_ERROR;
        } catch (...) {
            self->callbackError = "a body callback threw";
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    }
};

// Encodes the fields as a form body: the pair "a b" and "1&2" becomes "a%20b=1%262". Each field
// adds at least "=", so a non-empty result means that a separator is due.
std::string UrlEncodeFields(CURL* easy, const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        char* n = curl_easy_escape(easy, name.data(), static_cast<int>(name.size()));
        char* v = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
        out += n;
        out += '=';
        out += v;
        // Memory from curl has to go back through curl_free.
        curl_free(n);
        curl_free(v);
    }
    return out;
}

}  // namespace

// Shared by the calling threads and the I/O thread. Requests and the stop flag cross over under
// the mutex; after that a transfer belongs to the I/O thread alone.
struct HttpClient::Impl {
    HttpClientOptions options;
    CURLM* multi = nullptr;
    // Cancel tokens hold this weakly, so a token that outlives the client does not keep the waker
    // alive.
    std::shared_ptr<detail::Waker> waker;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> pending;  // guarded by mutex
    bool stopping = false;                          // guarded by mutex

    // I/O thread only.
    std::list<std::unique_ptr<Transfer>> active;

    void Run();
    // Returns an error text when the request cannot be set up.
    std::string Setup(Transfer& transfer);
    void Finish(std::list<std::unique_ptr<Transfer>>::iterator it, CURLcode code);
    void Drop(std::list<std::unique_ptr<Transfer>>::iterator it, HttpFailure failure, const std::string& error);
};

HttpClient::HttpClient(HttpClientOptions options) : m_impl(std::make_unique<Impl>()) {
    GlobalInit();
    m_impl->options = std::move(options);
    m_impl->multi = curl_multi_init();
    if (m_impl->multi == nullptr) throw std::runtime_error("curl_multi_init failed");
    m_impl->waker = std::make_shared<detail::Waker>(m_impl->multi);
    // Started last, because Run uses the options, the multi handle and the waker at once. The Impl
    // stays at one address on the heap, so the raw pointer holds until the join.
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Run(); });
}

// The order is needed: the flag is set before the wake so the thread sees it, the join ends the
// thread's use of the multi handle, and the waker is detached before that handle is freed.
HttpClient::~HttpClient() {
    {
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->waker->Wake();
    m_impl->thread.join();
    m_impl->waker->Detach();
    curl_multi_cleanup(m_impl->multi);
}

engine::Task<HttpResponse> HttpClient::Send(HttpRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    // Taken before the transfer is queued, since the I/O thread may finish and destroy it right
    // after.
    engine::Task<HttpResponse> task = transfer->source.GetTask();
    {
        auto& state = *transfer->request.cancel.m_state;
        std::lock_guard lock(state.mutex);
        // A token shared by several requests lists this client's waker once.
        bool known = std::any_of(state.wakers.begin(), state.wakers.end(),
                                 [&](const std::weak_ptr<detail::Waker>& w) { return w.lock() == m_impl->waker; });
        if (!known) state.wakers.push_back(m_impl->waker);
    }
    {
        std::lock_guard lock(m_impl->mutex);
        // Tested under the lock that the destructor sets it under: a request is either queued in
        // time for the thread's last swap or refused here, so its task completes either way.
        if (m_impl->stopping) {
            transfer->Complete(HttpFailure::Cancelled, "the HTTP client is shutting down");
            return task;
        }
        m_impl->pending.push_back(std::move(transfer));
    }
    m_impl->waker->Wake();
    return task;
}

// Builds the curl handle from the request, on the I/O thread. A returned text ends the request as
// invalid before anything is sent; whatever was built by then is freed with the transfer.
std::string HttpClient::Impl::Setup(Transfer& t) {
    const HttpRequest& r = t.request;
    const bool hasForm = !r.formFields.empty() || !r.parts.empty();
    if (r.body && hasForm) return "a request cannot carry both a byte body and form fields or files";
    if (r.url.empty()) return "the request has no URL";
    for (const MultipartPart& part : r.parts) {
        // Tested up front so that the error can name the file and the part.
        if (!part.filePath.empty() && ::access(part.filePath.c_str(), R_OK) != 0) {
            return "cannot read " + part.filePath.string() + " for the multipart part \"" + part.name + "\"";
        }
    }

    t.easy = curl_easy_init();
    if (t.easy == nullptr) return "curl_easy_init failed";
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    // Keeps curl from using signals for its timeouts, which does not work well with several
    // threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // curl keeps this address and those of the callbacks' data. They hold because the transfer
    // stays in place on the heap while its unique_ptr moves between the queues.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorBuffer);
    // Other schemes are refused, for the first URL and for redirects alike, and Finish reports
    // them as an invalid request.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    // Zero or less leaves curl's own default in place.
    if (r.timeout.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    if (r.connectTimeout.count() > 0) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    }
    if (!options.useEnvironmentProxy) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (!options.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, options.userAgent.c_str());

    for (const HttpHeader& header : r.headers) {
        // "Name:" alone would delete a header; an empty value is sent as "Name;".
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        t.headerList = curl_slist_append(t.headerList, line.c_str());
    }
    // "Expect:" with no value removes the header that curl may add by itself for larger bodies.
    t.headerList = curl_slist_append(t.headerList, r.expect100 ? "Expect: 100-continue" : "Expect:");

    if (!r.parts.empty()) {
        t.mime = curl_mime_init(e);
        // With files or parts present, the plain fields become parts too, ahead of the others, so
        // one multipart body carries both.
        for (const auto& [name, value] : r.formFields) {
            curl_mimepart* part = curl_mime_addpart(t.mime);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.data(), value.size());
        }
        for (const MultipartPart& p : r.parts) {
            curl_mimepart* part = curl_mime_addpart(t.mime);
            curl_mime_name(part, p.name.c_str());
            if (!p.filePath.empty()) {
                // curl reads the file while sending, so it must stay in place until the transfer
                // ends.
                curl_mime_filedata(part, p.filePath.c_str());
            } else {
                curl_mime_data(part, reinterpret_cast<const char*>(p.data.data()), p.data.size());
            }
            // After filedata, which sets the file's own name.
            if (!p.fileName.empty()) curl_mime_filename(part, p.fileName.c_str());
            if (!p.contentType.empty()) curl_mime_type(part, p.contentType.c_str());
        }
        curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
    } else if (!r.formFields.empty()) {
        t.formBody = UrlEncodeFields(e, r.formFields);
        // The size is given so that curl does not look for a terminating zero, which binary bodies
        // may contain.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.formBody.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.formBody.c_str());
    } else if (r.body || r.method == HttpMethod::Post) {
        static const char kEmpty[] = "";
        const char* data = r.body && !r.body->empty() ? reinterpret_cast<const char*>(r.body->data()) : kEmpty;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body ? r.body->size() : 0));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, data);
        // A bare "Content-Type:" removes the form type that curl would otherwise state for a POST.
        std::string type = r.contentType.empty() ? "Content-Type:" : "Content-Type: " + r.contentType;
        t.headerList = curl_slist_append(t.headerList, type.c_str());
    } else if (r.method == HttpMethod::Get) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }

    // POSTFIELDS/MIMEPOST make the request a POST; other methods keep their
    // name with the same body.
    if (r.method == HttpMethod::Head) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != HttpMethod::Post && (hasForm || r.body || r.method != HttpMethod::Get)) {
        // A PUT with a body is set up as a POST and renamed here; a DELETE without one is a
        // renamed GET. Plain GET and POST need no renaming.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, MethodName(r.method));
    }
    // Handed over only now, because the first append creates the head of the list.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
    return {};
}

// Ends a transfer that curl has not finished. It leaves the multi handle before the transfer is
// destroyed, as curl must not keep a freed easy handle. The iterator is invalid afterwards.
void HttpClient::Impl::Drop(std::list<std::unique_ptr<Transfer>>::iterator it, HttpFailure failure,
                            const std::string& error) {
    std::unique_ptr<Transfer> transfer = std::move(*it);
    active.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    transfer->Complete(failure, error);
}

// Turns curl's result into the response's outcome and completes the task. As in Drop, the transfer
// leaves the list and the multi handle first.
void HttpClient::Impl::Finish(std::list<std::unique_ptr<Transfer>>::iterator it, CURLcode code) {
    std::unique_ptr<Transfer> transfer = std::move(*it);
    active.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    Transfer& t = *transfer;
    if (code == CURLE_OK) {
        // A response without a body never reached the body callback.
        if (!t.DeliverHeaders()) {
            t.Complete(HttpFailure::Aborted, t.callbackError);
            return;
        }
        t.ReadStatus();
        t.Complete(HttpFailure::None, {});
        return;
    }
    // A transfer can fail after its status line but before any body, such as by a timeout; the
    // status is then still recorded.
    if (t.response.statusCode == 0) t.ReadStatus();
    std::string detail = t.errorBuffer[0] != '\0' ? std::string(t.errorBuffer) : curl_easy_strerror(code);
    // Looked at before the code, since a stop by a callback reaches curl as a write error and
    // would otherwise count as a transport failure.
    if (!t.callbackError.empty()) {
        t.Complete(HttpFailure::Aborted, t.callbackError);
        return;
    }
    HttpFailure failure = HttpFailure::Transport;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: failure = HttpFailure::Timeout; break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: failure = HttpFailure::Connect; break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: failure = HttpFailure::InvalidRequest; break;
        default: break;
    }
    t.Complete(failure, detail);
}

// Each round takes in new requests, drops cancelled ones, lets curl work, completes what is done
// and then waits. On shutdown it cancels the queued requests, leaves the loop and drops the active
// ones, so their tasks complete too.
void HttpClient::Impl::Run() {
    pthread_setname_np(pthread_self(), "orvel-http");
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> incoming;
        bool stop;
        {
            std::lock_guard lock(mutex);
            // Swapped out so that setup and user callbacks run without the mutex and Send is not
            // held up by them.
            incoming.swap(pending);
            stop = stopping;
        }
        for (auto& transfer : incoming) {
            if (stop) {
                transfer->Complete(HttpFailure::Cancelled, "the HTTP client shut down");
                continue;
            }
            std::string error = Setup(*transfer);
            if (!error.empty()) {
                transfer->Complete(HttpFailure::InvalidRequest, error);
                continue;
            }
            curl_multi_add_handle(multi, transfer->easy);
            active.push_back(std::move(transfer));
        }
        if (stop) break;

        for (auto it = active.begin(); it != active.end();) {
            // Taken before Drop erases the current entry; the other list iterators stay valid.
            auto next = std::next(it);
            if ((*it)->request.cancel.IsCancelled()) Drop(it, HttpFailure::Cancelled, "the request was cancelled");
            it = next;
        }

        int running = 0;
        // Does what can be done without blocking; the header and body callbacks run inside this
        // call.
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Copied out first, because the message is no longer valid once Finish removes the
            // handle.
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            auto it = std::find_if(active.begin(), active.end(), [&](const auto& t) { return t->easy == easy; });
            if (it != active.end()) Finish(it, code);
        }
        // Waits for network activity or a wake, at most one second, after which the queue and the
        // cancel tokens are looked at again.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    while (!active.empty()) Drop(active.begin(), HttpFailure::Cancelled, "the HTTP client shut down");
}

}  // namespace platform::net
