// The paging view's arithmetic, apart from any view: which pages show, which page is current, which
// photos stay cached. Signed throughout, so that an empty browser and the first pages never wrap around,
// and clamped in floating point before any conversion, so that no offset overflows an index.
//
//   auto range = PBVisiblePageRange(bounds.origin.x, bounds.size.width, photoCount, 10);
//   for (NSInteger i = range.first; i <= range.last; ++i) ...   // empty when last < first
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSObject.h>

#include <algorithm>
#include <cmath>

struct PBPageRange {
    NSInteger first = 0, last = -1;
    bool empty() const { return last < first; }
    bool contains(NSInteger index) const { return index >= first && index <= last; }
};

namespace pb_detail {
// floor(value), limited to [low, high] before it becomes an integer; NaN gives low.
inline NSInteger clampedFloor(CGFloat value, NSInteger low, NSInteger high) {
    if (!(value >= static_cast<CGFloat>(low))) return low;
    if (value >= static_cast<CGFloat>(high)) return high;
    return std::clamp(static_cast<NSInteger>(std::floor(value)), low, high);
}
}  // namespace pb_detail

// Pages of a paging view whose bounds start at minX and are width wide (one page each): a page counts
// once more than its two paddings of it are on screen. No page for no photos or a view without width.
inline PBPageRange PBVisiblePageRange(CGFloat minX, CGFloat width, NSInteger count, CGFloat padding) {
    if (count <= 0 || !(width > 0)) return {};
    const CGFloat maxX = minX + width;
    return {pb_detail::clampedFloor((minX + 2 * padding) / width, 0, count - 1),
            pb_detail::clampedFloor((maxX - 2 * padding - 1) / width, 0, count - 1)};
}

// The page under the middle of the bounds, limited to the photos (0 without any or without width).
inline NSInteger PBPageIndexAtMiddle(CGFloat midX, CGFloat width, NSInteger count) {
    if (count <= 0 || !(width > 0)) return 0;
    return pb_detail::clampedFloor(midX / width, 0, count - 1);
}

// Whether photo slot j keeps its photo while page current is shown: current - 1 to current + 1 only.
inline bool PBKeepsPhoto(NSInteger j, NSInteger current) { return j >= current - 1 && j <= current + 1; }
