// The localization service as a client reaches it: one POST per input to
// the service serving a scratch workspace on loopback. The first byte picks
// the endpoint; the rest is the body (a JSON object, or for "capture",
// "localize" and "geolocalize" a JSON header, a zero byte and an image).
// Every answer is a JSON object with "error".
#include <httplib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "servers/localization/localization_service.h"

namespace {

constexpr const char* kEndpoints[] = {"capture", "clear",  "construct", "delete", "ecef",    "list",  "geolist",
                                      "mapb64",  "localize", "geolocalize", "restore", "status", "nosuch"};
constexpr std::size_t kEndpointCount = sizeof kEndpoints / sizeof kEndpoints[0];

struct Service {
    std::unique_ptr<servers::localization::LocalizationService> service;
    std::unique_ptr<httplib::Client> client;

    Service() {
        servers::localization::ServiceOptions options;
        options.workspace =
            std::filesystem::temp_directory_path() / ("orvel_fuzz_localization_" + std::to_string(::getpid()));
        std::filesystem::remove_all(options.workspace);
        options.bankMax = 2;
        options.imageMax = 16;
        options.maxBodyBytes = 1 << 20;
        service = std::make_unique<servers::localization::LocalizationService>(options, [](const std::string&) {});
        if (!service->Start()) std::abort();
        client = std::make_unique<httplib::Client>("127.0.0.1", service->port());
        client->set_read_timeout(20, 0);
    }
};

Service& TheService() {
    static Service* service = new Service();  // serves until the process ends
    return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Service& s = TheService();
    const std::string endpoint = kEndpoints[data[0] % kEndpointCount];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    auto res = s.client->Post("/" + endpoint, body, "text/plain");
    if (!res) {
        std::fprintf(stderr, "no answer from the service: %s\n", httplib::to_string(res.error()).c_str());
        std::abort();
    }
    if (endpoint == "nosuch") return 0;
    const auto answer = nlohmann::json::parse(res->body, nullptr, false);
    if (!answer.is_object() || !answer.contains("error")) {
        std::fprintf(stderr, "%s answered %d: %s\n", endpoint.c_str(), res->status, res->body.c_str());
        std::abort();
    }
    return 0;
}
