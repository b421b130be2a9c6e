#pragma once
// Api: the collaboration backend's three calls (token login, picture upload
// into the meeting's file library, download of a shared file), on one shared
// HTTP client.
//
// Every URL is Config::apiAddress + Config::apiPath ("/new") + the call's
// path; a download path is appended as it stands (it carries its own leading
// "/"). Every call sends the client credentials Config::clientId and
// Config::clientSecret as the form fields "clientId" and "clientSecret"; the
// login also "username" and "password" (Config::apiUsername, apiPassword).
// None of these, nor a token, is ever logged.
//
// Answers are read without regard to the case of their member names. A
// transport failure or an HTTP error status reaches the callbacks as the
// client reports it; nothing is retried here.
//
// Callbacks: onLogin, onUpload and onRequestFinished run on the main thread
// (posted, so they run in a later frame); the three streaming callbacks of
// Download run on the HTTP client's I/O thread and must be quick (see
// platform/net/http_request.h).
//
// Thread rule: the calls are main thread only. The shared client is made on
// first use and goes with engine::Statics' reset (outstanding requests are
// cancelled, their completions dropped).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kavrin/core/json_fields.h"
#include "kavrin/core/result.h"
#include "platform/files/bytes.h"
#include "platform/net/http_request.h"

namespace kavrin {

struct Responses {
    int32_t status = 0;
    std::string message;
    static constexpr int32_t kSuccess = 20000;
    KAVRIN_JSON_FIELDS(Responses, status, message)
};

struct LoginState {
    uint32_t id = 0;
    std::string token;
    KAVRIN_JSON_FIELDS(LoginState, id, token)
};

// The answers carry Responses' members beside their data.
struct LoginResponses {
    int32_t status = 0;
    std::string message;
    LoginState data;
    KAVRIN_JSON_FIELDS(LoginResponses, status, message, data)
};

struct UploadImageModel {
    std::string fileName;
    uint32_t uploader = 0;
    std::string nickName;
    std::string url;
    KAVRIN_JSON_FIELDS(UploadImageModel, fileName, uploader, nickName, url)
};

struct UploadImageResponses {
    int32_t status = 0;
    std::string message;
    UploadImageModel data;
    KAVRIN_JSON_FIELDS(UploadImageResponses, status, message, data)
};

class Api {
public:
    using OnLogin = std::function<void(const LoginResponses&)>;
    using OnUpload = std::function<void(const std::string& body)>;
    using OnHeadersReceived = std::function<void(const platform::net::HttpResponse& head)>;
    using OnDownloadProgress = std::function<void(int64_t received, int64_t total)>;
    // Returning false stops the download (it then finishes as aborted).
    using OnStreamingData = std::function<bool(platform::files::ByteView fragment)>;
    using OnRequestFinished = std::function<void(const platform::net::HttpResponse& response)>;

    static constexpr const char* kUploadSucceeded = "文件上传成功";

    // POST "/token"; an unreadable answer is logged as an error and onLogin
    // is not called.
    static void Login(OnLogin onLogin);
    // POST "/user/upload" into the room Channel.code: the file part "files"
    // (content type "application/x-gzip"). The body is logged; a readable
    // answer with status 20000 shows the banner "文件上传成功". The body
    // always reaches onUpload, also when it cannot be read.
    static void UploadImage(platform::files::Bytes data, std::string fileName, std::string token,
                            OnUpload onUpload);
    // GET `path` with the token. Returns the handle that cancels it.
    static platform::net::HttpCancel Download(const std::string& path, const std::string& token,
                                              OnHeadersReceived onHeadersReceived,
                                              OnDownloadProgress onDownloadProgress,
                                              OnStreamingData onStreamingData,
                                              OnRequestFinished onRequestFinished);

    // The full URL of a backend path.
    static std::string Url(std::string_view path);
    static Result<LoginResponses> ReadLogin(std::string_view body);
    static Result<UploadImageResponses> ReadUpload(std::string_view body);

    // The requests as they are sent (tests look at them).
    static platform::net::HttpRequest LoginRequest();
    static platform::net::HttpRequest UploadRequest(platform::files::Bytes data, std::string fileName,
                                                    const std::string& token);
    static platform::net::HttpRequest DownloadRequest(const std::string& path, const std::string& token);

    static void Reset();
};

}  // namespace kavrin
