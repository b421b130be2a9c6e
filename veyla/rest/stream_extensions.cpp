/*
 * Checks the arguments of a stream copy on the calling thread, then runs the copy loop on a
 * worker. Bad arguments come back as a failed task and are not thrown at the caller, so callers
 * handle both kinds of failure in one place.
 */
#include "veyla/rest/stream_extensions.h"

#include <stdexcept>
#include <vector>

#include "platform/engine/workers.h"

namespace veyla::rest {

namespace {

engine::Task<std::int64_t> Failed(const char* message) {
    return engine::Task<std::int64_t>::FromException(std::make_exception_ptr(std::invalid_argument(message)));
}

}  // namespace

engine::Task<std::int64_t> StreamExtensions::CopyToAsync(std::shared_ptr<Stream> source,
                                                         std::shared_ptr<Stream> destination,
                                                         std::int64_t bufferSize,
                                                         std::function<void(std::int64_t)> progress,
                                                         platform::net::HttpCancel cancellation) {
    // The null checks must precede the CanRead and CanWrite calls, which dereference the pointers.
    if (!source) return Failed("source");
    if (!destination) return Failed("destination");
    if (!source->CanRead()) return Failed("Has to be readable");
    if (!destination->CanWrite()) return Failed("Has to be writable");
    // A zero-sized chunk could never move a byte.
    if (bufferSize <= 0) return Failed("bufferSize");

    // The closure owns both streams, so they outlive the caller's own references while the copy
    // runs.
    return engine::Workers::Run([source = std::move(source), destination = std::move(destination), bufferSize,
                                 progress = std::move(progress), cancellation]() -> std::int64_t {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
        std::int64_t total = 0;
        for (;;) {
            // Tested once per round, before the read; chunks already written stay in the
            // destination.
            if (cancellation.IsCancelled()) throw std::runtime_error("the copy was cancelled");
            const std::size_t n = source->Read(buffer);
            // A short read is not the end; only 0 is.
            if (n == 0) break;
            // Passes on just the `n` bytes of this read, since the rest of the buffer may hold
            // older data.
            destination->Write(std::span<const std::uint8_t>(buffer.data(), n));
            total += static_cast<std::int64_t>(n);
            if (progress) progress(total);
        }
        return total;
    });
}

}  // namespace veyla::rest
