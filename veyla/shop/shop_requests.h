#pragma once
// The requests of the shop chain: the GPS fix, the shops at a position and
// one shop's scene (NetRequestBase).
//
// RequestGps reads the device position from the location service: it logs
// "请打开GPS服务" and ends without a callback when the user has location
// switched off; otherwise it starts the service and waits up to twenty
// one-second waits while the service initialises. The count is tested
// before the status, so a service that becomes ready exactly at the
// twentieth wait still times out ("初始化GPS超时", OnFailed). A failed
// service logs "启动位置服务失败" (OnFailed). Otherwise it reads latitude
// and longitude from the last fix, sets isGetGPS and calls OnSuccess. The
// service is left running.
//
// RequestShops GETs serverUrl with {0} and {1} replaced by the longitude and
// the latitude (shortest float text). RequestShopInfo POSTs the position
// record with shopName as JSON to serverUrl. Both log a network or HTTP
// error and end; on HTTP 200 they log "服务器下载数据：" + the body and read
// its resultCode: "200" stores `data` in result and calls OnSuccess; "400"
// logs "参数异常" for the shop list only; anything else ends quietly. An
// answer that cannot be read is logged as an error; nothing changes.
//
// Thread rule: main thread only.

#include <optional>
#include <string>

#include "veyla/shop/net_request_base.h"
#include "veyla/shop/shop_records.h"

namespace veyla {

class RequestGps : public NetRequestBase {
public:
    static constexpr int kWaits = 20;
    bool isGetGPS = false;
    engine::Routine DoRequest() override;
};

class RequestShops : public NetRequestBase {
public:
    std::optional<ANSshopListsInfo> result;
    // serverUrl with the position filled in.
    std::string Url() const;
    engine::Routine DoRequest() override;
};

class RequestShopInfo : public NetRequestBase {
public:
    std::string shopName;
    std::optional<ANSshopInfo> result;
    engine::Routine DoRequest() override;
};

// "{0}" and "{1}" of `format` replaced by `first` and `second`.
std::string FormatUrl(std::string format, const std::string& first, const std::string& second);

}  // namespace veyla
