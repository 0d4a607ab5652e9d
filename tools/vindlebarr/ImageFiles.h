// Photo files in and out: decoding a user's photo with its metadata, encoding results, reading Radiance files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Adjustments/EditorImage.h"

class NSDictionary;

namespace cli {

// One decoded photo: its pixels as stored (RGBA rows, orientation not applied) and its image properties.
struct Photo {
    std::string path;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    std::vector<uint8_t> rgba;
    std::shared_ptr<NSDictionary> properties;  // "{Exif}", "Orientation", ...; empty when the file has none
};

// Reads and decodes a JPEG, PNG or WebP photo. Throws std::runtime_error naming the path and the reason.
Photo readPhoto(const std::string& path);

// JPEG bytes of the picture at `quality` (0..1) carrying `properties` as they are (null: none).
std::vector<uint8_t> encodeJpeg(const adjustments::EditorImage& image, const std::shared_ptr<NSDictionary>& properties,
                                double quality);

// PNG bytes of packed RGB rows.
std::vector<uint8_t> encodePng(const uint8_t* rgb, int32_t width, int32_t height);

// A Radiance .hdr file as RGBE rows of four channel sub-rows. Throws std::runtime_error naming the path.
struct RadianceImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgbe;
};
RadianceImage readRadiance(const std::string& path);

}  // namespace cli
