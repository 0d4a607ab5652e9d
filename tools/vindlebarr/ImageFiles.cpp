#include "ImageFiles.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSDictionary.h"
#include "ImageIO/CGImageDestination.h"
#include "ImageIO/CGImageSource.h"
#include "tonemap/input_conversion.h"

namespace cli {

Photo readPhoto(const std::string& path) {
    std::shared_ptr<NSData> data = NSData::dataWithContentsOfFile(path);
    if (!data) throw std::runtime_error("cannot read " + path + ": no such readable file");
    if (data->length() == 0) throw std::runtime_error("cannot read " + path + ": the file is empty");
    CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    if (!source || CGImageSourceGetCount(source) == 0)
        throw std::runtime_error("cannot read " + path + ": not a JPEG, PNG or WebP photo");
    CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    if (!image) throw std::runtime_error("cannot read " + path + ": the photo is damaged");
    Photo photo;
    photo.path = path;
    photo.width = static_cast<int32_t>(CGImageGetWidth(image));
    photo.height = static_cast<int32_t>(CGImageGetHeight(image));
    photo.stride = static_cast<int32_t>(CGImageRGBAStride(CGImageGetWidth(image)));
    photo.rgba = CGImageCopyRGBA(image);
    photo.properties = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    if (!photo.properties) photo.properties = NSDictionary::dictionary();
    return photo;
}

namespace {

std::vector<uint8_t> encode(const CGImageRef& image, const char* type, std::shared_ptr<NSDictionary> properties) {
    auto data = NSData::data();
    CGImageDestinationRef dest = CGImageDestinationCreateWithData(data, type, 1, nullptr);
    if (!image || !dest) throw std::runtime_error("cannot encode the picture");
    CGImageDestinationAddImage(dest, image, properties);
    if (!CGImageDestinationFinalize(dest)) throw std::runtime_error("cannot encode the picture");
    return data->vector();
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const adjustments::EditorImage& image, const std::shared_ptr<NSDictionary>& properties,
                                double quality) {
    // The editor's pictures are opaque with the stand-in's stride already; alpha is 255 everywhere.
    CGImageRef cg = CGImageCreateRGBA(image.width, image.height, image.stride, image.bytes, true);
    auto all = properties ? properties->mutableCopy() : NSDictionary::dictionary();
    all->setObject(quality, kCGImageDestinationLossyCompressionQuality);
    return encode(cg, "public.jpeg", all);
}

std::vector<uint8_t> encodePng(const uint8_t* rgb, int32_t width, int32_t height) {
    adjustments::EditorImage rgba = adjustments::expandToRgba(rgb, width, height);
    CGImageRef cg = CGImageCreateRGBA(width, height, rgba.stride, std::move(rgba.bytes), true);
    return encode(cg, "public.png", nullptr);
}

RadianceImage readRadiance(const std::string& path) {
    // The engine reads the pixels of a known size; the size comes from the header's resolution line.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path + ": no such readable file");
    std::string line;
    std::getline(in, line);
    if (line.rfind("#?RADIANCE", 0) != 0 && line.rfind("#?RGBE", 0) != 0)
        throw std::runtime_error("cannot read " + path + ": not a Radiance .hdr file");
    for (int lines = 0; std::getline(in, line) && !line.empty(); ++lines)
        if (lines > 1000) throw std::runtime_error("cannot read " + path + ": the header does not end");
    if (!std::getline(in, line)) throw std::runtime_error("cannot read " + path + ": the file ends in its header");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    RadianceImage image;
    char extra = 0;
    if (std::sscanf(line.c_str(), "-Y %d +X %d%c", &image.height, &image.width, &extra) != 2)
        throw std::runtime_error("cannot read " + path + ": only top-down, left-to-right files (\"-Y H +X W\") are read");
    if (image.width < 2 || image.height < 2 || static_cast<uint64_t>(image.width) * image.height > (uint64_t(1) << 27))
        throw std::runtime_error("cannot read " + path + ": unsupported size " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height));
    image.rgbe.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
    int32_t rc = qv_io_read_rgbe(image.width, image.height, path.c_str(), image.rgbe.data());
    if (rc != image.height)
        throw std::runtime_error("cannot read " + path + ": the pixel data is damaged (code " + std::to_string(rc) + ")");
    return image;
}

}  // namespace cli
