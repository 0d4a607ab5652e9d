/*
 * Applies the preview's quarter-turn and mirror steps to its pixels; only exact ±90-degree turns
 * are drawn, and any other angle throws std::invalid_argument.
 */
#include "Adjustments/RotateTool.h"

#include <stdexcept>
#include <utility>

namespace adjustments {

EditorImage rotateByDegrees(const EditorImage& image, float degrees) {
    if (degrees == 90.0f) return turnQuarter(image, true);
    if (degrees == -90.0f) return turnQuarter(image, false);
    throw std::invalid_argument("only quarter turns are drawn");
}

EditorImage flipImage(const EditorImage& image, int32_t direction) { return mirror(image, direction == 0); }

bool applyRotationStep(PreviewPicture& preview, int32_t step) {
    switch (step) {
        case kTurnCounterClockwise:
        case kTurnClockwise: {
            static const float kAngles[2] = {90.0f, -90.0f};
            // Counter-clockwise uses -90 and clockwise 90; a turn swaps the sides, so the stored
            // original size follows the turned pixels, while a mirror keeps it.
            preview.pixels = rotateByDegrees(preview.pixels, kAngles[step == kTurnCounterClockwise ? 1 : 0]);
            preview.originalWidth = preview.pixels.width;
            preview.originalHeight = preview.pixels.height;
            return true;
        }
        case kMirrorLeftRight:
        case kMirrorTopBottom:
            preview.pixels = flipImage(preview.pixels, step == kMirrorLeftRight ? 0 : 1);
            return true;
        // An unknown step leaves the preview untouched.
        default: return false;
    }
}

}  // namespace adjustments
