/*
 * Tests the stream copy from argument checks to cancellation, using memory streams for fixed data
 * and a pipe for data that arrives from another thread. Failures are compared by their exact
 * message text.
 */
#include "veyla/rest/stream_extensions.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>

namespace veyla::rest {
namespace {

// Gives an empty text for a task that did not fail, so a copy that unexpectedly succeeds shows up
// as a message mismatch.
std::string FailureOf(const engine::Task<std::int64_t>& task) {
    if (!task.IsFaulted()) return "";
    try {
        std::rethrow_exception(task.Error());
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A stream that can do nothing.
class ClosedStream : public Stream {};

TEST(StreamExtensionsTest, ChecksItsArgumentsFirst) {
    auto memory = std::make_shared<MemoryStream>();
    auto closed = std::make_shared<ClosedStream>();
    auto pipe = std::make_shared<PipeStream>();
    struct Case {
        std::shared_ptr<Stream> source, destination;
        std::int64_t size;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, memory, 16, "source"},
        {memory, nullptr, 16, "destination"},
        {closed, memory, 16, "Has to be readable"},
        {memory, closed, 16, "Has to be writable"},
        {memory, pipe, 16, "Has to be writable"},
        {memory, memory, -1, "bufferSize"},
        {memory, memory, 0, "bufferSize"},
    };
    for (const Case& c : cases) {
        auto task = StreamExtensions::CopyToAsync(c.source, c.destination, c.size);
        // The failure must be there on return, without any Wait, which shows that the checks do
        // not go through the worker pool.
        ASSERT_TRUE(task.IsDone()) << c.message;
        EXPECT_EQ(FailureOf(task), c.message);
    }
}

TEST(StreamExtensionsTest, CopiesChunkByChunkAndReportsTotals) {
    std::vector<std::uint8_t> data(250);
    // Fills in 0 to 249, which all fit in a byte and differ, so a lost or swapped chunk would be
    // noticed.
    std::iota(data.begin(), data.end(), 0);
    auto source = std::make_shared<MemoryStream>(data);
    auto destination = std::make_shared<MemoryStream>();
    std::vector<std::int64_t> totals;
    auto task = StreamExtensions::CopyToAsync(source, destination, 100, [&](std::int64_t t) { totals.push_back(t); });
    task.Wait();
    EXPECT_EQ(task.Result(), 250);
    // 250 bytes in chunks of 100 take writes of 100, 100 and 50; the read that returns 0 adds no
    // report.
    EXPECT_EQ(totals, (std::vector<std::int64_t>{100, 200, 250}));
    EXPECT_EQ(destination->bytes(), data);
}

TEST(StreamExtensionsTest, APipeIsReadAsItFills) {
    auto pipe = std::make_shared<PipeStream>();
    auto destination = std::make_shared<MemoryStream>();
    auto task = StreamExtensions::CopyToAsync(pipe, destination, 4);
    std::thread producer([pipe] {
        const std::uint8_t a[] = {1, 2, 3, 4, 5, 6};
        // Six bytes exceed the chunk size of 4, so they need more than one read. The pause then
        // gives the reader a chance to drain the pipe and block before the last byte arrives.
        pipe->Push(a);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint8_t b[] = {7};
        pipe->Push(b);
        // Without this the copy would keep waiting for more bytes and the Wait below would not
        // return.
        pipe->Close();
    });
    task.Wait();
    producer.join();
    EXPECT_EQ(task.Result(), 7);
    EXPECT_EQ(destination->bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(StreamExtensionsTest, CancellationEndsTheCopy) {
    auto pipe = std::make_shared<PipeStream>();
    platform::net::HttpCancel cancel;
    // Cancelling before the copy starts makes the outcome independent of timing: the first check
    // in the loop throws before the waiting byte is read.
    cancel.Cancel();
    const std::uint8_t a[] = {1};
    pipe->Push(a);
    auto task = StreamExtensions::CopyToAsync(pipe, std::make_shared<MemoryStream>(), 4, {}, cancel);
    task.Wait();
    EXPECT_EQ(FailureOf(task), "the copy was cancelled");
}

}  // namespace
}  // namespace veyla::rest
