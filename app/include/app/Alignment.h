// How a capture's source set is aligned: the arguments of the registration call, its progress text and the
// photo whose metadata the finished picture carries.
//
//   AlignmentArguments a = alignmentArguments(processorCount, set);   // window 10 % of each side, perspective
//   std::string text = alignmentProgressMessage(0.42f);                // "Aligning source images: 42%"
#pragma once

#include <cstdint>
#include <functional>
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

// Receives the workflow's progress texts ("Aligning photos", then "Aligning source images: %d%%"); may be called
// from the engine's worker threads.
using ProgressMessage = std::function<void(const std::string&)>;

// Aligns the set in place with the registration engine (alignmentArguments(threadCount, set)) and shrinks its
// width and height to the common area; the bytes keep their length, the aligned photos packed from the start.
// A negative engine result raises "CorvantineException" "Alignment failed with error code %d" and leaves the
// size unchanged.
void alignPhotos(SourceSet& set, int32_t threadCount, const ProgressMessage& message);

// Receives the alignment's progress as a fraction from 0 to 1; may be called from the engine's worker threads.
using AlignmentProgress = std::function<void(float)>;

// As alignPhotos, reporting fractions instead of texts (null: none).
void alignSourceSet(SourceSet& set, int32_t threadCount, const AlignmentProgress& fraction);

// Index of the middle photo of a bracket of `count` photos (count / 2): its metadata goes with the result.
int32_t middlePhotoIndex(int32_t count);

}  // namespace app
