// Colour spaces. Device spaces are carried with images and contexts, never converted.
//
//   CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
//   size_t n = CGColorSpaceGetNumberOfComponents(rgb);   // 3
//   CGColorSpaceModel model = CGColorSpaceGetModel(rgb);   // kCGColorSpaceModelRGB
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <memory>

enum CGColorSpaceModel { kCGColorSpaceModelUnknown = -1, kCGColorSpaceModelMonochrome = 0, kCGColorSpaceModelRGB = 1 };

class CGColorSpace {
public:
    explicit CGColorSpace(CGColorSpaceModel model) : model_(model) {}
    CGColorSpaceModel model() const { return model_; }
    size_t numberOfComponents() const { return model_ == kCGColorSpaceModelRGB ? 3 : 1; }

private:
    CGColorSpaceModel model_;
};
using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;

// Shared device spaces; the same object is returned every time.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();
CGColorSpaceRef CGColorSpaceCreateDeviceGray();
// Colour components without alpha (3 for RGB, 1 for grey); 0 for a null space.
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space);
CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space);
