// Base64 text from outside (maps and values sent by services): decoding
// either fails with a reason or gives bytes that encode and decode back to
// themselves; any bytes encode to text that decodes back to them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/files/base64.h"

namespace files = platform::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const files::ByteView input(data, size);
    auto decoded = files::Base64Decode(files::AsText(input));
    if (!decoded) {
        if (decoded.error().empty()) std::abort();
    } else {
        auto again = files::Base64Decode(files::Base64Encode(files::ByteView(*decoded)));
        if (!again || *again != *decoded) std::abort();
    }
    auto back = files::Base64Decode(files::Base64Encode(input));
    if (!back || !std::equal(back->begin(), back->end(), input.begin(), input.end())) std::abort();
    return 0;
}
