#pragma once
// StreamExtensions::CopyToAsync: copies a stream into another, chunk by
// chunk, on the worker pool.
//
// The arguments are checked first; a bad one gives a task that has already
// failed with std::invalid_argument whose message is exactly:
//   "source" / "destination"   the stream is missing
//   "Has to be readable"       the source cannot read
//   "Has to be writable"       the destination cannot write
//   "bufferSize"               the chunk size is not positive
// Then it reads up to `bufferSize` bytes at a time until a read returns 0,
// writes each chunk and reports the running total after each write to
// `progress` (on the copying thread). A cancelled `cancellation` ends the
// copy between chunks with an error. The task's value is the byte count.
//
// Safe from any thread; the streams belong to the copy until it ends.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/engine/task.h"
#include "platform/net/http_request.h"
#include "veyla/rest/stream.h"

namespace veyla::rest {

class StreamExtensions {
  public:
    static engine::Task<std::int64_t> CopyToAsync(std::shared_ptr<Stream> source,
                                                  std::shared_ptr<Stream> destination,
                                                  std::int64_t bufferSize,
                                                  std::function<void(std::int64_t)> progress = {},
                                                  platform::net::HttpCancel cancellation = {});
};

}  // namespace veyla::rest
