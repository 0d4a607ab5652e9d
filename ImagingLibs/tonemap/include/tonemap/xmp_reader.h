// Preset XMP reader: a byte scanner (not an XML parser) over the text of an effect preset.
//
//   int32_t method = read_xmp_settings(-1, len, text, nullptr, 0, &s);   // which method?
//   if (method > 0) read_xmp_settings(method, len, text, nullptr, 0, &s); // its defaults + the text's keys
#pragma once

#include <cstdint>

#include "tonemap/records.h"

// Namespace URI of the presets (23 characters), declared as xmlns:qvra="...".
constexpr const char* kPresetNamespaceUri = "http://ns.vindlebarr/1/";

// Expected method that selects the lens mode (reads aux:Lens, never touches the settings).
constexpr int32_t kXmpLensMode = 100;

// Reads a preset text of `length` bytes, the last of which must be 0.
//   expected -1: returns the detected method number (0..15), settings untouched;
//   expected m:  fills `settings` with method m's defaults and the text's values, returns the byte position
//                of the Method key (expected 0 without a Method key: zeros, position where the search ended);
//   expected 100: copies the aux:Lens value (at most lensCapacity bytes, no terminator) into lensOut.
// Every number read is brought into the range its key allows (percentages 0..100, signed strengths -10..10,
// colour temperatures and the smoothing slider -20..20, clip percentages and radii 0..10), so settings from any text are safe to render.
// Negative: -3 text not zero-terminated; -5 method differs from expected or is missing. 0: no namespace.
int32_t read_xmp_settings(int32_t expected, int32_t length, const char* text, char* lensOut, int32_t lensCapacity,
                          methodSettings* settings);
