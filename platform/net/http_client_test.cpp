/*
 * Runs a real HttpClient against an HTTP server started in the same process and checks what each
 * side saw. The fixture registers the routes and starts the server before a test body runs. A test
 * then builds a request, sends it and blocks in Await until the task completes. Several routes
 * hold back their answer on a gate or a counter, so that time-outs, cancelling, shutdown and
 * concurrency can be observed while a request is still open. TearDown opens the gate first and
 * then destroys the client, while the server still exists.
 */
#include "platform/net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <stdlib.h>

#include "platform/files/digest.h"
#include "testing/net/free_port.h"
#include "testing/net/http_test_server.h"

namespace platform::net {
namespace {

using namespace std::chrono_literals;

// Longer than the 5 s that the /slow and /together handlers wait at most, so those handlers give
// up before Await does.
constexpr auto kBound = 10s;

// Waits for a task with a bound, so a broken client fails the test instead
// of hanging it.
HttpResponse Await(const engine::Task<HttpResponse>& task) {
    // Shared with the callback, because after a time-out Await returns while the task may still
    // complete later and set the promise.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    task.OnDone([done] { done->set_value(); });
    if (future.wait_for(kBound) != std::future_status::ready) {
        ADD_FAILURE() << "request did not complete";
        // This default response has failure None and status 0, so HasResponse() is true for it but
        // IsSuccess() is false. The failure recorded above is what marks the test as failed.
        return HttpResponse{};
    }
    return task.Result();
}

// The same size and seed give the same bytes, so a handler and a test can each build the expected
// body without sharing it. The cast keeps the low eight bits of each number, so zero bytes occur
// too.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng());
    return out;
}

// A gate that server handlers wait on, with a bound, until the test opens it.
class Gate {
public:
    // The gate has no way to close again: later calls to Wait return true at once.
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    // Returns true if the gate is open and false if the bound ran out first. The predicate is
    // checked before sleeping, so an Open that came earlier is not missed.
    bool Wait(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, bound, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

// Handlers run on server threads and use the members below through `this`. Those members are
// declared before m_server, so they are destroyed after it.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& s = m_server.server();
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            // matches[0] is the whole path and matches[1] the digits, so /status/404 answers with
            // 404.
            res.status = std::stoi(req.matches[1]);
            res.set_content("status body", "text/plain");
        });
        s.Get("/echo-headers", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Reply", "pong");
            res.set_content(req.get_header_value("X-Test") + "|" + req.get_param_value("q"), "text/plain");
        });
        // Reports what arrived in a fixed order: type, expect, size, hash. A missing Content-Type
        // reads as an empty value, a missing Expect as "none".
        s.Post("/inspect", [](const httplib::Request& req, httplib::Response& res) {
            std::string report = "type=" + req.get_header_value("Content-Type") +
                                 ";expect=" + (req.has_header("Expect") ? req.get_header_value("Expect") : "none") +
                                 ";size=" + std::to_string(req.body.size()) +
                                 ";sha=" + files::Sha256Hex(req.body, files::HexCase::Lower);
            res.set_content(report, "text/plain");
        });
        s.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_param_value("username") + "|" + req.get_param_value("note"), "text/plain");
        });
        s.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            std::string report;
            // The map is ordered by part name, not by the order of sending, so the test searches
            // for single entries instead of comparing the whole report.
            for (const auto& [key, file] : req.files) {
                report += key + "{" + file.filename + "," + file.content_type + "," +
                          files::Sha256Hex(file.content, files::HexCase::Lower) + "}";
            }
            res.set_content(report, "text/plain");
        });
        s.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(m_blob, "application/octet-stream");
        });
        s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            // The provider is called again with the number of bytes written so far. Offset 0
            // writes 1000 times 'a', offset 9000 writes 1000 times 'j', and offset 10000 ends the
            // body.
            res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 10 * 1000) {
                    sink.done();
                    return true;
                }
                std::string piece(1000, static_cast<char>('a' + offset / 1000));
                return sink.write(piece.data(), piece.size());
            });
        });
        s.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                // One byte, then nothing until the gate opens or the client leaves.
                sink.write("x", 1);
                // True asks for another call, so while the gate is shut a further byte follows
                // about every 20 ms. False ends the handler without sink.done(), so this body has
                // no regular end.
                return !m_release.Wait(20ms) && sink.is_writable();
            });
        });
        // Raises the flag before waiting, which tells the shutdown test that its request is open
        // on the server.
        s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            m_slowArrived = true;
            m_release.Wait(5s);
            res.set_content("late", "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/status/200");
        });
        s.Get(R"(/together/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Answers only once all five requests are being served at once.
            std::unique_lock lock(m_togetherMutex);
            // Counted under the mutex; the wait below releases it so that the other handlers can
            // get in. The server must run five handlers at once for this route to answer 200.
            ++m_togetherArrived;
            m_togetherCv.notify_all();
            bool all = m_togetherCv.wait_for(lock, 5s, [&] { return m_togetherArrived >= 5; });
            // Released before the 512 KiB body is built, so the other handlers can leave their
            // wait meanwhile.
            lock.unlock();
            res.status = all ? 200 : 503;
            // The number in the path is the seed, so each download has its own content, which the
            // test can rebuild.
            res.set_content(RandomBytes(512 * 1024, static_cast<unsigned>(std::stoi(req.matches[1]))),
                            "application/octet-stream");
        });
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // server.
        ASSERT_TRUE(m_server.Start());
    }

    void TearDown() override {
        // Lets handlers still parked in /slow or /trickle return instead of sitting out their
        // wait. Resetting the client next does nothing if the test has already destroyed it.
        m_release.Open();
        m_client.reset();
    }

    std::string m_blob = RandomBytes(3 * 1024 * 1024 + 5, 11);
    Gate m_release;
    // Atomic because a server thread sets it while the test thread polls it.
    std::atomic<bool> m_slowArrived{false};
    std::mutex m_togetherMutex;
    std::condition_variable m_togetherCv;
    // Guarded by m_togetherMutex. It is never reset, which works because gtest builds a new
    // fixture for each test.
    int m_togetherArrived = 0;
    fixtures::HttpTestServer m_server;
    // Destroyed before the server (TearDown), so its connections close first.
    std::unique_ptr<HttpClient> m_client = std::make_unique<HttpClient>(HttpClientOptions{false, ""});
};

TEST_F(HttpClientTest, StatusCodesAndTheirNames) {
    const std::tuple<int, const char*, bool> cases[] = {
        {200, "OK", true},         {201, "Created", true},
        {404, "NotFound", false},  {500, "InternalServerError", false},
        {503, "ServiceUnavailable", false},
    };
    for (const auto& [code, name, success] : cases) {
        HttpResponse response = Await(m_client->Send(HttpRequest::Get(m_server.Url("/status/" + std::to_string(code)))));
        // Holds for 404 and 500 too: an error status is still a complete response, and only
        // IsSuccess() looks at the code.
        EXPECT_TRUE(response.HasResponse()) << response.error;
        EXPECT_EQ(response.statusCode, code);
        EXPECT_EQ(response.statusName, name);
        EXPECT_EQ(response.IsSuccess(), success);
        EXPECT_EQ(response.Text(), "status body");
        // "status body" is 11 bytes long.
        EXPECT_EQ(response.contentLength, 11);
    }
}

TEST_F(HttpClientTest, SendsHeadersAndReadsResponseHeaders) {
    HttpRequest request = HttpRequest::Get(m_server.Url("/echo-headers?q=a%20b"));
    request.SetHeader("X-Test", "ping");
    HttpResponse response = Await(m_client->Send(std::move(request)));
    ASSERT_TRUE(response.IsSuccess()) << response.error;
    EXPECT_EQ(response.Text(), "ping|a b");
    // The server sent "X-Reply", so this also checks that case is ignored. The assertion guards
    // the dereference below.
    ASSERT_TRUE(response.Header("x-reply"));
    EXPECT_EQ(*response.Header("x-reply"), "pong");
    EXPECT_FALSE(response.Header("X-Missing"));
}

TEST_F(HttpClientTest, BodiesArriveAsSentWithTheirContentType) {
    const std::string binary = RandomBytes(2 * 1024 * 1024, 4);  // large enough that curl would ask to continue
    struct Case {
        const char* label;
        HttpRequest request;
        std::string expectedPrefix;
    };
    std::vector<Case> cases;
    // The size counts bytes, not characters: "é" takes two bytes in UTF-8, which makes 6.
    cases.push_back({"text", HttpRequest::Post(m_server.Url("/inspect")).SetText("héllo"),
                     "type=text/plain; charset=utf-8;expect=none;size=6;"});
    cases.push_back({"json", HttpRequest::Post(m_server.Url("/inspect")).SetJson("{\"a\":1}"),
                     "type=application/json; charset=utf-8;expect=none;size=7;"});
    // Without a type no Content-Type header is sent, hence the empty value after "type=".
    cases.push_back({"raw", HttpRequest::Post(m_server.Url("/inspect")).SetBytes(files::ToBytes(binary)),
                     "type=;expect=none;size=" + std::to_string(binary.size()) + ";sha=" +
                         files::Sha256Hex(binary, files::HexCase::Lower)});
    HttpRequest asked = HttpRequest::Post(m_server.Url("/inspect"));
    asked.SetBytes(files::ToBytes(binary), "application/octet-stream");
    asked.expect100 = true;
    cases.push_back({"expect", std::move(asked), "type=application/octet-stream;expect=100-continue;"});
    for (Case& c : cases) {
        HttpResponse response = Await(m_client->Send(std::move(c.request)));
        ASSERT_TRUE(response.IsSuccess()) << c.label << ": " << response.error;
        // Compares only as much of the report as the case spells out, so the text and JSON cases
        // leave out the hash, and the last case leaves out the size as well.
        EXPECT_EQ(response.Text().substr(0, c.expectedPrefix.size()), c.expectedPrefix) << c.label;
    }
}

TEST_F(HttpClientTest, FormFieldsAreUrlEncoded) {
    HttpRequest request = HttpRequest::Post(m_server.Url("/form"));
    // The values contain the separators of the form encoding. Sent unescaped, "li&lei=1" would
    // arrive as username "li" plus a second field "lei".
    request.AddField("username", "li&lei=1").AddField("note", "50% 完成");
    HttpResponse response = Await(m_client->Send(std::move(request)));
    ASSERT_TRUE(response.IsSuccess()) << response.error;
    EXPECT_EQ(response.Text(), "li&lei=1|50% 完成");
}

TEST_F(HttpClientTest, MultipartAsTheServerSeesIt) {
    // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds the
    // real directory name.
    char pattern[] = "/tmp/orvel-http-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path onDisk = std::filesystem::path(pattern) / "capture.jpg";
    const std::string diskBytes = RandomBytes(70000, 8);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the request reads it.
    std::ofstream(onDisk, std::ios::binary) << diskBytes;
    // The explicit length 5 keeps the zero bytes; without it the string would end at the first one
    // and be empty.
    const std::string memoryBytes = std::string("\0\x01gz\0", 5) + RandomBytes(1000, 9);

    HttpRequest request = HttpRequest::Post(m_server.Url("/upload"));
    request.AddField("clientId", "id-1").AddField("roomCode", "A1");
    request.AddFile("files", "photo.png", "application/x-gzip", files::ToBytes(memoryBytes));
    // With no file name given, the part takes the name of the file on disk, "capture.jpg".
    request.AddFileFromDisk("disk", "", "image/jpeg", onDisk);
    HttpResponse response = Await(m_client->Send(std::move(request)));
    // Must come after Await, since the file is read when the request is sent. It stands before the
    // assertions so that a failing one does not leave the directory behind.
    std::filesystem::remove_all(pattern);
    ASSERT_TRUE(response.IsSuccess()) << response.error;
    const std::string text(response.Text());
    // Plain fields are parts without a file name or type.
    EXPECT_NE(text.find("clientId{,," + files::Sha256Hex("id-1", files::HexCase::Lower) + "}"), std::string::npos)
        << text;
    EXPECT_NE(text.find("roomCode{,," + files::Sha256Hex("A1", files::HexCase::Lower) + "}"), std::string::npos);
    EXPECT_NE(text.find("files{photo.png,application/x-gzip," +
                        files::Sha256Hex(memoryBytes, files::HexCase::Lower) + "}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("disk{capture.jpg,image/jpeg," + files::Sha256Hex(diskBytes, files::HexCase::Lower) + "}"),
              std::string::npos)
        << text;
}

TEST_F(HttpClientTest, StreamedDownloadWithContentLength) {
    std::string streamed;
    int chunks = 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    int headerCalls = 0;
    std::int64_t announced = 0;
    // The callbacks fill these locals on the I/O thread. The test reads them after Await, when the
    // exchange is over, so they need no lock.
    HttpRequest request = HttpRequest::Get(m_server.Url("/blob"));
    request.onHeaders = [&](const HttpResponse& head) {
        ++headerCalls;
        announced = head.contentLength;
        EXPECT_EQ(head.statusCode, 200);
        EXPECT_TRUE(streamed.empty()) << "headers come before the body";
    };
    request.onChunk = [&](files::ByteView chunk) {
        streamed.append(files::AsText(chunk));
        ++chunks;
        return true;
    };
    request.onProgress = [&](std::int64_t received, std::int64_t total) { progress.emplace_back(received, total); };
    HttpResponse response = Await(m_client->Send(std::move(request)));
    ASSERT_TRUE(response.IsSuccess()) << response.error;
    const auto size = static_cast<std::int64_t>(m_blob.size());
    EXPECT_EQ(headerCalls, 1);
    EXPECT_EQ(announced, size);
    EXPECT_EQ(response.contentLength, size);
    EXPECT_TRUE(response.body.empty()) << "a streamed body is not kept";
    EXPECT_TRUE(streamed == m_blob);
    EXPECT_GT(chunks, 1);
    // One progress report is expected per chunk, and the last one must show the full size both as
    // received and as total.
    ASSERT_EQ(progress.size(), static_cast<std::size_t>(chunks));
    EXPECT_EQ(progress.back(), std::make_pair(size, size));
}

TEST_F(HttpClientTest, ChunkedDownloadHasNoContentLength) {
    std::vector<std::int64_t> totals;
    std::int64_t last = 0;
    HttpRequest request = HttpRequest::Get(m_server.Url("/chunked"));
    request.onProgress = [&](std::int64_t received, std::int64_t total) {
        totals.push_back(total);
        last = received;
    };
    HttpResponse response = Await(m_client->Send(std::move(request)));
    ASSERT_TRUE(response.IsSuccess()) << response.error;
    EXPECT_EQ(response.contentLength, -1);
    // Fatal, because substr(9997) below would throw on a shorter body.
    ASSERT_EQ(response.body.size(), 10000u);
    EXPECT_EQ(response.Text().substr(0, 3), "aaa");
    EXPECT_EQ(response.Text().substr(9997), "jjj");
    EXPECT_EQ(last, 10000);
    // Without this the loop below would pass even if onProgress had never been called.
    ASSERT_FALSE(totals.empty());
    for (std::int64_t total : totals) EXPECT_EQ(total, -1);
}

TEST_F(HttpClientTest, TimeOutEndsASlowRequest) {
    HttpRequest request = HttpRequest::Get(m_server.Url("/slow"));
    request.timeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    HttpResponse response = Await(m_client->Send(std::move(request)));
    // Well below the 5 s the handler waits, so passing means the client's time-out ended the
    // request and not a late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(response.failure, HttpFailure::Timeout);
    EXPECT_FALSE(response.error.empty());
    EXPECT_FALSE(response.IsSuccess());
}

TEST_F(HttpClientTest, CancelAndCallbackAbortEndTheRequest) {
    std::promise<void> firstByte;
    std::atomic<bool> signalled{false};
    HttpRequest request = HttpRequest::Get(m_server.Url("/trickle"));
    // Taken before the request is moved away. The copy shares its flag with the request, so it can
    // still cancel it.
    HttpCancel cancel = request.cancel;
    request.onChunk = [&](files::ByteView) {
        // Further bytes may arrive before the cancel takes effect, and a second set_value would
        // throw, which would abort the request instead.
        if (!signalled.exchange(true)) firstByte.set_value();
        return true;
    };
    engine::Task<HttpResponse> task = m_client->Send(std::move(request));
    // Makes sure the cancel hits a transfer whose body has already begun.
    ASSERT_EQ(firstByte.get_future().wait_for(kBound), std::future_status::ready);
    cancel.Cancel();
    HttpResponse response = Await(task);
    EXPECT_EQ(response.failure, HttpFailure::Cancelled);

    HttpRequest refusing = HttpRequest::Get(m_server.Url("/trickle"));
    refusing.onChunk = [](files::ByteView) { return false; };
    HttpResponse aborted = Await(m_client->Send(std::move(refusing)));
    EXPECT_EQ(aborted.failure, HttpFailure::Aborted);
    EXPECT_NE(aborted.error.find("chunk callback"), std::string::npos) << aborted.error;
}

TEST_F(HttpClientTest, FiveDownloadsRunConcurrently) {
    std::vector<engine::Task<HttpResponse>> tasks;
    // The requests are all sent before the first Await. Waiting inside this loop would leave each
    // handler alone until its 5 s ran out, and it would answer 503.
    for (int i = 0; i < 5; ++i) tasks.push_back(m_client->Send(HttpRequest::Get(m_server.Url("/together/" + std::to_string(i)))));
    for (int i = 0; i < 5; ++i) {
        HttpResponse response = Await(tasks[i]);
        // The server answers 200 only when all five were in flight together.
        EXPECT_EQ(response.statusCode, 200) << i << ": " << response.error;
        // The bodies differ by seed, so bytes mixed up between transfers would show here.
        EXPECT_TRUE(response.body == files::ToBytes(RandomBytes(512 * 1024, static_cast<unsigned>(i)))) << i;
    }
}

TEST_F(HttpClientTest, FollowsRedirectsOverHttpOnly) {
    int headerCalls = 0;
    HttpRequest request = HttpRequest::Get(m_server.Url("/redirect"));
    request.onHeaders = [&](const HttpResponse& head) {
        ++headerCalls;
        // The redirect's own response must not reach this callback; its 3xx status would fail the
        // check.
        EXPECT_EQ(head.statusCode, 200);
    };
    HttpResponse response = Await(m_client->Send(std::move(request)));
    EXPECT_EQ(response.statusCode, 200) << response.error;
    EXPECT_EQ(response.Text(), "status body");
    EXPECT_EQ(headerCalls, 1);

    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x"}) {
        HttpResponse refused = Await(m_client->Send(HttpRequest::Get(url)));
        EXPECT_EQ(refused.failure, HttpFailure::InvalidRequest) << url;
        EXPECT_TRUE(refused.body.empty());
    }
}

TEST_F(HttpClientTest, FailuresAreValues) {
    // The connection is refused as long as nothing listens on this port when the request goes out.
    files::Result<int> port = fixtures::FreeLoopbackPort();
    ASSERT_TRUE(port);
    HttpResponse refused =
        Await(m_client->Send(HttpRequest::Get("http://127.0.0.1:" + std::to_string(*port) + "/x")));
    EXPECT_EQ(refused.failure, HttpFailure::Connect);
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_FALSE(refused.error.empty());

    HttpRequest mixed = HttpRequest::Post(m_server.Url("/inspect"));
    // A bytes body together with a form field is a mix the client rejects.
    mixed.SetText("x").AddField("a", "b");
    EXPECT_EQ(Await(m_client->Send(std::move(mixed))).failure, HttpFailure::InvalidRequest);

    HttpRequest missingFile = HttpRequest::Post(m_server.Url("/upload"));
    missingFile.AddFileFromDisk("f", "", "", "/nonexistent/orvel/file.bin");
    HttpResponse missing = Await(m_client->Send(std::move(missingFile)));
    EXPECT_EQ(missing.failure, HttpFailure::InvalidRequest);
    EXPECT_NE(missing.error.find("/nonexistent/orvel/file.bin"), std::string::npos);
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsOutstandingRequests) {
    engine::Task<HttpResponse> task = m_client->Send(HttpRequest::Get(m_server.Url("/slow")));
    // The request must be open on the server before the client goes away; otherwise this would
    // test a request that had not got there yet.
    const auto reached = std::chrono::steady_clock::now() + kBound;
    while (!m_slowArrived && std::chrono::steady_clock::now() < reached) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(m_slowArrived);
    const auto start = std::chrono::steady_clock::now();
    m_client.reset();
    // Below the 5 s handler wait, so the destructor cannot have waited for the server's answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Checked without Await: the task must be complete by the time the destructor returns.
    ASSERT_TRUE(task.IsDone());
    EXPECT_EQ(task.Result().failure, HttpFailure::Cancelled);
}

}  // namespace
}  // namespace platform::net
