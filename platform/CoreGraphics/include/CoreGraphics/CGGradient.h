// Colour gradients for CGContextDrawLinearGradient / CGContextDrawRadialGradient.
//
//   CGFloat comps[] = {1, 1, 1, 1,  0, 0, 0, 1};
//   CGFloat locs[] = {0, 1};
//   CGGradientRef g = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), comps, locs, 2);
#pragma once

#include <CoreGraphics/CGColorSpace.h>

#include <memory>
#include <vector>

struct CGGradient {
    CGColorSpaceRef space;
    std::vector<CGFloat> rgba;       // 4 per stop, device RGBA
    std::vector<CGFloat> locations;  // one per stop, 0..1
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

// `components` holds (space components + alpha) values per stop; null `locations` spreads the stops evenly.
// Null for a null space, no stops or null components.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count);
