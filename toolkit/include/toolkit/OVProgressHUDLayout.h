// Where the overlay puts its indicator, main label and details label, and how big its box is.
// Pure arithmetic over sizes the caller measured, so it can be checked by hand.
//
//   OVHUDLayoutInput in{.bounds = {320, 480}, .labelSize = {100, 20}};
//   OVHUDLayout out = OVLayoutHUD(in);   // out.size == {140, 60}, label centred at (110, 230)
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <functional>

struct OVHUDLayoutInput {
    CGSize bounds;                  // the overlay's bounds size
    float margin = 20;              // box edge to contents
    float xOffset = 0, yOffset = 0; // box offset from the centre
    CGSize indicatorSize;           // zero when there is no indicator
    CGSize labelSize;               // the main label's measured text, zero when it is empty
    // Measures the details text as a wrapped block within the given size; empty when there is no text.
    std::function<CGSize(CGSize bound)> measureDetails;
    bool square = false;
    CGSize minSize;
};

struct OVHUDLayout {
    CGRect indicatorFrame, labelFrame, detailsFrame;
    CGSize size;  // the box, after the square rule and the minimum size
};

// The gap between stacked items, in points.
inline constexpr CGFloat kOVHUDPadding = 4;

OVHUDLayout OVLayoutHUD(const OVHUDLayoutInput& in);
