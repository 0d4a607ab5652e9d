// The output-size list offered before a photo is saved: the edited size first, then smaller sizes in
// steps of three quarters of the width until one is 600 pixels wide or less.
//
//   auto sizes = sharing::outputSizeList(CGSizeMake(2000, 1500));   // 6 entries, fractions kept
//   sharing::outputSizeRowText(sizes[1]);                           // "1500 x 1124   (1.7 megapixels)"
//   sharing::truncatedPixels(sizes[1].height);                      // 1124, never rounded up
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sharing {

// The input size first, unchanged. Each further entry multiplies the previous width by 0.75 and takes
// the height from the input's aspect ratio held in single precision, so heights can fall a hair below
// the whole number a double ratio would give. A side that is zero, negative, infinite or NaN ends the
// list after the input.
std::vector<CGSize> outputSizeList(CGSize input);

// "%d x %d   (%1.1f megapixels)": both sides truncated, the megapixels from the untruncated sides.
std::string outputSizeRowText(CGSize size);

// A side as whole pixels, truncated toward zero and held within int32 (NaN is 0).
int32_t truncatedPixels(double side);

}  // namespace sharing
