// A small capture's document and a shown photo, for tests that store and restore saved captures.
#pragma once

#include <CoreGraphics/CGImage.h>
#include <Foundation/NSDictionary.h>
#include <UIKit/UIImage.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/ImageDocument.h"

namespace capture_fixtures {

// Photo i of a w x h capture: a flat colour of its own with a gentle ramp, so JPEG brings it back closely.
inline uint8_t sample(int32_t i, int32_t x, int32_t y, int32_t c, int32_t w, int32_t h) {
    const int32_t base[3] = {40 + 50 * i, 110, 210 - 45 * i};
    const int32_t ramp = c == 1 ? 60 * x / w : c == 2 ? 40 * y / h : 0;
    return static_cast<uint8_t>(base[c] + ramp);
}

inline std::shared_ptr<ImageDocument> capture(int32_t n, int32_t w, int32_t h, NSInteger orientation) {
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/capture.img"));
    auto set = NSData::dataWithLength(static_cast<NSUInteger>(n) * w * h * 3);
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    set->mutableBytes()[((static_cast<std::size_t>(i) * h + y) * w + x) * 3 + c] = sample(i, x, y, c, w, h);
        // Each photo told apart by its exposure time.
        metadata.push_back(NSDictionary::with({{"{Exif}", NSDictionary::with({{"ExposureTime", 1.0 / (i + 2)}})}}));
    }
    doc->setBigBuffer(set);
    doc->setNumImages(n);
    doc->setWidth(w);
    doc->setHeight(h);
    doc->setOrientation(orientation);
    doc->setAllMetadata(metadata);
    doc->setMetadataToSave(metadata[n / 2]);
    return doc;
}

inline std::shared_ptr<UIImage> shownPhoto() {
    const size_t w = 20, h = 16, stride = CGImageRGBAStride(w);
    return UIImage::imageWithCGImage(CGImageCreateRGBA(w, h, stride, std::vector<uint8_t>(stride * h, 200), true));
}

}  // namespace capture_fixtures
