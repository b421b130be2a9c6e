// Answers of the localization service as the client's jobs read them: the
// text parsed as the job runner does, then read as the result record of the
// job the first byte picks (what each job's parser does).
#include <cstddef>
#include <cstdint>
#include <string>

#include "veyla/rest/json_fields.h"
#include "veyla/rest/sdk_results.h"

namespace {

template <typename R>
void Read(const veyla::rest::OJson& json) {
    try {
        (void)R::FromJson(json);
    } catch (const veyla::rest::JsonFieldError&) {
        // A member of the wrong type: the job fails with the reason.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    veyla::rest::OJson json = veyla::rest::OJson::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    switch (data[0] % 10) {
        case 0: Read<veyla::SDKImageResult>(json); break;
        case 1: Read<veyla::SDKClearResult>(json); break;
        case 2: Read<veyla::SDKConstructResult>(json); break;
        case 3: Read<veyla::SDKDeleteMapResult>(json); break;
        case 4: Read<veyla::SDKEcefResult>(json); break;
        case 5: Read<veyla::SDKJobsResult>(json); break;
        case 6: Read<veyla::SDKMapResult>(json); break;
        case 7: Read<veyla::SDKLocalizeResult>(json); break;
        case 8: Read<veyla::SDKRestoreMapImagesResult>(json); break;
        case 9: Read<veyla::SDKStatusResult>(json); break;
    }
    return 0;
}
