/*
 * Builds the backend's requests, sends them through one lazily made HTTP client and hands the
 * answers back on the main thread. The request builders and readers are separate from the sending,
 * so they can be used without a network. Login, UploadImage and Download go through SendThen,
 * which ties each completion to a liveness token. Reset replaces that token and drops the client,
 * so completions of earlier requests are ignored and the next call starts with a new client.
 */
#include "kavrin/core/api.h"

#include <memory>
#include <mutex>

#include "kavrin/core/channel_manager.h"
#include "kavrin/core/config.h"
#include "kavrin/core/json_helper.h"
#include "kavrin/core/log_message_manager.h"
#include "platform/engine/debug.h"
#include "platform/engine/main_thread.h"
#include "platform/engine/statics.h"
#include "platform/net/http_client.h"

namespace kavrin {
namespace {

using platform::net::HttpClient;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

// The shared client and a generation that outdates completions of a client
// that was reset.
struct Shared {
    std::mutex mutex;
    std::unique_ptr<HttpClient> client;
    // Only its lifetime matters, not its value: sends keep weak pointers to it, and these expire
    // once Reset puts a new one in its place.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

Shared& State() {
    static Shared s;
    return s;
}

HttpClient& Client() {
    Shared& s = State();
    std::lock_guard lock(s.mutex);
    // Proxy settings in the environment are not applied to backend calls.
    if (!s.client) s.client = std::make_unique<HttpClient>(platform::net::HttpClientOptions{.useEnvironmentProxy = false});
    return *s.client;
}

// Registered during static initialisation, so the engine's reset of statics also drops the client.
const bool kRegistered = engine::Statics::Register("kavrin.Api", [] { Api::Reset(); });

void AddCredentials(HttpRequest& request) {
    request.AddField("clientId", Config::clientId);
    request.AddField("clientSecret", Config::clientSecret);
}

// Sends and runs `done` on the main thread with the response, unless the
// client was reset meanwhile.
void SendThen(HttpRequest request, std::function<void(const HttpResponse&)> done) {
    std::weak_ptr<bool> alive = State().alive;
    auto task = Client().Send(std::move(request));
    // The completion captures the task itself, which keeps the result reachable until the posted
    // call has read it.
    task.OnDone([task, alive, done = std::move(done)] {
        engine::MainThread::Post([task, alive, done] {
            // Tested when the posted call runs, not when the request completes, so a Reset between
            // the two still drops the answer. A faulted task has no result to read, and `done` is
            // not called for it.
            if (alive.expired() || task.IsFaulted()) return;
            done(task.Result());
        });
    });
}

}  // namespace

std::string Api::Url(std::string_view path) { return Config::apiAddress + Config::apiPath + std::string(path); }

Result<LoginResponses> Api::ReadLogin(std::string_view body) { return JsonHelper::FromJson<LoginResponses>(body); }

Result<UploadImageResponses> Api::ReadUpload(std::string_view body) {
    return JsonHelper::FromJson<UploadImageResponses>(body);
}

HttpRequest Api::LoginRequest() {
    HttpRequest request = HttpRequest::Post(Url("/token"));
    request.AddField("username", Config::apiUsername);
    request.AddField("password", Config::apiPassword);
    AddCredentials(request);
    // There is no token yet at login, so the scheme name goes out alone.
    request.SetHeader("Authorization", "Bearer");
    return request;
}

HttpRequest Api::UploadRequest(platform::files::Bytes data, std::string fileName, const std::string& token) {
    HttpRequest request = HttpRequest::Post(Url("/user/upload"));
    request.AddFile("files", std::move(fileName), "application/x-gzip", std::move(data));
    AddCredentials(request);
    // The room is read when the request is built: a later change of Channel does not redirect an
    // upload already sent.
    request.AddField("roomCode", ChannelManager::Channel.code);
    request.SetHeader("Authorization", "Bearer " + token);
    return request;
}

HttpRequest Api::DownloadRequest(const std::string& path, const std::string& token) {
    // A GET carries no body: the client credentials travel as headers of the
    // same names, which the backend reads as it reads the form fields.
    HttpRequest request = HttpRequest::Get(Url(path));
    request.SetHeader("clientId", Config::clientId);
    request.SetHeader("clientSecret", Config::clientSecret);
    request.SetHeader("Authorization", "Bearer " + token);
    return request;
}

void Api::Login(OnLogin onLogin) {
    SendThen(LoginRequest(), [onLogin = std::move(onLogin)](const HttpResponse& response) {
        if (!response.HasResponse()) {
            engine::Debug::LogError("登录失败：" + response.error);
            return;
        }
        Result<LoginResponses> login = ReadLogin(response.Text());
        // This tests only whether the body could be parsed. A readable refusal, such as status
        // 40100, still reaches onLogin, so the callback has to look at the status itself.
        if (!login) {
            engine::Debug::LogError("登录失败：" + login.error());
            return;
        }
        if (onLogin) onLogin(*login);
    });
}

void Api::UploadImage(platform::files::Bytes data, std::string fileName, std::string token, OnUpload onUpload) {
    SendThen(UploadRequest(std::move(data), std::move(fileName), token),
             [onUpload = std::move(onUpload)](const HttpResponse& response) {
                 // Without a response the client's error text takes the place of the body, so it
                 // is logged and passed to onUpload in the same way.
                 const std::string body(response.HasResponse() ? response.Text() : std::string_view(response.error));
                 engine::Debug::Log(body);
                 Result<UploadImageResponses> upload = ReadUpload(body);
                 if (!upload) {
                     engine::Debug::LogError("上传失败：" + upload.error());
                 } else if (upload->status == Responses::kSuccess) {
                     LogMessageMananger::ShowMessage(kUploadSucceeded);
                 }
                 if (onUpload) onUpload(body);
             });
}

platform::net::HttpCancel Api::Download(const std::string& path, const std::string& token,
                                        OnHeadersReceived onHeadersReceived, OnDownloadProgress onDownloadProgress,
                                        OnStreamingData onStreamingData, OnRequestFinished onRequestFinished) {
    HttpRequest request = DownloadRequest(path, token);
    request.onHeaders = std::move(onHeadersReceived);
    request.onProgress = std::move(onDownloadProgress);
    if (onStreamingData) {
        request.onChunk = std::move(onStreamingData);
    } else {
        // Returning true keeps the transfer going when the caller does not want the pieces; false
        // would end it as aborted.
        request.onChunk = [](platform::files::ByteView) { return true; };
    }
    // Taken before the request is moved away on the next line, since the caller needs the handle
    // after that.
    platform::net::HttpCancel cancel = request.cancel;
    SendThen(std::move(request), [onRequestFinished = std::move(onRequestFinished)](const HttpResponse& response) {
        if (onRequestFinished) onRequestFinished(response);
    });
    return cancel;
}

void Api::Reset() {
    Shared& s = State();
    std::unique_ptr<HttpClient> client;
    {
        std::lock_guard lock(s.mutex);
        client = std::move(s.client);
        s.alive = std::make_shared<bool>(true);
    }
    // Destroyed after the lock is released, so ending outstanding requests does not happen with
    // the mutex held. The token was replaced first, so completions set off here already find
    // theirs expired.
    client.reset();
}

}  // namespace kavrin
