// The command line's Radiance header reader over any bytes: it either refuses them with its one-line reason or
// gives a size within range and a pixel offset inside the bytes.
#include <cstdint>
#include <cstdlib>

#include "RadianceHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const cli::RadianceHeader header = cli::parseRadianceHeader(data, size);
        if (header.width < 1 || header.width > cli::kMaxRadianceSide || header.height < 1 ||
            header.height > cli::kMaxRadianceSide || header.pixelOffset > size)
            std::abort();
    } catch (const cli::RadianceHeaderError& e) {
        if (!*e.what()) std::abort();
    }
    return 0;
}
