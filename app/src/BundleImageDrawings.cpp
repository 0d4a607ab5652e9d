// The bundle's pictures as vector drawings: simple flat glyphs in the screens' own colours.
#include "BundleImageDrawings.h"

#include <cmath>

namespace app::bundle {
namespace {

// Arc angles below are in radians.
constexpr CGFloat kPi = 3.14159265358979323846;

// A colour whose alpha defaults to opaque; kWhite, kLight and kPanel leave it out.
struct RGB {
    CGFloat r, g, b, a = 1;
};
constexpr RGB kWhite{1, 1, 1};
// The light grey of the editor's tools and the crop and error pictures.
constexpr RGB kLight{233 / 255.0, 233 / 255.0, 233 / 255.0};
// The near-black of the popover's panel and arrows.
constexpr RGB kPanel{0.08, 0.08, 0.08};

void fillColor(const CGContextRef& c, RGB k) { CGContextSetRGBFillColor(c, k.r, k.g, k.b, k.a); }
// Besides colour and width, caps and joins are rounded, so every stroke drawn after this call has
// soft ends and corners.
void strokeColor(const CGContextRef& c, RGB k, CGFloat width) {
    CGContextSetRGBStrokeColor(c, k.r, k.g, k.b, k.a);
    CGContextSetLineWidth(c, width);
    CGContextSetLineCap(c, kCGLineCapRound);
    CGContextSetLineJoin(c, kCGLineJoinRound);
}

// Starts a new path, dropping any current one, at the top edge just past the first corner, then
// adds one arc for each corner in turn and closes it; the caller fills or strokes the path.
void roundedRect(const CGContextRef& c, CGRect r, CGFloat radius) {
    const CGFloat x0 = CGRectGetMinX(r), y0 = CGRectGetMinY(r), x1 = CGRectGetMaxX(r), y1 = CGRectGetMaxY(r);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, x0 + radius, y0);
    CGContextAddArcToPoint(c, x1, y0, x1, y1, radius);
    CGContextAddArcToPoint(c, x1, y1, x0, y1, radius);
    CGContextAddArcToPoint(c, x0, y1, x0, y0, radius);
    CGContextAddArcToPoint(c, x0, y0, x1, y0, radius);
    CGContextClosePath(c);
}

// Starts a new path at the first point and adds lines to the rest; close joins the last point back
// to the first, as the filled shapes need. An empty list leaves an empty path.
void polyline(const CGContextRef& c, std::initializer_list<CGPoint> points, bool close = false) {
    CGContextBeginPath(c);
    bool first = true;
    for (const CGPoint p : points) {
        if (first) CGContextMoveToPoint(c, p.x, p.y);
        else CGContextAddLineToPoint(c, p.x, p.y);
        first = false;
    }
    if (close) CGContextClosePath(c);
}

// A tile with rounded corners filled with the service's colour: the share menu's icons.
void tile(const CGContextRef& c, CGSize s, RGB k) {
    fillColor(c, k);
    // The corner radius is a fifth of the width: 12.6 points for the 63-point icons.
    roundedRect(c, CGRectMake(0, 0, s.width, s.height), s.width * 0.2);
    CGContextFillPath(c);
}

// One glyph of the system face centred on x, its baseline at y.
void glyph(const CGContextRef& c, const std::string& text, CGFloat x, CGFloat baseline, CGFloat size, RGB k) {
    fillColor(c, k);
    CGContextSaveGState(c);
    // Half of the measured advance is taken off x, so the glyph's middle lands on x.
    CGContextTranslateCTM(c, x - vb::textAdvance(text, size, true) / 2, baseline);
    CGContextScaleCTM(c, 1, -1);  // glyphs stand up in y-up space
    // Drawn at the translated origin, so the baseline lies at y.
    CGContextShowTextAtPoint(c, 0, 0, text, size, true);
    // Restoring removes the translation and the flip before anything else is drawn.
    CGContextRestoreGState(c);
}

// A chevron in the box, pointing right (or left), as list rows and toolbars show them.
void chevron(const CGContextRef& c, CGSize s, bool right, RGB k, CGFloat width) {
    strokeColor(c, k, width);
    // The inset equals the stroke width, so the round caps stay inside the box: a 10 by 16 box
    // with width 2 runs (2,2), (8,8), (2,14) pointing right.
    const CGFloat in = width, x0 = right ? in : s.width - in, x1 = right ? s.width - in : in;
    polyline(c, {CGPointMake(x0, in), CGPointMake(x1, s.height / 2), CGPointMake(x0, s.height - in)});
    CGContextStrokePath(c);
}

void triangle(const CGContextRef& c, CGSize s, bool right, RGB k) {
    fillColor(c, k);
    // The base lies on one side of the box and the tip at the middle of the opposite side.
    const CGFloat x0 = right ? 0 : s.width, x1 = right ? s.width : 0;
    polyline(c, {CGPointMake(x0, 0), CGPointMake(x1, s.height / 2), CGPointMake(x0, s.height)}, true);
    CGContextFillPath(c);
}

void check(const CGContextRef& c, CGRect r, RGB k, CGFloat width) {
    strokeColor(c, k, width);
    // A short stroke from 55% down the left edge to 38% across the bottom, then the long stroke up
    // to the top right corner of r.
    polyline(c, {CGPointMake(r.origin.x, r.origin.y + r.size.height * 0.55),
                 CGPointMake(r.origin.x + r.size.width * 0.38, CGRectGetMaxY(r)), CGPointMake(CGRectGetMaxX(r), r.origin.y)});
    CGContextStrokePath(c);
}

// The photo browser's selection mark: an open ring, or a filled disc with a check when selected.
void selectionMark(const CGContextRef& c, CGSize s, bool on) {
    // The 1.5 inset keeps the 1.5-wide outline inside the box.
    const CGRect ring = CGRectInset(CGRectMake(0, 0, s.width, s.height), 1.5, 1.5);
    // Selected fills opaque blue; unselected fills black at 30% alpha, so the photo shows through.
    fillColor(c, on ? RGB{0, 122 / 255.0, 1} : RGB{0, 0, 0, 0.3});
    CGContextFillEllipseInRect(c, ring);
    strokeColor(c, kWhite, 1.5);
    CGContextStrokeEllipseInRect(c, ring);
    // For a 27-point box the ring is 24 points; the insets of 7.29 and 8.64 leave the check about
    // 9.4 by 6.7 points, in the ring's middle.
    if (on) check(c, CGRectInset(ring, s.width * 0.27, s.height * 0.32), kWhite, 2);
}

// A crop preset: a frame of the ratio (0 for free) centred in the box, with the grid of thirds.
void cropFrame(const CGContextRef& c, CGSize s, CGFloat widthOverHeight) {
    // Leaves 6 points on each side.
    const CGFloat room = s.width - 12;
    // Every frame takes the full room across; the height is the width over the ratio, and free
    // takes 0.7 of the width. For 50 points, 16:9 gives 38 by 21.375.
    const CGFloat w = room, h = widthOverHeight > 0 ? room / widthOverHeight : room * 0.7;
    const CGRect r = CGRectMake((s.width - w) / 2, (s.height - h) / 2, w, h);
    strokeColor(c, kLight, 2);
    // The free preset's outline is dashed, 4 on and 3 off.
    if (widthOverHeight <= 0) {
        const CGFloat dash[2] = {4, 3};
        CGContextSetLineDash(c, 0, dash, 2);
    }
    CGContextStrokeRect(c, r);
    // The dash is cleared before the grid, so the lines of thirds are solid even after the free
    // frame.
    CGContextSetLineDash(c, 0, nullptr, 0);
    // The grid is thinner and at half alpha, under the frame's outline.
    strokeColor(c, RGB{kLight.r, kLight.g, kLight.b, 0.5}, 1);
    for (int i = 1; i <= 2; ++i) {
        // Lines at one and two thirds of the frame's width and height.
        const CGFloat x = r.origin.x + w * i / 3, y = r.origin.y + h * i / 3;
        polyline(c, {CGPointMake(x, r.origin.y), CGPointMake(x, CGRectGetMaxY(r))});
        CGContextStrokePath(c);
        polyline(c, {CGPointMake(r.origin.x, y), CGPointMake(CGRectGetMaxX(r), y)});
        CGContextStrokePath(c);
    }
}

// A quarter-turn arrow: three quarters of a circle ending in a head, clockwise or not.
void turnArrow(const CGContextRef& c, CGSize s, bool clockwise) {
    // Saved because the mirror transform below must not outlast this picture.
    CGContextSaveGState(c);
    if (!clockwise) {  // the mirror image
        // Translating by the width and then flipping x sends each x to width minus x, mirroring
        // the box onto itself.
        CGContextTranslateCTM(c, s.width, 0);
        CGContextScaleCTM(c, -1, 1);
    }
    // The centre sits 2 points below the middle; the radius is 0.28 of the width, 14 points for
    // the 50-point box.
    const CGFloat cx = s.width / 2, cy = s.height / 2 + 2, r = s.width * 0.28;
    const CGFloat start = kPi * 0.75, end = start + kPi * 1.5;  // y down: growing angles turn clockwise
    strokeColor(c, kLight, 3);
    CGContextBeginPath(c);
    // Three quarters of a turn, from 135 degrees to 405 degrees, which ends at 45 degrees.
    CGContextAddArc(c, cx, cy, r, start, end, 0);
    CGContextStrokePath(c);
    // The head's point is placed ahead of the arc's end along the tangent.
    const CGPoint tip = CGPointMake(cx + r * std::cos(end), cy + r * std::sin(end));
    // along is the tangent in the direction of growing angles, across the radial direction; the
    // head's tip lies 8 points ahead of the end, its base 6 points to each side.
    const CGPoint along = CGPointMake(-std::sin(end), std::cos(end)), across = CGPointMake(std::cos(end), std::sin(end));
    fillColor(c, kLight);
    polyline(c, {CGPointMake(tip.x + along.x * 8, tip.y + along.y * 8), CGPointMake(tip.x + across.x * 6, tip.y + across.y * 6),
                 CGPointMake(tip.x - across.x * 6, tip.y - across.y * 6)},
             true);
    CGContextFillPath(c);
    // Restoring also undoes the mirroring for the next picture.
    CGContextRestoreGState(c);
}

// A mirror: a filled triangle, the dashed axis, and its outlined reflection; turned a quarter for vertical.
void flip(const CGContextRef& c, CGSize s, bool vertical) {
    CGContextSaveGState(c);
    if (vertical) {
        // Translating by the width and turning a quarter turn sends (x, y) to (width - y, x), so
        // the vertical axis becomes horizontal; this keeps the picture in the box only when the
        // box is square, as both 50 by 50 callers are.
        CGContextTranslateCTM(c, s.width, 0);
        CGContextRotateCTM(c, kPi / 2);
    }
    // The halves sit 4 points either side of the axis at m and span 22% to 78% of the height; each
    // reaches a third of the width outwards.
    const CGFloat m = s.width / 2, top = s.height * 0.22, bottom = s.height * 0.78, gap = 4, reach = s.width * 0.34;
    fillColor(c, kLight);
    // The solid half: a right triangle whose upright edge lies along the axis.
    polyline(c, {CGPointMake(m - gap, top), CGPointMake(m - gap, bottom), CGPointMake(m - gap - reach, bottom)}, true);
    CGContextFillPath(c);
    strokeColor(c, kLight, 1.5);
    // The same triangle mirrored across the axis, outlined only.
    polyline(c, {CGPointMake(m + gap, top), CGPointMake(m + gap, bottom), CGPointMake(m + gap + reach, bottom)}, true);
    CGContextStrokePath(c);
    const CGFloat dash[2] = {3, 3};
    CGContextSetLineDash(c, 0, dash, 2);
    // The dashed axis runs 6 points past both triangles.
    polyline(c, {CGPointMake(m, top - 6), CGPointMake(m, bottom + 6)});
    CGContextStrokePath(c);
    // Restoring also clears the dash set above.
    CGContextRestoreGState(c);
}

void popoverArrow(const CGContextRef& c, CGSize s, int direction) {  // 0 up, 1 left, 2 down, 3 right
    // The arrows share the panel's colour, so they join the popover's background.
    fillColor(c, kPanel);
    const CGFloat w = s.width, h = s.height;
    switch (direction) {
    // Each tip points the named way, with its base on the opposite edge; any value other than 0, 1
    // and 2 draws the right arrow.
    case 0: polyline(c, {CGPointMake(w / 2, 0), CGPointMake(w, h), CGPointMake(0, h)}, true); break;
    case 1: polyline(c, {CGPointMake(0, h / 2), CGPointMake(w, 0), CGPointMake(w, h)}, true); break;
    case 2: polyline(c, {CGPointMake(w / 2, h), CGPointMake(0, 0), CGPointMake(w, 0)}, true); break;
    default: polyline(c, {CGPointMake(w, h / 2), CGPointMake(0, h), CGPointMake(0, 0)}, true); break;
    }
    CGContextFillPath(c);
}

// Builds the table that names are looked up in; a name must match the requested one exactly,
// including the browser's bundle prefix.
std::vector<Drawing> makeDrawings() {
    // The photo browser's pictures are named under this prefix.
    const std::string browser = "PBPhotoBrowser.bundle/images/";
    std::vector<Drawing> d{
        // The share menu.
        {"facebook_icon.png", {63, 63}, [](const CGContextRef& c, CGSize s) {
             // A tile in the first service's colour, its letter drawn below.
             tile(c, s, {59 / 255.0, 89 / 255.0, 152 / 255.0});
             // The letter sits a little right of centre, its baseline at 86% of the height and its
             // size 0.8 of the height.
             glyph(c, "f", s.width * 0.58, s.height * 0.86, s.height * 0.8, kWhite);
         }},
        {"instagram_icon.png", {63, 63}, [](const CGContextRef& c, CGSize s) {
             tile(c, s, {193 / 255.0, 53 / 255.0, 132 / 255.0});
             strokeColor(c, kWhite, 4);
             // A rounded outline inset 13 points, a centred 18-point ring and a 5-point dot near
             // the top right corner.
             roundedRect(c, CGRectInset(CGRectMake(0, 0, s.width, s.height), 13, 13), 9);
             CGContextStrokePath(c);
             CGContextStrokeEllipseInRect(c, CGRectMake(s.width / 2 - 9, s.height / 2 - 9, 18, 18));
             fillColor(c, kWhite);
             CGContextFillEllipseInRect(c, CGRectMake(s.width - 23, 18, 5, 5));
         }},
        {"flickr_icon.png", {63, 63}, [](const CGContextRef& c, CGSize s) {
             // A white tile with two 20-point dots, 6 points apart on each side of the centre.
             tile(c, s, {1, 1, 1});
             fillColor(c, {0, 99 / 255.0, 220 / 255.0});
             CGContextFillEllipseInRect(c, CGRectMake(s.width / 2 - 23, s.height / 2 - 10, 20, 20));
             fillColor(c, {1, 0, 132 / 255.0});
             CGContextFillEllipseInRect(c, CGRectMake(s.width / 2 + 3, s.height / 2 - 10, 20, 20));
         }},
        {"twitter_icon.png", {63, 63}, [](const CGContextRef& c, CGSize s) {
             tile(c, s, {29 / 255.0, 161 / 255.0, 242 / 255.0});
             fillColor(c, kWhite);
             // A small bird: body, head, beak, and a wing raised over the back.
             CGContextFillEllipseInRect(c, CGRectMake(16, 27, 28, 18));
             // The coordinates are fixed points, so the bird fits the 63-point tile only.
             CGContextFillEllipseInRect(c, CGRectMake(35, 18, 13, 13));
             polyline(c, {CGPointMake(46, 21), CGPointMake(53, 19), CGPointMake(47, 27)}, true);
             CGContextFillPath(c);
             polyline(c, {CGPointMake(18, 33), CGPointMake(12, 20), CGPointMake(34, 31)}, true);
             CGContextFillPath(c);
         }},
        // Dark lists.
        {"disclosure-button.png", {10, 16}, [](const CGContextRef& c, CGSize s) { chevron(c, s, true, {0.75, 0.75, 0.75}, 2); }},
        {"back-arrow.png", {10, 16}, [](const CGContextRef& c, CGSize s) { chevron(c, s, false, kWhite, 2); }},
        {"checkmark.png", {14, 10}, [](const CGContextRef& c, CGSize s) {
             // A check filling the 14 by 10 box, less 1.5 on each side.
             check(c, CGRectInset(CGRectMake(0, 0, s.width, s.height), 1.5, 1.5), kWhite, 2);
         }},
        // The settings popover's frame: a dark rounded panel and its arrows.
        {"popover-black-bcg-image.png", {100, 100}, [](const CGContextRef& c, CGSize s) {
             fillColor(c, kPanel);
             // The panel is drawn once at 100 by 100 with 8-point corners.
             roundedRect(c, CGRectMake(0, 0, s.width, s.height), 8);
             CGContextFillPath(c);
         }},
        {"popover-black-top-arrow-image.png", {29, 34}, [](const CGContextRef& c, CGSize s) { popoverArrow(c, s, 0); }},
        {"popover-black-left-arrow-image.png", {34, 29}, [](const CGContextRef& c, CGSize s) { popoverArrow(c, s, 1); }},
        {"popover-black-bottom-arrow-image.png", {29, 34}, [](const CGContextRef& c, CGSize s) { popoverArrow(c, s, 2); }},
        {"popover-black-right-arrow-image.png", {34, 29}, [](const CGContextRef& c, CGSize s) { popoverArrow(c, s, 3); }},
        // The editor's tools.
        {"strength.png", {24, 24}, [](const CGContextRef& c, CGSize s) {
             // A 20-point circle outline, 2 points in from the 24-point box.
             const CGRect disc = CGRectInset(CGRectMake(0, 0, s.width, s.height), 2, 2);
             strokeColor(c, kWhite, 2);
             CGContextStrokeEllipseInRect(c, disc);
             fillColor(c, kWhite);
             CGContextBeginPath(c);
             // From the bottom through the left to the top, so closing the path draws the vertical
             // diameter and the left half is filled.
             CGContextAddArc(c, s.width / 2, s.height / 2, disc.size.width / 2, kPi / 2, kPi * 1.5, 0);
             CGContextClosePath(c);
             CGContextFillPath(c);
         }},
        {"crop_square", {50, 50}, [](const CGContextRef& c, CGSize s) { cropFrame(c, s, 1.0); }},
        {"crop_4x3", {50, 50}, [](const CGContextRef& c, CGSize s) { cropFrame(c, s, 4.0 / 3.0); }},
        {"crop_6x4", {50, 50}, [](const CGContextRef& c, CGSize s) { cropFrame(c, s, 6.0 / 4.0); }},
        {"crop_16x9", {50, 50}, [](const CGContextRef& c, CGSize s) { cropFrame(c, s, 16.0 / 9.0); }},
        {"crop_free", {50, 50}, [](const CGContextRef& c, CGSize s) { cropFrame(c, s, 0); }},
        {"rotate_left", {50, 50}, [](const CGContextRef& c, CGSize s) { turnArrow(c, s, false); }},
        {"rotate_right", {50, 50}, [](const CGContextRef& c, CGSize s) { turnArrow(c, s, true); }},
        {"flip_horizontal", {50, 50}, [](const CGContextRef& c, CGSize s) { flip(c, s, false); }},
        {"flip_vertical", {50, 50}, [](const CGContextRef& c, CGSize s) { flip(c, s, true); }},
    };
    // The photo browser's toolbar and page marks (white on its black bars).
    for (const char* grid : {"UIBarButtonItemGrid.png", "UIBarButtonItemGridiOS6.png"})
        d.push_back({browser + grid, {20, 20}, [](const CGContextRef& c, CGSize) {
                         fillColor(c, kWhite);
                         // Nine 5-point squares on a 7.5-point pitch: columns start at 0, 7.5 and
                         // 15, so the last ends at 20, the box's edge; the size argument is not
                         // used.
                         for (int i = 0; i < 9; ++i) CGContextFillRect(c, CGRectMake(i % 3 * 7.5, i / 3 * 7.5, 5, 5));
                     }});
    // Each side gets an outline chevron and a filled triangle, both 12 by 20.
    for (const bool right : {false, true}) {
        const std::string side = right ? "Right" : "Left";
        d.push_back({browser + "UIBarButtonItemArrowOutline" + side + ".png", {12, 20},
                     [right](const CGContextRef& c, CGSize s) { chevron(c, s, right, kWhite, 2); }});
        d.push_back({browser + "UIBarButtonItemArrow" + side + ".png", {12, 20},
                     [right](const CGContextRef& c, CGSize s) { triangle(c, s, right, kWhite); }});
    }
    d.push_back({browser + "ImageError.png", {44, 44}, [](const CGContextRef& c, CGSize s) {
                     strokeColor(c, kLight, 2);
                     // A rounded frame inset 4 and 8 points with a cross through it; the cross's
                     // fixed points centre it only in the 44-point box.
                     roundedRect(c, CGRectInset(CGRectMake(0, 0, s.width, s.height), 4, 8), 3);
                     CGContextStrokePath(c);
                     polyline(c, {CGPointMake(14, 16), CGPointMake(30, 28)});
                     CGContextStrokePath(c);
                     polyline(c, {CGPointMake(30, 16), CGPointMake(14, 28)});
                     CGContextStrokePath(c);
                 }});
    d.push_back({browser + "Checkmark.png", {37, 37}, [](const CGContextRef& c, CGSize s) {
                     // A wider stroke of 4 for the browser's 37-point check.
                     check(c, CGRectInset(CGRectMake(0, 0, s.width, s.height), 6, 9), kWhite, 4);
                 }});
    // The selection marks in a large and a small size, each with an off and an on state.
    d.push_back({browser + "ImageSelectedOff.png", {27, 27}, [](const CGContextRef& c, CGSize s) { selectionMark(c, s, false); }});
    d.push_back({browser + "ImageSelectedOn.png", {27, 27}, [](const CGContextRef& c, CGSize s) { selectionMark(c, s, true); }});
    d.push_back({browser + "ImageSelectedSmallOff.png", {20, 20}, [](const CGContextRef& c, CGSize s) { selectionMark(c, s, false); }});
    d.push_back({browser + "ImageSelectedSmallOn.png", {20, 20}, [](const CGContextRef& c, CGSize s) { selectionMark(c, s, true); }});
    return d;
}

}  // namespace

const std::vector<Drawing>& drawings() {
    // Built on the first call and kept for the rest of the run; C++ runs a function's static
    // initialiser once even when threads race on the first call.
    static const std::vector<Drawing> all = makeDrawings();
    return all;
}

}  // namespace app::bundle
