/*
 * Carries out HTTP exchanges for the shop requests over one shared client. ShopExchange prepares
 * the request in its constructor, sends it in Exchange while chunks collect in a shared body, and
 * Answer then turns response and body into text or an error. Client and test hook sit in
 * function-local slots that the engine's statics reset, after which Client() makes a new client on
 * its next use.
 */
#include "veyla/shop/net_request_base.h"

#include <memory>
#include <mutex>

#include "platform/engine/statics.h"
#include "platform/net/http_status.h"

namespace veyla {

engine::Routine NetRequestBase::DoRequest() {
    EndNotice ended(*this);
    co_await engine::NextFrame{};
}

namespace {

std::unique_ptr<platform::net::HttpClient>& ClientSlot() {
    static std::unique_ptr<platform::net::HttpClient> client;
    return client;
}

ShopHttp::AfterSend& AfterSendSlot() {
    static ShopHttp::AfterSend hook;
    return hook;
}

const bool kRegistered = engine::Statics::Register("veyla.ShopHttp", [] {
    ClientSlot().reset();
    AfterSendSlot() = nullptr;
});

}  // namespace

platform::net::HttpClient& ShopHttp::Client() {
    (void)kRegistered;
    auto& client = ClientSlot();
    if (!client) client = std::make_unique<platform::net::HttpClient>();
    return *client;
}

void ShopHttp::SetAfterSend(AfterSend hook) {
    (void)kRegistered;
    AfterSendSlot() = std::move(hook);
}

ShopExchange::ShopExchange(platform::net::HttpRequest request, std::size_t maxBytes)
    : m_request(std::move(request)), m_body(std::make_shared<Body>()), m_maxBytes(maxBytes) {
    m_request.cancel = m_cancel;
    // A timeout of zero counts as not set and gets the default; a value chosen by the caller is
    // kept.
    if (m_request.timeout.count() == 0) m_request.timeout = NetRequestBase::kTimeout;
    if (m_request.connectTimeout.count() == 0) m_request.connectTimeout = NetRequestBase::kConnectTimeout;
    std::shared_ptr<Body> body = m_body;
    const std::size_t limit = m_maxBytes;
    // The callback holds the body through its own shared_ptr and not through this, so a chunk that
    // arrives after the exchange is destroyed still writes to live memory.
    m_request.onChunk = [body, limit](platform::net::ByteView chunk) {
        // The size is tested before appending, so the text never exceeds the limit. With a limit
        // of 10 and 8 bytes held, a chunk of 2 is taken and a chunk of 3 is refused whole.
        if (body->text.size() + chunk.size() > limit) {
            body->tooLarge = true;
            return false;
        }
        body->text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return true;
    };
}

ShopExchange::~ShopExchange() { m_cancel.Cancel(); }

engine::Routine ShopExchange::Exchange() {
    engine::Task<platform::net::HttpResponse> sent = ShopHttp::Client().Send(m_request);
    if (const ShopHttp::AfterSend& hook = AfterSendSlot()) hook(sent);
    // Awaiting a task that is already done resumes at once, inside the call
    // that started this request; the frame step keeps the answer out of it.
    co_await engine::NextFrame{};
    m_response = co_await std::move(sent);
}

ShopAnswer ShopExchange::Answer() const {
    const platform::net::HttpResponse& response = m_response;
    ShopAnswer answer;
    answer.statusCode = response.statusCode;
    // Size is checked first, so its message wins over any error the response carries, and the
    // partial text is not handed out.
    if (m_body->tooLarge) {
        answer.error = "the answer is larger than " + std::to_string(m_maxBytes) + " bytes";
        return answer;
    }
    answer.text = m_body->text;
    if (!response.HasResponse()) {
        answer.error = response.error.empty() ? std::string("the request failed") : response.error;
    } else if (response.statusCode >= 400) {
        answer.error = "HTTP/1.1 " + std::to_string(response.statusCode) + " " +
                       (response.statusName.empty() ? platform::net::HttpStatusName(response.statusCode) : response.statusName);
    }
    return answer;
}

}  // namespace veyla
