/*
 * Builds the output sizes offered for a photo, from its own size down in steps of three quarters,
 * and turns sizes into whole pixels and row text.
 */
#include "sharing/OutputSizes.h"

#include <Foundation/NSString.h>

#include <cmath>
#include <limits>

namespace sharing {

namespace {
constexpr double kSmallestWidth = 600.0;
constexpr double kStep = 0.75;

bool usableSide(double v) { return std::isfinite(v) && v > 0; }
}  // namespace

// For 2000 by 1500 the widths are 2000, 1500, 1125, 843.75, 632.8125 and 474.609375, each height
// following the aspect ratio. The first width at or below 600 ends the list. An input 600 or less
// wide, or with a zero, negative or non-finite side, gives only the input.
std::vector<CGSize> outputSizeList(CGSize input) {
    std::vector<CGSize> sizes{input};
    if (!usableSide(input.width) || !usableSide(input.height)) return sizes;
    if (!(input.width > kSmallestWidth)) return sizes;
    const double aspect = static_cast<double>(static_cast<float>(input.width / input.height));
    double width = input.width;
    do {
        width *= kStep;
        sizes.push_back(CGSizeMake(width, width / aspect));
    } while (width > kSmallestWidth);
    return sizes;
}

// NaN gives 0. Values beyond the int32 range clamp to its ends, and other values truncate toward
// zero, so 843.75 gives 843.
int32_t truncatedPixels(double side) {
    if (std::isnan(side)) return 0;
    if (side >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (side <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(side);
}

std::string outputSizeRowText(CGSize size) {
    const float megapixels = static_cast<float>(size.width * size.height / 1000000.0);
    return NSString::stringWithFormat("%d x %d   (%1.1f megapixels)", truncatedPixels(size.width),
                                      truncatedPixels(size.height), static_cast<double>(megapixels));
}

}  // namespace sharing
