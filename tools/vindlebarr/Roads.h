// The three runs of the program. Each is a sequence of library calls; the rules live in the libraries.
#pragma once

#include "ContactSheet.h"
#include "Options.h"
#include "ProgressLine.h"

namespace cli {

// Where the shipped presets are (resources/presets of the checkout, or $VINDLEBARR_RESOURCES/presets).
std::string presetFolder();

// Each run writes a contact sheet with `sheets` when it renders every preset (no --preset); without a composer
// such a run throws std::logic_error before any work.

// Photographs the built-in scene, writes the bracket as JPEGs and merges it like runMerge (every preset).
void runDemo(const Options& options, SheetComposer sheets, ProgressLine& progress);

// Merges the photos of options.inputs and writes the rendering of each selected preset.
void runMerge(const Options& options, SheetComposer sheets, ProgressLine& progress);

// Tone-maps the Radiance file options.inputs[0] with each selected tone-mapping preset.
void runTonemap(const Options& options, SheetComposer sheets, ProgressLine& progress);

}  // namespace cli
