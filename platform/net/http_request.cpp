/*
 * Implements the cancel handle, the header lookup and the calls that fill a request. The latter
 * just store values and return the request for chaining; conflicting bodies are not detected here
 * but when the request is sent.
 */
#include "platform/net/http_request.h"

#include "platform/net/http_waker.h"

namespace platform::net {

HttpCancel::HttpCancel() : m_state(std::make_shared<State>()) {}

void HttpCancel::Cancel() const {
    // Set before the wake-ups, so a thread that is woken finds the flag already raised.
    m_state->cancelled.store(true);
    std::vector<std::weak_ptr<detail::Waker>> wakers;
    {
        std::lock_guard lock(m_state->mutex);
        // Copied so that Wake runs without the mutex held. A waker that has since been destroyed
        // fails to lock below and is skipped.
        wakers = m_state->wakers;
    }
    for (auto& weak : wakers) {
        if (auto waker = weak.lock()) waker->Wake();
    }
}

bool HttpCancel::IsCancelled() const { return m_state->cancelled.load(); }

std::optional<std::string_view> HttpResponse::Header(std::string_view name) const {
    // Folds ASCII letters only, independent of the locale.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const HttpHeader& header : headers) {
        if (header.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(header.name[i]) == lower(name[i]);
        // The view points into this response and is valid only while its headers stay unchanged.
        if (same) return std::string_view(header.value);
    }
    return std::nullopt;
}

HttpRequest HttpRequest::Get(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Get;
    request.url = std::move(url);
    return request;
}

HttpRequest HttpRequest::Post(std::string url) {
    HttpRequest request;
    request.method = HttpMethod::Post;
    request.url = std::move(url);
    return request;
}

HttpRequest& HttpRequest::SetHeader(std::string name, std::string value) {
    // Appends without replacing, so setting a name twice keeps both entries.
    headers.push_back(HttpHeader{std::move(name), std::move(value)});
    return *this;
}

HttpRequest& HttpRequest::SetText(std::string_view text, std::string type) {
    // Even empty text sets the optional, so the request then has a body of zero bytes.
    body = files::ToBytes(text);
    contentType = std::move(type);
    return *this;
}

HttpRequest& HttpRequest::SetBytes(Bytes bytes, std::string type) {
    body = std::move(bytes);
    contentType = std::move(type);
    return *this;
}

HttpRequest& HttpRequest::AddField(std::string name, std::string value) {
    formFields.emplace_back(std::move(name), std::move(value));
    return *this;
}

HttpRequest& HttpRequest::AddFile(std::string name, std::string fileName, std::string type, Bytes data) {
    parts.push_back(MultipartPart{std::move(name), std::move(fileName), std::move(type), std::move(data), {}});
    return *this;
}

HttpRequest& HttpRequest::AddFileFromDisk(std::string name, std::string fileName, std::string type,
                                          std::filesystem::path path) {
    parts.push_back(MultipartPart{std::move(name), std::move(fileName), std::move(type), {}, std::move(path)});
    return *this;
}

}  // namespace platform::net
