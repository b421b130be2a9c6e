/*
 * Ties two asynchronous operations into one task: sending the request and copying the body out of
 * a pipe into the destination. The headers callback starts the copy, the chunk callback feeds the
 * pipe, and the end of the send closes it, which lets the copy run out. Only then is the response
 * handed over, so a caller that sees the task complete finds the destination fully written.
 */
#include "veyla/rest/http_client_extensions.h"

#include <mutex>
#include <optional>

#include "veyla/rest/stream_extensions.h"

namespace veyla::rest {

using platform::net::HttpFailure;
using platform::net::HttpResponse;

namespace {

// Passes the copy task from the headers callback to the completion callback; the lock lets these
// run on different threads.
struct DownloadState {
    std::mutex mutex;
    std::optional<engine::Task<std::int64_t>> copy;  // guarded by mutex
};

}  // namespace

engine::Task<HttpResponse> HttpClientExtensions::DownloadAsync(platform::net::HttpClient& client,
                                                               platform::net::HttpRequest request,
                                                               std::shared_ptr<Stream> destination,
                                                               std::shared_ptr<ProgressSink> progress,
                                                               platform::net::HttpCancel cancellation) {
    auto pipe = std::make_shared<PipeStream>();
    auto state = std::make_shared<DownloadState>();
    request.cancel = cancellation;

    request.onHeaders = [state, pipe, destination, progress, cancellation](const HttpResponse& head) {
        const std::int64_t length = head.contentLength;
        std::function<void(std::int64_t)> report;
        // Without a positive length `report` stays empty, which also rules out a division by zero.
        // With a length of 327680, the first 81920 bytes report 0.25.
        if (progress && length > 0) {
            report = [progress, length](std::int64_t total) {
                progress->Report(static_cast<float>(static_cast<double>(total) / static_cast<double>(length)));
            };
        }
        std::lock_guard lock(state->mutex);
        // The pipe has a single reader, so a second call of the headers callback must not start
        // another copy.
        if (!state->copy) {
            state->copy = StreamExtensions::CopyToAsync(pipe, destination, kCopyBufferSize, std::move(report),
                                                        cancellation);
        }
    };
    request.onChunk = [pipe](platform::net::ByteView chunk) {
        pipe->Push(chunk);
        return true;
    };

    engine::TaskSource<HttpResponse> done;
    engine::Task<HttpResponse> sent = client.Send(std::move(request));
    sent.OnDone([sent, pipe, state, done]() mutable {
        // Must come first, on failure too: the copy reads until the pipe is closed, and without
        // this the task would never complete.
        pipe->Close();
        HttpResponse response = sent.Result();
        std::optional<engine::Task<std::int64_t>> copy;
        {
            std::lock_guard lock(state->mutex);
            copy = state->copy;
        }
        // No headers arrived, for example because the connection failed, so there is no copy to
        // wait for.
        if (!copy) {
            done.SetResult(std::move(response));
            return;
        }
        copy->OnDone([copy = *copy, response = std::move(response), done]() mutable {
            // A transport failure keeps its own error; the copy's error counts only when the
            // transfer itself went well.
            if (std::exception_ptr error = copy.Error(); error && response.failure == HttpFailure::None) {
                response.failure = HttpFailure::Aborted;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    response.error = std::string("copying the body failed: ") + e.what();
                } catch (...) {
                    response.error = "copying the body failed";
                }
            }
            done.SetResult(std::move(response));
        });
    });
    return done.GetTask();
}

}  // namespace veyla::rest
