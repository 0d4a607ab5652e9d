// The capture's alignment step: one registration call over the whole source set, in place.
#include <cstdio>

#include "Foundation/NSException.h"
#include "app/Alignment.h"
#include "reglib/reglib.h"

namespace app {

void alignPhotos(SourceSet& set, int32_t threadCount, const ProgressMessage& message) {
    if (message) message("Aligning photos");
    // Each engine fraction is turned into a percentage message; with an empty message sink the
    // fractions are dropped.
    alignSourceSet(set, threadCount, [&message](float fraction) {
        if (message) message(alignmentProgressMessage(fraction));
    });
}

void alignSourceSet(SourceSet& set, int32_t threadCount, const AlignmentProgress& fraction) {
    const AlignmentArguments a = alignmentArguments(threadCount, set);
    int32_t size[2] = {0, 0};
    // The engine's first callback argument is ignored; only the fraction is passed on.
    progressCallback progress = [&fraction](int32_t*, float f) {
        if (fraction) fraction(f);
    };
    int32_t rc = rt_align(a.threadCount, a.maxShiftX, a.maxShiftY, a.model, a.numImages, a.width, a.height,
                          a.samplesPerPixel, a.bitsPerSample, size, set.bytes.data(), progress);
    // Only negative codes count as failures; the code is printed and then raised as an
    // NSException, so the set's width and height keep their input values.
    if (rc < 0) {
        std::printf("Alignment could not proceed - returned code is:  %d\n", rc);
        NSException::raise("CorvantineException", "Alignment failed with error code %d", rc);
    }
    // The engine reports the aligned frame size through size, and that replaces the set's
    // dimensions.
    set.width = size[0];
    set.height = size[1];
}

}  // namespace app
