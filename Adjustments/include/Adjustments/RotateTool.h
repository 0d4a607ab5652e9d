// The rotate tool's steps on the editor's preview: a quarter turn either way or a mirror, applied to the stored
// preview pixels. The history's step codes are the only record of the orientation.
//
//   PreviewPicture preview{pixels, 1024, 768};
//   applyRotationStep(preview, kTurnClockwise);   // now 768 x 1024, original size reset to it
#pragma once

#include <cstdint>

#include "Adjustments/EditorImage.h"
#include "Adjustments/FinalEdit.h"

namespace adjustments {

// The preview and the size of its uncropped picture, against which crops are expressed.
struct PreviewPicture {
    EditorImage pixels;
    double originalWidth = 0;
    double originalHeight = 0;
};

// A quarter turn by +90 (clockwise on screen) or -90 degrees into an H x W canvas with rows padded to 16 bytes.
// Throws std::invalid_argument for any other angle.
EditorImage rotateByDegrees(const EditorImage& image, float degrees);

// Direction 0 mirrors left-right, any other direction top-bottom.
EditorImage flipImage(const EditorImage& image, int32_t direction);

// Applies step code 0..3 to the preview: a quarter turn swaps its sides and makes the turned size the original
// size; a mirror keeps the sizes. Unknown codes change nothing and answer false.
bool applyRotationStep(PreviewPicture& preview, int32_t step);

}  // namespace adjustments
