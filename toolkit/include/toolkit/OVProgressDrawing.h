// What the progress indicators and the overlay's box look like, as paths on a view's drawing context.
// Every function draws in a user space whose y grows downwards (the one a view draws in) and leaves the
// context's graphics state as it found it.
//
//   OVDrawRoundProgress(ctx, CGRectMake(0, 0, 37, 37), 0.25f, true, white, faintWhite);   // a quarter ring
//   if (OVBarProgressFillCase(120, 20, 0.05f) == OVBarFill::LeftCap) ...
#pragma once

#include <CoreGraphics/CoreGraphics.h>

// Which of the bar's fill shapes a progress value gives.
enum class OVBarFill {
    None,     // nothing filled
    LeftCap,  // the whole left cap, whatever the amount
    Middle,   // left cap plus a straight-ended band up to the amount
    RightEnd  // everything up to the amount, cut by the right cap's curve
};

// Pie (annular false) or ring of `progress` (0..1) over `bounds`: ring width 5 with round caps, or a
// background disc with an outline and an opaque white wedge. Colours may be null (nothing is set then).
void OVDrawRoundProgress(const CGContextRef& ctx, CGRect bounds, float progress, bool annular,
                         const CGColorRef& progressTintColor, const CGColorRef& backgroundTintColor);

// The fill case a bar of width x height points takes for `progress`.
OVBarFill OVBarProgressFillCase(CGFloat width, CGFloat height, float progress);

// Capsule outline (width 2, filled with the remaining colour) and the fill up to width x progress.
// `rect` is the rectangle being drawn; only its size counts.
void OVDrawBarProgress(const CGContextRef& ctx, CGRect rect, float progress, const CGColorRef& lineColor,
                       const CGColorRef& progressRemainingColor, const CGColorRef& progressColor);

// The overlay's box of `boxSize`, centred in `bounds` and moved by the offsets, with corners of radius 10.
// A null `color` fills with black at `opacity`. `dimBackground` first darkens the bounds radially,
// from clear at the centre to black at 0.75 alpha at min(width, height) and beyond.
void OVDrawHUDBox(const CGContextRef& ctx, CGRect bounds, CGSize boxSize, float xOffset, float yOffset,
                  const CGColorRef& color, float opacity, bool dimBackground);

// Where OVDrawHUDBox puts the box: the halves truncated to whole points, the offsets added in float.
CGRect OVHUDBoxRect(CGRect bounds, CGSize boxSize, float xOffset, float yOffset);
