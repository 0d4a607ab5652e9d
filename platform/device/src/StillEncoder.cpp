#include "device/StillEncoder.h"

#include <cmath>
#include <stdexcept>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageDestination.h"

namespace device {

std::shared_ptr<NSDictionary> stillProperties(const Still& still, int exifOrientation) {
    auto exif = NSDictionary::with({
        {kCGImagePropertyExifExposureTime, still.exposure.exposureTime},
        {kCGImagePropertyExifISOSpeedRatings, NSArray::with({static_cast<int>(std::lround(still.exposure.iso))})},
        {kCGImagePropertyExifApertureValue, still.apertureValue},
        {kCGImagePropertyExifFNumber, std::exp2(still.apertureValue / 2.0)},
        {kCGImagePropertyExifPixelXDimension, still.width},
        {kCGImagePropertyExifPixelYDimension, still.height},
    });
    auto tiff = NSDictionary::with({{"Make", "Vindlebarr"}, {"Model", "Virtual camera"}});
    return NSDictionary::with({{kCGImagePropertyOrientation, exifOrientation},
                               {kCGImagePropertyExifDictionary, exif},
                               {kCGImagePropertyTIFFDictionary, tiff}});
}

std::vector<uint8_t> encodeStillJpeg(const Still& still, double quality, int exifOrientation,
                                     std::vector<uint8_t>* scratch) {
    // The RGBA copy lives only for this call.
    const std::size_t stride = CGImageRGBAStride(static_cast<std::size_t>(still.width));
    std::vector<uint8_t> own;
    std::vector<uint8_t>& rgba = scratch ? *scratch : own;
    rgba.resize(stride * static_cast<std::size_t>(still.height));
    for (int32_t y = 0; y < still.height; ++y) {
        const uint8_t* in = still.rgb.data() + static_cast<std::size_t>(y) * still.width * 3;
        uint8_t* out = rgba.data() + static_cast<std::size_t>(y) * stride;
        for (int32_t x = 0; x < still.width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    CGImageRef image = CGImageCreate(static_cast<std::size_t>(still.width), static_cast<std::size_t>(still.height), 8, 32,
                                     stride, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipLast,
                                     CGDataProviderCreateWithData(nullptr, rgba.data(), rgba.size(), nullptr), nullptr,
                                     false, kCGRenderingIntentDefault);
    auto data = NSData::data();
    CGImageDestinationRef dest = CGImageDestinationCreateWithData(data, "public.jpeg", 1, nullptr);
    auto properties = stillProperties(still, exifOrientation)->mutableCopy();
    properties->setObject(quality, kCGImageDestinationLossyCompressionQuality);
    CGImageDestinationAddImage(dest, image, properties);
    if (!image || !dest || !CGImageDestinationFinalize(dest))
        throw std::runtime_error("the camera could not encode its still");
    return data->vector();
}

}  // namespace device
