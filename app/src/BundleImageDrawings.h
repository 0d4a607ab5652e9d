// The drawings behind the bundle's image names.
#pragma once

#include <CoreGraphics/CGContext.h>

#include <functional>
#include <string>
#include <vector>

namespace app::bundle {

struct Drawing {
    std::string name;
    CGSize size;  // points
    // Draws into a clear context of `size` points in UIKit coordinates (y down).
    std::function<void(const CGContextRef&, CGSize)> draw;
};

// Every picture of the bundle, by name.
const std::vector<Drawing>& drawings();

}  // namespace app::bundle
