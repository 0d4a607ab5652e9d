/*
 * Derives the registration engine's arguments from a source set, and the progress text shown while
 * it runs.
 */
#include "app/Alignment.h"

#include <algorithm>
#include <cstdio>

namespace app {

AlignmentArguments alignmentArguments(int32_t threadCount, const SourceSet& set) {
    AlignmentArguments a;
    // Zero or negative thread counts become 1.
    a.threadCount = std::max(1, threadCount);
    // Each shift limit is a tenth of its side, truncated: a 1000 by 750 set allows 100 and 75
    // pixels.
    a.maxShiftX = static_cast<int32_t>(static_cast<float>(set.width) * 0.1f);
    a.maxShiftY = static_cast<int32_t>(static_cast<float>(set.height) * 0.1f);
    a.model = 1;
    a.numImages = set.numImages;
    a.width = set.width;
    a.height = set.height;
    return a;
}

std::string alignmentProgressMessage(float fraction) {
    char text[64];
    // The cast truncates, so 0.456 prints as "45%".
    std::snprintf(text, sizeof text, "Aligning source images: %d%%", static_cast<int>(fraction * 100.0));
    return text;
}

// An even count gives the upper middle: 4 photos give index 2.
int32_t middlePhotoIndex(int32_t count) { return count / 2; }

}  // namespace app
