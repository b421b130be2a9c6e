#pragma once
// Byte streams for the service jobs' downloads.
//
// Stream: the interface that StreamExtensions::CopyToAsync copies between.
// Read blocks until bytes are there and returns 0 only at the end; Write
// takes everything it is given. A stream that cannot read (or write) says
// so through CanRead (CanWrite), and its Read (Write) throws.
//
// MemoryStream: a growable buffer that reads from the front and writes at
// the end. One thread at a time.
//
// PipeStream: bytes pushed by one thread (the HTTP client's I/O thread, as
// the body arrives) and read by another. Push and Close are safe from any
// thread; Read blocks until there are bytes or the pipe is closed. Read
// only; nothing is bounded, so the producer never waits for the reader.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace veyla::rest {

class Stream {
  public:
    virtual ~Stream() = default;
    virtual bool CanRead() const { return false; }
    virtual bool CanWrite() const { return false; }
    virtual std::size_t Read(std::span<std::uint8_t> buffer);
    virtual void Write(std::span<const std::uint8_t> bytes);
};

class MemoryStream : public Stream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    bool CanRead() const override { return true; }
    bool CanWrite() const override { return true; }
    std::size_t Read(std::span<std::uint8_t> buffer) override;
    void Write(std::span<const std::uint8_t> bytes) override;

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }
    std::vector<std::uint8_t> TakeBytes() { return std::move(m_bytes); }

  private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_readPos = 0;
};

class PipeStream : public Stream {
  public:
    bool CanRead() const override { return true; }
    std::size_t Read(std::span<std::uint8_t> buffer) override;

    void Push(std::span<const std::uint8_t> bytes);
    // No more bytes will come; readers get what is left, then 0.
    void Close();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::uint8_t> m_bytes;  // guarded by m_mutex
    bool m_closed = false;             // guarded by m_mutex
};

}  // namespace veyla::rest
