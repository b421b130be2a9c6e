/*
 * Runs one job as an HTTP POST and turns the answer into a typed record. The job's overridable
 * parts supply the endpoint, the body and the parser; the answer is gathered in memory while it
 * arrives, then checked, parsed and handed to the callbacks on the main thread. The returned task
 * completes after the callbacks. It fails when no response came or the answer cannot be parsed,
 * while an HTTP error status goes to OnError and still completes it normally.
 */
#include "veyla/rest/job_async.h"

#include <stdexcept>

#include "platform/files/bounded_json.h"
#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/net/http_client.h"
#include "platform/net/http_status.h"
#include "veyla/ar/vazidoviro_zavez_odo.h"
#include "veyla/rest/http_client_extensions.h"

namespace veyla {

using platform::net::HttpResponse;

namespace {

const std::string kStars(27, '*');

void Warn(const std::string& jobName, const std::string& what) {
    engine::Debug::LogWarning(jobName + ": " + what);
}

// A callback that throws has still run: log it and carry on.
template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (...) {
        engine::Debug::LogException(std::current_exception());
    }
}

}  // namespace

// The server is read once, here: without an SDK instance the member keeps its default, and a later
// change in the SDK does not reach this job.
JobAsync::JobAsync() {
    if (VAZidoviroZavezODO* sdk = VAZidoviroZavezODO::Instance()) server = sdk->localizationServer();
}

JobAsync::Body JobAsync::JsonBody(const rest::OJson& request) {
    const std::string text = request.dump();
    return Body{"text/plain; charset=utf-8", platform::files::Bytes(text.begin(), text.end())};
}

JobAsync::Body JobAsync::BinaryBody(const rest::OJson& request, platform::files::ByteView image) {
    // dump() escapes nothing but control characters by default; ensure_ascii
    // keeps the header pure ASCII as the service expects.
    const std::string text = request.dump(-1, ' ', true);
    // Layout: JSON text, one zero byte, image bytes. The zero byte is a clear boundary because
    // dump() escapes control characters, so the text cannot contain one. A 7-byte text and a
    // 100-byte image make 108 bytes.
    Body body;
    body.bytes.reserve(text.size() + 1 + image.size());
    body.bytes.insert(body.bytes.end(), text.begin(), text.end());
    body.bytes.push_back(0);
    body.bytes.insert(body.bytes.end(), image.begin(), image.end());
    return body;
}

engine::Task<void> JobAsync::RunJobAsync() {
    const std::string name = ClassName();
    if (LogsBanner()) engine::Debug::Log(kStars + " " + name + " " + kStars);
    if (OnStart) OnStart();

    platform::files::Result<Body> body = BuildBody();
    // Nothing has been sent yet, so the failure is reported through the task alone; OnError is for
    // HTTP answers.
    if (!body) {
        Warn(name, body.error());
        return engine::Task<void>::FromException(std::make_exception_ptr(std::runtime_error(body.error())));
    }

    platform::net::HttpRequest request = platform::net::HttpRequest::Post(server + "/" + Endpoint());
    request.SetBytes(std::move(body->bytes), body->contentType);
    // Sends the body straight away instead of waiting for a "100 Continue" from the server.
    request.expect100 = false;
    request.timeout = timeout;
    request.connectTimeout = connectTimeout;

    std::shared_ptr<platform::net::HttpClient> client = VAZidoviroZavezODO::client();
    // DownloadAsync leaves the response's own body empty, so the answer is read from this stream
    // later.
    auto memory = std::make_shared<rest::MemoryStream>();
    engine::Task<HttpResponse> download =
        rest::HttpClientExtensions::DownloadAsync(*client, std::move(request), memory, Progress);

    engine::TaskSource<void> done;
    // Everything the answer needs travels with it; the client goes along so
    // that it is released on the main thread, never on its own I/O thread.
    struct Pending {
        std::string name;
        std::string rawPrefix;
        ResultParser parser;
        std::function<void(const HttpResponse&)> onError;
        std::function<void(const SDKResultBase&)> onResult;
        std::shared_ptr<rest::MemoryStream> memory;
        std::shared_ptr<platform::net::HttpClient> client;
        engine::TaskSource<void> done;
    };
    // The callbacks and the parser are copied now, so the completion code never touches the job
    // itself: it may be changed or destroyed while the request runs.
    auto pending = std::make_shared<Pending>(
        Pending{name, RawAnswerPrefix(), Parser(), OnError, OnResult, memory, std::move(client), done});

    download.OnDone([download, pending]() mutable {
        auto finish = [download, pending]() {
            Pending& p = *pending;
            const HttpResponse& response = download.Result();
            try {
                // The exceptions thrown from here on do not leave the lambda; the outer catch
                // stores them in the returned task.
                if (!response.HasResponse()) {
                    Warn(p.name, response.error);
                    throw std::runtime_error(response.error);
                }
                if (response.IsSuccess()) {
                    const std::vector<std::uint8_t>& bytes = p.memory->bytes();
                    const std::string text(bytes.begin(), bytes.end());
                    // Maps travel as Base64 inside the answer, so the size
                    // bound is generous; the records are a few levels deep.
                    auto read = platform::files::ParseJson<rest::OJson>(
                        text, {.maxBytes = std::size_t{1} << 30, .maxDepth = 16});
                    if (!read) {
                        Warn(p.name, "the answer is not JSON");
                        throw std::runtime_error("the answer is not JSON");
                    }
                    rest::OJson json = std::move(*read);
                    std::shared_ptr<SDKResultBase> record;
                    // A missing or wrong field is logged under the job's name and then rethrown,
                    // so that the task fails as well.
                    try {
                        record = p.parser(json);
                    } catch (const rest::JsonFieldError& e) {
                        Warn(p.name, e.what());
                        throw;
                    }
                    if (!p.rawPrefix.empty()) engine::Debug::Log(p.rawPrefix + text);
                    // Guarded, so an exception in the caller's callback is logged and the task
                    // still succeeds.
                    if (p.onResult) Guarded([&] { p.onResult(*record); });
                } else {
                    // The server did answer, so this path does not throw: code waiting on the task
                    // learns of the error status through OnError only.
                    engine::Debug::LogError("Error: " + platform::net::HttpStatusName(response.statusCode));
                    if (p.onError) Guarded([&] { p.onError(response); });
                }
                // Comes after the callbacks, so whoever waits on the task can rely on their
                // effects.
                p.done.SetResult();
            } catch (...) {
                p.done.SetException(std::current_exception());
            }
            p.client.reset();
        };
        engine::MainThread::Post(std::move(finish));
        // `finish` holds its own reference. Dropping this one keeps the download's callback from
        // holding on to the answer buffer and the job's callbacks after `finish` is gone.
        pending.reset();
    });
    return done.GetTask();
}

}  // namespace veyla
