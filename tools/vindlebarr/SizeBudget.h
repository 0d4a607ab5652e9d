// How large a run may merge: --size sets the long side of the photos a run holds, and the memory of the merge
// grows with them, so a size beyond the budget is refused before any work.
//
//   checkSizeBudget(options.size, 3, "merge", [&](int32_t s) { return app::sourceSetSize(w, h, s); });
#pragma once

#include <cstdint>
#include <functional>

#include "app/SourceSet.h"

namespace cli {

// The photos of a run at the size it merges them, together: at most kMaxMergedPixels. A merge holds about
// 12 bytes a pixel of them with one preset and 30 with every preset (the set, alignment, fusion, renderings).
inline constexpr uint64_t kMaxMergedPixels = 40'000'000;

// The size of each photo a run holds at --size `size`.
using SizeAt = std::function<app::SourceSize(int32_t size)>;

// Throws std::runtime_error with one line ("--size S would merge N photos of W x H pixels ...; give --size T or
// less") when `photos` photos of the size `at(size)` exceed kMaxMergedPixels; `verb` says what the run does
// with them ("merge", "take").
void checkSizeBudget(int32_t size, int32_t photos, const char* verb, const SizeAt& at);

// How many photos the camera takes of the built-in scene, metered on a small copy of it.
int32_t builtInBracketCount();

}  // namespace cli
