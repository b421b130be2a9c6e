/*
 * Implements the throwing defaults of Stream, a growing memory buffer and a pipe between threads.
 * The pipe's reader sleeps on a condition variable until Push or Close changes the state under the
 * shared mutex.
 */
#include "veyla/rest/stream.h"

#include <algorithm>
#include <stdexcept>

namespace veyla::rest {

std::size_t Stream::Read(std::span<std::uint8_t>) { throw std::logic_error("Has to be readable"); }

void Stream::Write(std::span<const std::uint8_t>) { throw std::logic_error("Has to be writable"); }

std::size_t MemoryStream::Read(std::span<std::uint8_t> buffer) {
    // Over 250 stored bytes, reads with a 100-byte buffer return 100, 100, 50 and then 0.
    const std::size_t n = std::min(buffer.size(), m_bytes.size() - m_readPos);
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_readPos), n, buffer.begin());
    m_readPos += n;
    return n;
}

void MemoryStream::Write(std::span<const std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::size_t PipeStream::Read(std::span<std::uint8_t> buffer) {
    // Returning early avoids waiting for bytes that could not be delivered anyway.
    if (buffer.empty()) return 0;
    std::unique_lock lock(m_mutex);
    // Bytes left at closing are still handed out, so 0 follows only once the pipe is both closed
    // and drained.
    m_cv.wait(lock, [this] { return !m_bytes.empty() || m_closed; });
    const std::size_t n = std::min(buffer.size(), m_bytes.size());
    std::copy_n(m_bytes.begin(), n, buffer.begin());
    m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

void PipeStream::Push(std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    }
    m_cv.notify_all();
}

void PipeStream::Close() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a reader between testing the condition and falling asleep
        // cannot miss it.
        m_closed = true;
    }
    m_cv.notify_all();
}

}  // namespace veyla::rest
