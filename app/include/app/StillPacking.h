// One still of a bracket into its place in the source set.
//
//   SourceSize size = sourceSetSize(storedPixelSize(*stills[0]));     // long side 1024, stored orientation
//   for (i...) packStill(*stills[i], size, set + i * size.width * size.height * 3, threads);
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <UIKit/UIImage.h>

#include <cstdint>

#include "app/SourceSet.h"

namespace app {

// Width and height of the still's pixels as stored (its orientation not applied).
SourceSize storedPixelSize(const UIImage& still);

// Scales the still's stored pixels (the orientation travels apart) into `size`, packed RGB at dst. A still
// that keeps its encoded bytes is decoded for this call only and stays undecoded, so at most one decoded
// still exists at a time. Returns the colour space of the decoded pixels. Throws std::invalid_argument when
// the still has no pixels.
CGColorSpaceRef packStill(const UIImage& still, SourceSize size, uint8_t* dst, int32_t threadCount);

}  // namespace app
