// Previews of a download cut short: prefixes of the input go through the partial-image step, which reads the
// size and orientation and draws what the decoder yields so far. Inputs declaring more pixels than a fuzzing
// run may allocate are skipped.
#include "browser/WCWebImageDownloader.h"

#include <ImageIO/ImageIO.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});
    if (size < 2) return 0;
    auto whole = NSData::dataWithBytes(data, size);
    if (auto source = CGImageSourceCreateWithData(whole, nullptr)) {
        if (auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr)) {
            const double pixels = (*props)[kCGImagePropertyPixelWidth].doubleValue() *
                                  (*props)[kCGImagePropertyPixelHeight].doubleValue();
            if (pixels > 4e6) return 0;
        }
    }
    WCPartialImageState state;
    for (size_t cut : {size / 3, 2 * size / 3, size - 1, size}) {
        if (cut == 0) continue;
        WCPartialImageFromData(NSData::dataWithBytes(data, cut), static_cast<long long>(size), state);
    }
    return 0;
}
