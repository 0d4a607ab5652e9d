// The preset reader over any text: the method it finds, the settings it fills (each inside its key's
// range) and the lens mode.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tonemap/xmp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    const int32_t length = static_cast<int32_t>(text.size());
    methodSettings s{};
    const int32_t method = read_xmp_settings(-1, length, text.data(), nullptr, 0, &s);
    if (method >= 0 && read_xmp_settings(method, length, text.data(), nullptr, 0, &s) >= 0)
        for (float v : s.slot)
            if (!std::isfinite(v) || std::fabs(v) > 100.0f) std::abort();  // every slot stays in its range
    char lens[16];
    read_xmp_settings(kXmpLensMode, length, text.data(), lens, sizeof lens, &s);
    return 0;
}
