#pragma once
// NetRequestBase: one request of the shop chain (GPS fix, shop list, scene,
// map). Each request is a fresh object; its DoRequest routine is started on
// the RequestManager, which keeps the object alive until the routine ends.
//
// OnSuccess and OnFailed receive the request itself, so a handler reads the
// request's result from it; several handlers may be chained on each. The
// base DoRequest waits one frame and ends; the requests replace it.
//
// Requests share one HTTP client (ShopHttp), made on first use and shut
// down with the engine's statics.
//
// A request's answer is handled in a later frame than the one the request
// was started in, even when the exchange is over before the routine looks
// (a loopback server on a loaded machine answers that fast). A request is
// usually started from the previous request's success handler; handling its
// answer there, at once, would run the whole next step (and the map load
// after it) before the previous request has ended and told its end.
//
// Thread rule: main thread only (the routines resume on the main thread).

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/input/signal.h"
#include "platform/engine/routine.h"
#include "platform/net/http_client.h"

namespace veyla {

class NetRequestBase {
public:
    NetRequestBase() = default;
    NetRequestBase(const NetRequestBase&) = delete;
    NetRequestBase& operator=(const NetRequestBase&) = delete;
    virtual ~NetRequestBase() = default;

    std::string serverUrl;
    float longitude = 0;
    float latitude = 0;
    engine::Signal<NetRequestBase&> OnFailed;
    engine::Signal<NetRequestBase&> OnSuccess;
    // Raised as the request's routine ends (or is stopped), at once: before
    // anything else runs, so observers see the steps in the order they
    // happened.
    engine::Signal<NetRequestBase&> OnEnded;

    virtual engine::Routine DoRequest();

    // The answers a request waits for at most, and the largest answer it
    // reads (a record; maps have their own bound).
    static constexpr std::chrono::seconds kTimeout{30};
    static constexpr std::chrono::seconds kConnectTimeout{10};
    static constexpr std::size_t kMaxAnswerBytes = std::size_t{8} << 20;

protected:
    // The first local of every DoRequest: raises OnEnded when the routine's
    // frame lets go of its locals.
    class EndNotice {
    public:
        explicit EndNotice(NetRequestBase& request) : m_request(request) {}
        ~EndNotice() { m_request.OnEnded.Emit(m_request); }
        EndNotice(const EndNotice&) = delete;
        EndNotice& operator=(const EndNotice&) = delete;

    private:
        NetRequestBase& m_request;
    };
};

// The HTTP client of the shop requests.
class ShopHttp {
public:
    static platform::net::HttpClient& Client();

    // For tests: runs on the main thread right after a request was handed to
    // the client, with the task of its response (a test may wait there until
    // the exchange is over). Cleared with the engine's statics.
    using AfterSend = std::function<void(const engine::Task<platform::net::HttpResponse>&)>;
    static void SetAfterSend(AfterSend hook);
};

// What a request learned from one exchange: the status and body text when
// a response arrived, and the text to log when the exchange failed (a
// transport error, an HTTP error status of 400 and above, or a body beyond
// the request's bound).
struct ShopAnswer {
    int statusCode = 0;
    std::string text;
    std::optional<std::string> error;
};

// One exchange with the shop server, for a routine:
//
//     ShopExchange exchange(std::move(request), maxBytes);
//     auto exchanged = exchange.Exchange();
//     co_await exchanged;
//     ShopAnswer answer = exchange.Answer();
//
// Exchange() sends the request at once and ends no earlier than the next
// frame's routines, when the response is in. The body is collected up to
// `maxBytes`. Destroying the exchange (the routine ends or is stopped)
// cancels a request still under way.
class ShopExchange {
public:
    ShopExchange(platform::net::HttpRequest request, std::size_t maxBytes);
    ~ShopExchange();
    ShopExchange(const ShopExchange&) = delete;
    ShopExchange& operator=(const ShopExchange&) = delete;

    engine::Routine Exchange();
    // After Exchange() has ended.
    ShopAnswer Answer() const;

private:
    struct Body {
        std::string text;
        bool tooLarge = false;
    };
    platform::net::HttpRequest m_request;
    platform::net::HttpCancel m_cancel;
    platform::net::HttpResponse m_response;
    std::shared_ptr<Body> m_body;
    std::size_t m_maxBytes;
};

}  // namespace veyla
