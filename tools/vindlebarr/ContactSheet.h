// The contact sheet: every rendering of a run (or every screen of the application) side by side, scaled down,
// each with its name.
#pragma once

#include <string>
#include <vector>

#include "Adjustments/EditorImage.h"

namespace cli {

struct SheetEntry {
    std::string name;
    const adjustments::EditorImage* image = nullptr;
};

// Packed RGB sheet of up to `columns` columns; each picture is scaled so that its long side is `thumbLongSide`.
// Returns the pixels and sets width and height.
std::vector<uint8_t> composeContactSheet(const std::vector<SheetEntry>& entries, int thumbLongSide, int columns, int* width,
                                         int* height);

// composeContactSheet, or null in a program that does not draw.
using SheetComposer = std::vector<uint8_t> (*)(const std::vector<SheetEntry>& entries, int thumbLongSide, int columns,
                                               int* width, int* height);

}  // namespace cli
