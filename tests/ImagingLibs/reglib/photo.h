// Test images for the registration tests: real photos decoded from JPEG, and resampled copies of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reglib_test {

struct Photo {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;  // packed 8-bit RGB rows
};

// Decodes a JPEG file from tests/data; nullopt when it is absent.
std::optional<Photo> loadTestPhoto(const std::string& relative);

// Shot of w x h whose pixel (u, v) shows the photo at (a u + b v + c, d u + e v + f), bilinear, with every
// sample multiplied by gain and clipped to 255.
std::vector<uint8_t> resampleAffine(const Photo& p, int32_t w, int32_t h, const double m[6], double gain);

// Luma of one RGB image.
std::vector<uint8_t> lumaOf(const uint8_t* rgb, int32_t w, int32_t h);

}  // namespace reglib_test
