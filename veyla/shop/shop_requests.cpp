/*
 * Runs the three requests of the shop chain as coroutines: the GPS fix, the shops near a position
 * and one shop's scene. The two server requests send through a ShopExchange, wait for it, and pass
 * the answer to ReadAnswer, which decides whether there is something to report. Results are stored
 * before OnSuccess is emitted, because the handlers receive the request itself.
 */
#include "veyla/shop/shop_requests.h"

#include "platform/engine/debug.h"
#include "platform/location/location_service.h"

namespace veyla {

using engine::Debug;
using platform::location::LocationService;
using platform::location::LocationServiceStatus;

namespace {

// The answer handling the shop list and the scene share. Returns the parsed
// data when resultCode is "200".
template <typename T>
std::optional<T> ReadAnswer(const ShopAnswer& answer, bool logBadRequest, bool& hadData) {
    // Transport errors and the HTTP status are settled before the body is looked at.
    if (answer.error) {
        Debug::Log(*answer.error);
        return std::nullopt;
    }
    if (answer.statusCode != 200) return std::nullopt;
    Debug::Log("服务器下载数据：" + answer.text);
    auto code = ResultCodeText(answer.text);
    if (!code) {
        Debug::LogError(code.error());
        return std::nullopt;
    }
    // The code is judged before the record is parsed, so an error answer may carry "data" of a
    // different shape.
    if (*code == "400") {
        if (logBadRequest) Debug::Log("参数异常");
        return std::nullopt;
    }
    if (*code != "200") return std::nullopt;
    auto record = json::ParseRecord<Baseclass<T>>(answer.text);
    if (!record) {
        Debug::LogError("the shop server's answer cannot be read: " + record.error());
        return std::nullopt;
    }
    // Set only on success. If "data" was missing, the value returned is a default T and this flag
    // is what tells the caller so.
    hadData = record->hasData;
    return std::move(record->data);
}

}  // namespace

std::string FormatUrl(std::string format, const std::string& first, const std::string& second) {
    for (auto [token, value] : {std::pair<const char*, const std::string*>{"{0}", &first}, {"{1}", &second}}) {
        // The search resumes behind the inserted value, so a value that contains its own token
        // cannot loop for ever. With 116.5 and 39.25, "{0}/{1}" becomes "116.5/39.25".
        for (size_t at = format.find(token); at != std::string::npos; at = format.find(token, at + value->size())) {
            format.replace(at, 3, *value);
        }
    }
    return format;
}

engine::Routine RequestGps::DoRequest() {
    // A local of the coroutine, so it is destroyed on every way out, each early co_return
    // included.
    EndNotice ended(*this);
    if (!LocationService::isEnabledByUser()) {
        Debug::Log("请打开GPS服务");
        co_return;
    }
    LocationService::Start();
    int maxWait = kWaits;
    while (LocationService::status() == LocationServiceStatus::Initializing && maxWait > 0) {
        co_await engine::WaitForSeconds{1};
        --maxWait;
    }
    if (maxWait < 1) {
        Debug::Log("初始化GPS超时");
        OnFailed.Emit(*this);
        co_return;
    }
    if (LocationService::status() == LocationServiceStatus::Failed) {
        Debug::Log("启动位置服务失败");
        OnFailed.Emit(*this);
        co_return;
    }
    const platform::location::LocationInfo fix = LocationService::lastData();
    latitude = static_cast<float>(fix.latitude);
    longitude = static_cast<float>(fix.longitude);
    isGetGPS = true;
    OnSuccess.Emit(*this);
}

std::string RequestShops::Url() const {
    // Longitude comes first: it fills {0}, and latitude fills {1}.
    return FormatUrl(serverUrl, json::FloatText(longitude), json::FloatText(latitude));
}

engine::Routine RequestShops::DoRequest() {
    EndNotice ended(*this);
    ShopExchange exchange(platform::net::HttpRequest::Get(Url()), kMaxAnswerBytes);
    auto exchanged = exchange.Exchange();
    co_await exchanged;
    bool hadData = false;
    std::optional<ANSshopListsInfo> data = ReadAnswer<ANSshopListsInfo>(exchange.Answer(), true, hadData);
    if (!data) co_return;
    // An answer with code 200 but no data still emits OnSuccess and leaves `result` as it was, so
    // handlers must allow for an empty one.
    if (hadData) result = std::move(*data);
    OnSuccess.Emit(*this);
}

engine::Routine RequestShopInfo::DoRequest() {
    EndNotice ended(*this);
    const std::string body = json::ToText(REQlocationShopInfo{longitude, latitude, shopName});
    platform::net::HttpRequest request = platform::net::HttpRequest::Post(serverUrl);
    request.SetText(body, "application/json");
    request.SetHeader("Accept", "application/json");
    request.expect100 = false;
    // The request is moved into the exchange, so its body and headers have to be set before this
    // line.
    ShopExchange exchange(std::move(request), kMaxAnswerBytes);
    auto exchanged = exchange.Exchange();
    co_await exchanged;
    bool hadData = false;
    // The false keeps a "400" answer silent here, unlike in the shop list.
    std::optional<ANSshopInfo> data = ReadAnswer<ANSshopInfo>(exchange.Answer(), false, hadData);
    if (!data) co_return;
    if (hadData) result = std::move(*data);
    OnSuccess.Emit(*this);
}

}  // namespace veyla
