/*
 * Encodes a Still as a baseline JPEG with libjpeg, then passes those bytes through an ImageIO
 * image source and destination to add orientation, EXIF and TIFF properties. encodeStillJpeg is
 * the entry point. It calls compressRGB for the pixels and stillProperties for the metadata.
 * libjpeg's fatal errors become std::runtime_error through a longjmp back into compressRGB.
 */
#include "device/StillEncoder.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <jpeglib.h>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageDestination.h"
#include "ImageIO/CGImageSource.h"

namespace device {
namespace {

// base must stay the first member, so the jpeg_error_mgr pointer that libjpeg holds can be cast
// back to the whole struct in onJpegError.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default fatal-error exit. It formats the message into the struct, then jumps
// back to the setjmp in compressRGB instead of returning.
void onJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

// Baseline JPEG straight from the still's packed RGB rows: no RGBA copy of 8 megapixels on the way.
std::vector<uint8_t> compressRGB(const Still& still, double quality) {
    jpeg_compress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // Reached a second time when onJpegError jumps. It destroys the encoder and frees any output
    // buffer before throwing with libjpeg's message.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("the camera could not encode its still: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates and grows buffer itself with malloc, so it is released with std::free once
    // the bytes are copied out.
    jpeg_mem_dest(&cinfo, &buffer, &length);
    cinfo.image_width = static_cast<JDIMENSION>(still.width);
    cinfo.image_height = static_cast<JDIMENSION>(still.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Maps quality 0..1 to 1..100: 0.85 gives 85, and 0 or below gives 1, because of the max
    // below.
    const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    jpeg_set_quality(&cinfo, std::max(1, q), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(still.width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed width * 3 bytes apart with no padding. The const_cast is only because
        // JSAMPROW is non-const; libjpeg reads the row.
        JSAMPROW row = const_cast<uint8_t*>(still.rgb.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + length);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace

std::shared_ptr<NSDictionary> stillProperties(const Still& still, int exifOrientation) {
    // The F-number is derived from the aperture value as 2^(Av/2), so Av 4 gives f/4. ISO is
    // rounded to an integer inside a one-element array.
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

std::vector<uint8_t> encodeStillJpeg(const Still& still, double quality, int exifOrientation) {
    std::vector<uint8_t> pixels = compressRGB(still, quality);
    // The metadata goes in through the library's exiv2 writer; the pixels are not encoded twice.
    auto source = CGImageSourceCreateWithData(NSData::dataWithVector(std::move(pixels)), nullptr);
    auto data = NSData::data();
    CGImageDestinationRef dest = CGImageDestinationCreateWithData(data, "public.jpeg", 1, nullptr);
    // Failing to create either end, or to copy the image with its properties, ends in one
    // runtime_error.
    if (!source || !dest || !CGImageDestinationCopyImageSource(dest, source, stillProperties(still, exifOrientation), nullptr))
        throw std::runtime_error("the camera could not tag its still");
    return data->vector();
}

}  // namespace device
