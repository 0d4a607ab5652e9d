// How a capture's source set is aligned: the arguments of the registration call, its progress text and the
// photo whose metadata the finished picture carries.
//
//   AlignmentArguments a = alignmentArguments(processorCount, set);   // window 10 % of each side, perspective
//   std::string text = alignmentProgressMessage(0.42f);                // "Aligning source images: 42%"
#pragma once

#include <cstdint>
#include <string>

#include "app/SourceSet.h"

namespace app {

// Everything the registration call takes besides the buffer, the size output and the callback.
struct AlignmentArguments {
    int32_t threadCount = 1;
    int32_t maxShiftX = 0;        // (int)(width x 0.1), single precision, truncated
    int32_t maxShiftY = 0;        // (int)(height x 0.1)
    int32_t model = 1;            // 1 perspective, 0 affine
    int32_t numImages = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t samplesPerPixel = 3;
    int32_t bitsPerSample = 8;
};

// The alignment call of a capture for `set`, with `threadCount` workers (the active processors).
AlignmentArguments alignmentArguments(int32_t threadCount, const SourceSet& set);

// Progress text while aligning: the fraction as a whole percentage, truncated (0.999 shows 99).
std::string alignmentProgressMessage(float fraction);

// Index of the middle photo of a bracket of `count` photos (count / 2): its metadata goes with the result.
int32_t middlePhotoIndex(int32_t count);

}  // namespace app
