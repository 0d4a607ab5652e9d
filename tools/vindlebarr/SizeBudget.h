// How large a bracket the simulated camera takes for the demo and the app: --size sets the long side of its
// stills, and building the scene and shooting it grow with them, so a size beyond the budget is refused before
// any work. (A merge of a person's photos is held to its memory budget instead: MemoryBudget.h.)
//
//   checkSizeBudget(options.size, 3, "merge", [&](int32_t s) { return app::sourceSetSize(w, h, s); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/SourceSet.h"

namespace cli {

// The camera's stills of a run, together: at most kMaxMergedPixels.
inline constexpr uint64_t kMaxMergedPixels = 40'000'000;

// The size of each photo a run holds at --size `size`.
using SizeAt = std::function<app::SourceSize(int32_t size)>;

// Throws std::runtime_error with one line ("--size S would merge N photos of W x H pixels ...; give --size T or
// less") when `photos` photos of the size `at(size)` exceed kMaxMergedPixels; `verb` says what the run does
// with them ("merge", "take").
void checkSizeBudget(int32_t size, int32_t photos, const char* verb, const SizeAt& at);

// How many photos the camera takes of the built-in scene, metered on a small copy of it.
int32_t builtInBracketCount();

// The app's capture of the built-in scene, checked against the memory budget before anything is written: stills
// of --size `size` merged at that size (0: the camera's own stills, merged at the source set's size), every
// effect preset rendered and the screens drawn. Throws std::runtime_error with one line naming the largest
// --size that fits (at least kSmallestAppSize); returns the progress line that names the estimate and the budget.
inline constexpr int32_t kSmallestAppSize = 64;
std::string checkAppMemory(int32_t size);

}  // namespace cli
