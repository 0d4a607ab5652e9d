// The metadata reader (EXIF, TIFF, GPS through exiv2) and the header readers, without decoding pixels.
#include <ImageIO/ImageIO.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});
    auto source = CGImageSourceCreateWithData(NSData::dataWithBytes(data, size), nullptr);
    if (!source) return 0;
    CGImageSourceCopyProperties(source, nullptr);
    if (auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr)) Value(props).description();
    return 0;
}
