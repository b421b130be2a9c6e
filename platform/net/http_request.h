#pragma once
// HttpRequest, HttpResponse and HttpCancel: what HttpClient sends and
// completes with.
//
// A request carries at most one kind of body:
//   - multipart (AddFile; AddField values then travel as plain parts),
//   - form fields alone (AddField): "application/x-www-form-urlencoded",
//   - bytes (SetText, SetJson, SetBytes) with their content type; SetBytes
//     without a type sends no Content-Type header at all.
// Mixing bytes with fields or files is a caller error that fails the request.
//
// Callbacks run on the client's I/O thread, in this order: onHeaders once the
// final response's headers are in, then onChunk and onProgress for every
// piece of the body as it arrives. They must be quick and must not call into
// the scene; post to the main thread instead. An exception thrown by one
// aborts the request.
//
// Thread rule: requests and responses are plain values. HttpCancel is a
// shared handle that is safe from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/bytes.h"

namespace platform::net {

using files::ByteView;
using files::Bytes;

namespace detail {
class Waker;
}

enum class HttpMethod { Get, Post, Put, Patch, Delete, Head };

struct HttpHeader {
    std::string name;
    std::string value;
};

struct MultipartPart {
    std::string name;
    std::string fileName;          // empty: none (a part from disk keeps its file's name)
    std::string contentType;       // empty: the default for the part
    Bytes data;                    // the bytes, unless filePath is set
    std::filesystem::path filePath;  // read when the request is sent
};

// Cancels the requests that carry it (copies share one flag). A cancelled
// request completes promptly with HttpFailure::Cancelled.
class HttpCancel {
public:
    HttpCancel();
    void Cancel() const;
    bool IsCancelled() const;

private:
    friend class HttpClient;
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::vector<std::weak_ptr<detail::Waker>> wakers;  // guarded by mutex
    };
    std::shared_ptr<State> m_state;
};

enum class HttpFailure {
    None,            // a response arrived in full (any status code)
    Connect,         // the server could not be reached
    Timeout,         // connect or total time-out
    Cancelled,       // HttpCancel, or the client shut down
    Aborted,         // a callback asked to stop or threw
    InvalidRequest,  // the request itself is malformed
    Transport,       // any other transport error
};

struct HttpResponse {
    int statusCode = 0;  // 0 when no response line arrived
    std::string statusName;
    std::vector<HttpHeader> headers;  // of the final response, in order
    std::int64_t contentLength = -1;  // -1: not announced (chunked, or none)
    Bytes body;                       // empty when the request had onChunk
    HttpFailure failure = HttpFailure::None;
    std::string error;  // what went wrong when failure is not None

    bool HasResponse() const { return failure == HttpFailure::None; }
    bool IsSuccess() const { return HasResponse() && statusCode >= 200 && statusCode < 300; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string_view> Header(std::string_view name) const;
    std::string_view Text() const { return files::AsText(body); }
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<HttpHeader> headers;

    std::optional<Bytes> body;
    std::string contentType;  // of `body`; empty sends no Content-Type header
    std::vector<std::pair<std::string, std::string>> formFields;
    std::vector<MultipartPart> parts;

    std::chrono::milliseconds timeout{0};         // whole request; 0: none
    std::chrono::milliseconds connectTimeout{0};  // 0: the library's default
    bool expect100 = false;  // send "Expect: 100-continue" before the body
    bool followRedirects = true;

    std::function<void(const HttpResponse& head)> onHeaders;
    // Receives the body piece by piece; when set, the body is not kept in the
    // response. Returning false aborts the request.
    std::function<bool(ByteView chunk)> onChunk;
    // Bytes received so far and the announced length (-1 when unknown).
    std::function<void(std::int64_t received, std::int64_t total)> onProgress;
    HttpCancel cancel;

    static HttpRequest Get(std::string url);
    static HttpRequest Post(std::string url);

    HttpRequest& SetHeader(std::string name, std::string value);
    HttpRequest& SetText(std::string_view text, std::string type = "text/plain; charset=utf-8");
    HttpRequest& SetJson(std::string_view json) { return SetText(json, "application/json; charset=utf-8"); }
    HttpRequest& SetBytes(Bytes bytes, std::string type = "");
    HttpRequest& AddField(std::string name, std::string value);
    HttpRequest& AddFile(std::string name, std::string fileName, std::string type, Bytes data);
    HttpRequest& AddFileFromDisk(std::string name, std::string fileName, std::string type,
                                 std::filesystem::path path);
};

}  // namespace platform::net
