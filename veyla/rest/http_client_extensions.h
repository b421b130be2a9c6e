#pragma once
// HttpClientExtensions::DownloadAsync: sends a request and streams the
// answer's body into a destination stream while it arrives.
//
// The copy starts as soon as the response headers are in: the body flows
// from the HTTP client's I/O thread through a pipe into `destination`
// (StreamExtensions::CopyToAsync, 81920-byte chunks). After each chunk the
// fraction received (bytes so far ÷ announced content length) goes to
// `progress`; an answer without a content length (chunked) reports nothing.
//
// The task completes with the response once the body is fully copied. Its
// `body` stays empty (the bytes are in `destination`). Transport failures
// are not exceptions: `failure` and `error` say what went wrong, as with
// HttpClient::Send; a copy that fails turns into an Aborted response.
//
// Safe from any thread. The client must outlive the request; the
// destination belongs to the download until the task completes.

#include <cstdint>
#include <memory>

#include "platform/engine/task.h"
#include "platform/net/http_client.h"
#include "platform/net/http_request.h"
#include "veyla/rest/progress_sink.h"
#include "veyla/rest/stream.h"

namespace veyla::rest {

class HttpClientExtensions {
  public:
    static constexpr std::int64_t kCopyBufferSize = 81920;

    static engine::Task<platform::net::HttpResponse> DownloadAsync(
        platform::net::HttpClient& client, platform::net::HttpRequest request,
        std::shared_ptr<Stream> destination, std::shared_ptr<ProgressSink> progress,
        platform::net::HttpCancel cancellation = {});
};

}  // namespace veyla::rest
