// The overlay's layout arithmetic. Centring halves are formed and rounded in float, as the overlay has
// always done, so boxes land on the same whole points.
#include "toolkit/OVProgressHUDLayout.h"

#include <algorithm>
#include <cmath>

namespace {

// Left edge that centres an item of itemWidth across width, with the half formed and rounded in
// float before xOffset is added. For example, width 320 and item 101 give round(109.5) = 110, plus
// the offset.
CGFloat centredX(CGFloat width, CGFloat itemWidth, float xOffset) {
    return std::round(static_cast<float>(width - itemWidth) / 2.0f) + xOffset;
}

}  // namespace

// Stacks indicator, label and details top to bottom, with kOVHUDPadding only between rows that
// have height. Returns each row's frame centred on the bounds, and a box two margins larger than
// the stack, squared if asked and then raised to minSize.
OVHUDLayout OVLayoutHUD(const OVHUDLayoutInput& in) {
    const CGFloat w = in.bounds.width, h = in.bounds.height;
    // Rows are capped at the bounds width less four margins. The box adds two more margins, so it
    // keeps at least one margin clear of each edge.
    const CGFloat maxWidth = w - 4 * static_cast<CGFloat>(in.margin);
    const CGFloat margin = in.margin;

    CGSize indicator = in.indicatorSize;
    indicator.width = std::min(indicator.width, maxWidth);
    // A negative width left after the cap, for example from bounds narrower than four margins,
    // counts as zero for the stack width.
    CGFloat totalWidth = std::max<CGFloat>(indicator.width, 0);
    CGFloat totalHeight = indicator.height;

    CGSize label = in.labelSize;
    label.width = std::min(label.width, maxWidth);
    totalWidth = std::max(totalWidth, label.width);
    totalHeight += label.height;
    const bool gapAboveLabel = indicator.height > 0 && label.height > 0;
    if (gapAboveLabel) totalHeight += kOVHUDPadding;

    CGSize details = CGSizeZero;
    if (in.measureDetails) {
        // Height offered to the details: bounds less the rows so far, one padding and four
        // margins. It can be negative once the rows above already fill the bounds.
        const CGFloat remaining = h - totalHeight - kOVHUDPadding - 4 * margin;
        details = in.measureDetails(CGSizeMake(maxWidth, remaining));
    }
    totalHeight += details.height;
    const bool gapAboveDetails = details.height > 0 && (indicator.height > 0 || label.height > 0);
    if (gapAboveDetails) totalHeight += kOVHUDPadding;
    totalWidth = std::max(totalWidth, details.width);

    CGSize box = CGSizeMake(totalWidth + 2 * margin, totalHeight + 2 * margin);

    OVHUDLayout out;
    // Top of the vertically centred box plus one margin, so the first row starts inside the box.
    // For example, h 480 and box height 100 give round(190) = 190, plus margin and yOffset.
    CGFloat y = margin + std::round(static_cast<float>(h - box.height) / 2.0f) + in.yOffset;
    out.indicatorFrame = CGRectMake(centredX(w, indicator.width, in.xOffset), y, indicator.width, indicator.height);
    y += indicator.height;
    if (gapAboveLabel) y += kOVHUDPadding;
    out.labelFrame = CGRectMake(centredX(w, label.width, in.xOffset), y, label.width, label.height);
    y += label.height;
    if (gapAboveDetails) y += kOVHUDPadding;
    out.detailsFrame = CGRectMake(centredX(w, details.width, in.xOffset), y, details.width, details.height);

    // Squaring happens after the frames are placed, so rows stay where the unsquared stack put
    // them. Each side grows to the larger one only if it still fits within the bounds less two
    // margins.
    if (in.square) {
        const CGFloat m = std::max(box.width, box.height);
        if (m <= w - 2 * margin) box.width = m;
        if (m <= h - 2 * margin) box.height = m;
    }
    // minSize is applied last and may override squaring; it never moves the row frames.
    box.width = std::max(box.width, in.minSize.width);
    box.height = std::max(box.height, in.minSize.height);
    out.size = box;
    return out;
}
