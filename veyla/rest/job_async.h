#pragma once
// JobAsync: the base of the localization service jobs, one per service call.
//
// A job is made on the main thread; it copies the service's base URL from
// VAZidoviroZavezODO::localizationServer() then (a missing settings
// component logs its error and leaves the URL empty). RunJobAsync():
//   1. logs the banner "*************************** <ClassName> ***************************"
//      (27 asterisks on each side; the status job logs none);
//   2. calls OnStart;
//   3. POSTs the request body to "<server>/<endpoint>" through the shared
//      client (VAZidoviroZavezODO::client()), streaming the answer into
//      memory with Progress as the progress sink;
//   4. on a 2xx answer parses the body into the job's result record and
//      calls OnResult with it (the job never looks at "error": the caller
//      does);
//   5. on any other status logs the error "Error: <status name>" and calls
//      OnError with the response; OnResult is not called.
// The task completes once the callback has run. A transport failure, an
// answer that is not the expected JSON, or a request that cannot be built
// (a capture file that cannot be read) fails the task instead, after a
// warning in the log; callers treat a failed task as a failed call.
//
// Callbacks run on the main thread, in a later frame than RunJobAsync. The
// task keeps what it needs alive, so the job object itself may go away
// once RunJobAsync has returned.
//
// Thread rule: make and run jobs on the main thread.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/engine/task.h"
#include "platform/files/bytes.h"
#include "platform/files/result.h"
#include "platform/net/http_request.h"
#include "veyla/rest/json_fields.h"
#include "veyla/rest/progress_sink.h"
#include "veyla/rest/sdk_results.h"

namespace veyla {

class JobAsync {
  public:
    // A JSON body goes as text/plain; binary bodies go without a type.
    struct Body {
        std::string contentType;
        platform::files::Bytes bytes;
    };
    using ResultParser = std::shared_ptr<SDKResultBase> (*)(const rest::OJson&);

    JobAsync();
    virtual ~JobAsync() = default;

    std::string server;
    std::function<void()> OnStart;
    std::function<void(const platform::net::HttpResponse&)> OnError;
    std::function<void(const SDKResultBase&)> OnResult;
    std::shared_ptr<rest::ProgressSink> Progress = rest::ProgressSink::Create();

    // Longest wait for one exchange; a hung service fails the job instead
    // of keeping its caller waiting for ever.
    std::chrono::milliseconds timeout{100000};
    std::chrono::milliseconds connectTimeout{10000};

    engine::Task<void> RunJobAsync();

    // The job's class name, as its banner shows it.
    virtual std::string ClassName() const = 0;
    virtual std::string Endpoint() const = 0;
    // The request as it goes on the wire.
    virtual platform::files::Result<Body> BuildBody() const = 0;

  protected:
    virtual bool LogsBanner() const { return true; }
    // Text logged before the raw answer of a successful call ("" for none).
    virtual std::string RawAnswerPrefix() const { return {}; }
    virtual ResultParser Parser() const = 0;

    // A JSON body of `request`.
    static Body JsonBody(const rest::OJson& request);
    // The request's JSON text, a zero byte, then `image`.
    static Body BinaryBody(const rest::OJson& request, platform::files::ByteView image);
};

}  // namespace veyla
