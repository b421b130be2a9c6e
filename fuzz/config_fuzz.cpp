// Configuration files: the collaboration client's settings file (the
// meeting settings and its "rtc" media settings, as the client's entry reads
// them) and the meeting server's JSON configuration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kavrin/core/config.h"
#include "kavrin/media/media.h"
#include "servers/meeting/server_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    kavrin::Config::Reset();
    auto settings = nlohmann::json::parse(text, nullptr, false);
    std::string error = kavrin::Config::ApplySettings(settings);
    if (error.empty() && settings.is_object() && settings.contains("rtc")) {
        kavrin::MediaSettings media;
        (void)kavrin::ApplyMediaSettings(settings["rtc"], media);
    }
    (void)kavrin::Config::rpc_request_topic();

    servers::meeting::ServerOptions options;
    if (servers::meeting::ApplyConfigJson(text, options)) {
        (void)servers::meeting::ParseBrokerAddress(options.broker);
        (void)servers::meeting::ToSettings(options);
    }
    return 0;
}
