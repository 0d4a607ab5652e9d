/*
 * Crop geometry and pixels for the editor: preset rectangles centred in the picture, hit-testing a
 * touch against the rectangle's corners and inside, and dragging a corner or the whole rectangle
 * while keeping it inside the picture and, for fixed shapes, at its ratio. Rectangles the user
 * sees live in the shown frame, which orientationSteps relates to the stored pixels by a list of
 * turns and mirrors; replayRectangle walks that list forwards, unreplayRectangle backwards, and
 * storedRectangle uses the latter. drawCropOverlay sends each shown piece through that path before
 * darkening or painting, while cropImage takes a rectangle already in stored pixels.
 */
#include "Adjustments/CropTool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace adjustments {
namespace {

bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

CropRect toCrop(const CGRect& r) { return {r.origin.x, r.origin.y, r.size.width, r.size.height}; }
CGRect toRect(const CropRect& r) { return CGRectMake(r.x, r.y, r.width, r.height); }

// A whole-pixel rectangle of the stored picture, clipped to it.
struct PixelBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    // Zero or negative extent on either axis counts as empty; clip gives x1 == x0 for a rectangle
    // lying wholly beside the picture.
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// Each edge is clamped to the picture on its own, then the int32 cast truncates it: x = -5, w = 20
// in a width of 10 gives x0 = 0, x1 = 10, and x = 2.7 gives x0 = 2.
PixelBox clip(double x, double y, double w, double h, int32_t width, int32_t height) {
    PixelBox b;
    b.x0 = int32_t(std::clamp(x, 0.0, double(width)));
    b.y0 = int32_t(std::clamp(y, 0.0, double(height)));
    b.x1 = int32_t(std::clamp(x + w, 0.0, double(width)));
    b.y1 = int32_t(std::clamp(y + h, 0.0, double(height)));
    return b;
}

// Paints the box opaque grey, four bytes a pixel with alpha in the fourth; the box must lie inside
// the picture and the bytes must hold every row it touches.
void fill(EditorImage& img, const PixelBox& b, uint8_t grey) {
    for (int32_t y = b.y0; y < b.y1; ++y) {
        uint8_t* p = img.bytes.data() + size_t(y) * img.stride + size_t(b.x0) * 4;
        for (int32_t x = b.x0; x < b.x1; ++x, p += 4) {
            p[0] = p[1] = p[2] = grey;
            p[3] = 255;
        }
    }
}

// Black at alpha 0.7 over premultiplied pixels: colour 0.3 c, alpha 0.7 x 255 + 0.3 a, rounded half up.
void darken(uint8_t* p, int32_t count) {
    for (int32_t i = 0; i < count; ++i, p += 4) {
        // Adding 5 before dividing by 10 rounds 0.3 c half up: 200 becomes 605 / 10 = 60, and 5
        // becomes 20 / 10 = 2.
        p[0] = uint8_t((p[0] * 3 + 5) / 10);
        p[1] = uint8_t((p[1] * 3 + 5) / 10);
        p[2] = uint8_t((p[2] * 3 + 5) / 10);
        // 1785 is 0.7 x 255 x 10, so alpha 0 becomes 1790 / 10 = 179 and alpha 255 stays (1785 +
        // 765 + 5) / 10 = 255; the result never passes 255, so the cast does not wrap.
        p[3] = uint8_t((1785 + p[3] * 3 + 5) / 10);
    }
}

}  // namespace

// Tags outside kCropSquare to kCropFree fall back to kCropSquare, so the tables below are only
// indexed by a tag in that range.
int32_t cropPresetTag(int32_t tag) { return tag >= kCropSquare && tag <= kCropFree ? tag : kCropSquare; }

float cropDragRatio(int32_t cropType) {
    // Indexed directly by the clamped tag, so the tag range must stay within these five entries.
    static const float kRatios[5] = {1.0f, 1.3333334f, 1.5f, 1.7777778f, 1.0f};
    return kRatios[cropPresetTag(cropType)];
}

CGRect cropPresetRectangle(int32_t tag, double width, double height) {
    // Height per width for each fixed shape; read only for tags other than kCropFree.
    static const float kHeightPerWidth[4] = {1.0f, 0.75f, float(2.0 / 3.0), 0.5625f};
    tag = cropPresetTag(tag);
    // Non-finite sizes, or a picture under one pixel on a side, give CGRectZero.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) return CGRectZero;
    double w = std::trunc(width), h = std::trunc(height);
    if (tag != kCropFree) {
        const float r = kHeightPerWidth[tag];
        const float candidate = r * float(w);
        // Worked: a 1000 x 600 picture at 0.75 gives candidate 750 > 600, so h = 600 and w =
        // trunc(600 / 0.75) = 800, centred at (100, 0); a 600 x 1000 picture gives candidate 450,
        // so h = 450 and w = 600, centred at (0, 275).
        if (candidate > height) {
            h = std::trunc(height);
            w = std::trunc(float(h) / r);
        } else {
            h = std::trunc(candidate);
        }
        // Float arithmetic in the ratio can push w or h a pixel past the picture; these keep the
        // rectangle inside it.
        w = std::min(w, width);
        h = std::min(h, height);
    }
    // The origin is not truncated: a 1001 x 600 picture at 0.75 gets w = 800 and x = 100.5.
    return CGRectMake((width - w) * 0.5, (height - h) * 0.5, w, h);
}

// rect is in picture units and p in view units: the rectangle is multiplied by scale before
// testing, and kCropHitRadius is measured in view units. Corners are tried in the order top-left,
// top-right, bottom-right, bottom-left and the index of the one hit is returned.
int32_t cropHitPoint(const CGRect& rect, CGPoint p, float scale) {
    if (!finite(p)) return kCropDragNothing;
    const double s = scale;
    const double x = s * rect.origin.x, y = s * rect.origin.y, r = x + s * rect.size.width,
                 b = y + s * rect.size.height;
    const CGPoint corners[4] = {{x, y}, {r, y}, {r, b}, {x, b}};
    int32_t taken = kCropDragNothing;
    for (int32_t i = 0; i < 4; ++i)
        if (std::hypot(p.x - corners[i].x, p.y - corners[i].y) <= kCropHitRadius) taken = i;
    // The inside test is strict and runs only when no corner was hit; a touch on an edge line
    // outside the corner radii gives kCropDragNothing.
    if (taken == kCropDragNothing && p.x > x && p.x < r && p.y > y && p.y < b) taken = kCropMove;
    return taken;
}

// Moves the dragged corner, or the whole rectangle, to the touch q in picture units. offset is
// subtracted from q for the top edge of a top-right drag, the left edge of a bottom-left drag and
// both axes of a move; k is the width per height a fixed shape keeps. Bad input, an unknown point
// or a result with no area returns rect unchanged.
CGRect dragCropRectangle(const CGRect& rect, int32_t point, CGPoint q, CGPoint offset, float k, bool freeShape,
                         CGSize image) {
    // k must be positive and finite because overK divides by it.
    if (!finite(q) || !finite(offset) || !std::isfinite(k) || k <= 0) return rect;
    const double iw = image.width, ih = image.height;
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const double R = x + w, B = y + h;
    // The minimum width is the minimum side times k, so a fixed shape at its minimum still holds
    // its ratio; the minimum height is the side itself.
    const double minW = float(k * kCropMinimumSide), minH = kCropMinimumSide;
    // Turns a horizontal change into the matching vertical one: k = 1.5 and d = 30 give 20.
    auto overK = [k](double d) { return double(float(d) / k); };
    double nx = x, ny = y, nr = R, nb = B;
    switch (point) {
    case kCropTopLeft:
        if (freeShape) {
            nx = std::max(std::ceil(q.x), 0.0);
            ny = std::max(std::ceil(q.y), 0.0);
        } else {
            // For a fixed shape one signed change d drives both edges, x by d and y by d / k, and
            // it is the smaller of the two moves: with x = y = 100, k = 1 and q = (90, 120), d =
            // min(-10, 20) = -10 and the corner goes to (90, 90).
            double d = std::trunc(std::min(std::ceil(q.x) - x, std::ceil(q.y) - y));
            if (x + d < 0) d = std::trunc(-x);
            // Growing past the top cuts d so that y + d / k lands at 0: y = 10 and k = 1.5 give d
            // = -15 and a new y of 0.
            if (y + overK(d) < 0) d = std::trunc(-(k * y));
            nx = x + d;
            ny = y + overK(d);
        }
        if (R - nx < minW) nx = R - minW;
        if (B - ny < minH) ny = B - minH;
        break;
    case kCropTopRight: {
        // The top edge follows the touch less the grab offset, rounded up to a whole pixel.
        const double c = std::ceil(q.y - offset.y);
        if (freeShape) {
            // The right edge is clamped to 0 to iw but not rounded, unlike the rounded-up left and
            // top edges.
            nr = std::min(std::max(q.x, 0.0), iw);
            ny = std::max(c, 0.0);
        } else {
            // d is positive when the corner moves in, shrinking the shape, and negative when it
            // moves out.
            double d = std::trunc(std::min(R - q.x, c - y));
            if (R + d < 0) d = std::trunc(-R);
            if (y + overK(d) < 0) d = std::trunc(-(k * y));
            // Keeps the right edge from passing the picture's width.
            if (R - d > iw) d = std::trunc(R - iw);
            nr = R - d;
            ny = y + overK(d);
        }
        if (nr - x < minW) nr = x + minW;
        if (B - ny < minH) ny = B - minH;
        break;
    }
    case kCropBottomRight:
        if (freeShape) {
            nr = std::min(std::max(q.x, 0.0), iw);
            nb = std::min(std::max(q.y, 0.0), ih);
        } else {
            // Both edges follow the touch directly; d is the smaller of the two inward moves.
            double d = std::trunc(std::min(R - q.x, B - q.y));
            if (R + d < 0) d = std::trunc(-R);
            if (B + overK(d) < 0) d = std::trunc(-(k * B));
            if (R - d > iw) d = std::trunc(R - iw);
            if (B - d > ih) d = std::trunc(B - ih);
            nr = R - d;
            nb = B - overK(d);
        }
        if (nb - y < minH) nb = y + minH;
        if (nr - x < minW) nr = x + minW;
        break;
    case kCropBottomLeft: {
        // The left edge follows the touch less the grab offset, rounded up.
        const double c = std::ceil(q.x - offset.x);
        if (freeShape) {
            nx = std::max(c, 0.0);
            nb = std::min(std::max(q.y, 0.0), ih);
        } else {
            double d = std::trunc(std::min(c - x, B - q.y));
            if (x + d < 0) d = std::trunc(-x);
            if (B + overK(d) < 0) d = std::trunc(-(k * B));
            if (B - d > ih) d = std::trunc(B - ih);
            nx = x + d;
            nb = B - overK(d);
        }
        if (R - nx < minW) nx = R - minW;
        if (nb - y < minH) nb = y + minH;
        break;
    }
    case kCropMove:
        // The rectangle keeps its size while its top-left follows the touch less the offset,
        // clamped to stay inside: iw = 1000, w = 300 and q.x - offset.x = 800 give nx = 700; a
        // rectangle wider than the picture gets a negative nx, which the clamp below then trims.
        nx = std::max(q.x - offset.x, 0.0);
        if (nx + w > iw) nx = iw - w;
        ny = std::max(q.y - offset.y, 0.0);
        if (ny + h > ih) ny = ih - h;
        nr = nx + w;
        nb = ny + h;
        break;
    default: return rect;
    }
    // The minimum size or a rectangle already reaching past an edge could still leave the picture: the
    // picture's edges win over the minimum.
    nx = std::max(nx, 0.0);
    ny = std::max(ny, 0.0);
    nr = std::min(nr, iw);
    nb = std::min(nb, ih);
    // A drag that collapses the rectangle leaves it where it was.
    if (nr <= nx || nb <= ny) return rect;
    return CGRectMake(nx, ny, nr - nx, nb - ny);
}

// ---- Orientation.

std::vector<int32_t> orientationSteps(int64_t orientation) {
    // Lists the steps that take stored pixels to the shown frame, applied in order; codes other
    // than 1 to 7 give no steps, so the shown frame is the stored one.
    switch (orientation) {
    case 1: return {kTurnClockwise, kTurnClockwise};  // down
    case 2: return {kTurnCounterClockwise};           // left
    case 3: return {kTurnClockwise};                  // right
    case 4: return {kMirrorLeftRight};                // up, mirrored
    case 5: return {kMirrorTopBottom};                // down, mirrored
    case 6: return {kMirrorLeftRight, kTurnCounterClockwise};
    case 7: return {kMirrorLeftRight, kTurnClockwise};
    default: return {};
    }
}

// Each of these four codes includes one quarter turn, so its shown frame swaps width and height.
static bool turnsAQuarter(int64_t orientation) { return orientation == 2 || orientation == 3 || orientation == 6 || orientation == 7; }
static bool mirrored(int64_t orientation) { return orientation >= 4 && orientation <= 7; }

// A stored 4000 x 3000 picture with orientation 3 is shown 3000 x 4000.
CGSize shownSize(double width, double height, int64_t orientation) {
    return turnsAQuarter(orientation) ? CGSizeMake(height, width) : CGSizeMake(width, height);
}

// Maps a rectangle through one step of a W x H frame; a turn leaves it in an H x W frame. Worked:
// {10, 20, 50, 40} in 400 x 300 turned clockwise becomes {300 - 20 - 40, 10, 40, 50} = {240, 10,
// 40, 50} in 300 x 400.
CropRect stepRectangle(const CropRect& r, int32_t step, double W, double H) {
    switch (step) {
    case kTurnClockwise: return {H - r.y - r.height, r.x, r.height, r.width};
    case kTurnCounterClockwise: return {r.y, W - r.x - r.width, r.height, r.width};
    case kMirrorLeftRight: return {W - r.x - r.width, r.y, r.width, r.height};
    case kMirrorTopBottom: return {r.x, H - r.y - r.height, r.width, r.height};
    default: return r;
    }
}

static bool isTurn(int32_t step) { return step == kTurnClockwise || step == kTurnCounterClockwise; }

CropRect replayRectangle(CropRect r, const std::vector<int32_t>& steps, double W, double H) {
    for (int32_t step : steps) {
        r = stepRectangle(r, step, W, H);
        // Swapping after a turn gives the next step the frame the turn produced.
        if (isTurn(step)) std::swap(W, H);
    }
    return r;
}

CropRect unreplayRectangle(CropRect r, const std::vector<int32_t>& steps, double W, double H) {
    // W x H is the size after the steps; walk back from there.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        // A turn is undone by the opposite turn; each mirror is its own inverse.
        const int32_t inverse = *it == kTurnClockwise          ? kTurnCounterClockwise
                                : *it == kTurnCounterClockwise ? kTurnClockwise
                                                               : *it;
        r = stepRectangle(r, inverse, W, H);
        // After undoing a turn the frame is the one from before it, so the sizes swap back.
        if (isTurn(inverse)) std::swap(W, H);
    }
    return r;
}

// Worked: for orientation 3 and a stored 4000 x 3000 picture, the shown rectangle is walked back
// through one counter-clockwise turn in a 3000 x 4000 frame.
CGRect storedRectangle(const CGRect& shown, int64_t orientation, double storedWidth, double storedHeight) {
    const CGSize s = shownSize(storedWidth, storedHeight, orientation);
    return toRect(unreplayRectangle(toCrop(shown), orientationSteps(orientation), s.width, s.height));
}

// Converts a step made on screen into the step that does the same to the stored pixels: under a
// quarter turn the two mirrors trade places, and under a mirror the two turn directions trade
// places; codes 6 and 7 take both rules, one per kind of step.
int32_t storedStepForShown(int32_t shownStep, int64_t orientation) {
    if (turnsAQuarter(orientation) && (shownStep == kMirrorLeftRight || shownStep == kMirrorTopBottom))
        return shownStep == kMirrorLeftRight ? kMirrorTopBottom : kMirrorLeftRight;
    if (mirrored(orientation) && isTurn(shownStep))
        return shownStep == kTurnClockwise ? kTurnCounterClockwise : kTurnClockwise;
    return shownStep;
}

// ---- Pixels.

CGRect clampCropRectangle(const CGRect& rect, double width, double height) {
    // The fallback for every bad input below is the whole picture, truncated to whole pixels.
    const CGRect whole = CGRectMake(0, 0, std::trunc(width), std::trunc(height));
    const double v[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    for (double f : v)
        if (!std::isfinite(f)) return whole;
    // The origin is clamped before the width is added, so a rectangle starting left of the picture
    // keeps its full width from 0: (-10.6, 5.2, 50.9, 20) in 40 x 30 gives x from 0 to 40 and y
    // from 5 to 25.
    const double x0 = std::clamp(std::trunc(rect.origin.x), 0.0, whole.size.width);
    const double y0 = std::clamp(std::trunc(rect.origin.y), 0.0, whole.size.height);
    const double x1 = std::clamp(x0 + std::trunc(rect.size.width), 0.0, whole.size.width);
    const double y1 = std::clamp(y0 + std::trunc(rect.size.height), 0.0, whole.size.height);
    // Less than one whole pixel on either axis also falls back to the whole picture.
    if (x1 - x0 < 1 || y1 - y0 < 1) return whole;
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Returns a copy of the stored picture with everything outside the crop darkened and the border
// and thirds grid painted; shownRect is in the shown frame and each box goes through
// storedRectangle first.
EditorImage drawCropOverlay(const EditorImage& stored, const CGRect& shownRect, int64_t orientation) {
    EditorImage out = stored;
    const int32_t W = stored.width, H = stored.height;
    // A picture with no pixels, or fewer bytes than its rows need, comes back as the plain copy.
    if (W < 1 || H < 1 || out.bytes.size() < size_t(out.stride) * size_t(H)) return out;
    const double v[4] = {shownRect.origin.x, shownRect.origin.y, shownRect.size.width, shownRect.size.height};
    for (double f : v)
        if (!std::isfinite(f) || std::fabs(f) > 1e9) return out;
    const int32_t x0 = int32_t(shownRect.origin.x), y0 = int32_t(shownRect.origin.y);
    const int32_t w = int32_t(shownRect.size.width), h = int32_t(shownRect.size.height);
    // Converts a box of the shown frame to stored pixels and clips it, so darkening and lines land
    // in the right place in an unturned buffer.
    auto box = [&](int32_t x, int32_t y, int32_t bw, int32_t bh) {
        const CGRect s = storedRectangle(CGRectMake(x, y, bw, bh), orientation, W, H);
        return clip(s.origin.x, s.origin.y, s.size.width, s.size.height, W, H);
    };

    // Outside the rectangle: whole rows above and below it, and the two sides of the rows it spans.
    const PixelBox inside = w > 0 && h > 0 ? box(x0, y0, w, h) : PixelBox{};
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* row = out.bytes.data() + size_t(y) * out.stride;
        // With no inside box every row is darkened whole.
        if (inside.empty() || y < inside.y0 || y >= inside.y1) {
            darken(row, W);
            continue;
        }
        // Left of the box lie inside.x0 pixels; the right part runs from inside.x1 to the row's
        // end.
        darken(row, inside.x0);
        darken(row + size_t(inside.x1) * 4, W - inside.x1);
    }
    if (w < 1 || h < 1) return out;

    // Eight one-pixel lines at +0.5 with square caps cover exactly these pixel rows and columns.
    const int32_t x1 = x0 + w - 1, y1 = y0 + h - 1;
    // Thirds by integer division: w = 10 gives xa = x0 + 3 and xb = x0 + 6.
    const int32_t xa = x0 + w / 3, xb = x0 + 2 * w / 3, ya = y0 + h / 3, yb = y0 + 2 * h / 3;
    // 0.7 x 255 = 178.5, rounded up to 179.
    const uint8_t grey = 179;  // white 0.7
    // Top, right, bottom and left edges, then the two vertical and two horizontal thirds, each one
    // pixel thick in the shown frame.
    for (const PixelBox& line : {box(x0, y0, w, 1), box(x1, y0, 1, h), box(x0, y1, w, 1), box(x0, y0, 1, h),
                                 box(xa, y0, 1, h), box(xb, y0, 1, h), box(x0, ya, w, 1), box(x0, yb, w, 1)})
        fill(out, line, grey);
    return out;
}

// Copies rect, in stored pixels with coordinates truncated, into a new zero-filled w x h picture;
// the part outside the source stays zero, so (-10, 0, 50, 20) on a 30 x 30 picture copies source
// columns 0 to 29 to output columns 10 to 39. Throws when rect is not finite, is huge or holds no
// whole pixel.
EditorImage cropImage(const EditorImage& image, const CGRect& rect) {
    const double v[4] = {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    for (double f : v)
        if (!std::isfinite(f) || std::fabs(f) > 1e9) throw std::invalid_argument("the crop rectangle is not a number");
    const int32_t w = int32_t(rect.size.width), h = int32_t(rect.size.height);
    if (w < 1 || h < 1) throw std::invalid_argument("the crop rectangle holds no whole pixel");
    const int32_t rx = int32_t(rect.origin.x), ry = int32_t(rect.origin.y);
    EditorImage out;
    out.width = w;
    out.height = h;
    out.stride = rgbaRowStride(w);
    out.bytes.assign(size_t(out.stride) * size_t(h), 0);
    const PixelBox src = clip(rx, ry, w, h, image.width, image.height);
    // A source shorter than its rows need gives the all-zero picture.
    if (src.empty() || image.bytes.size() < size_t(image.stride) * size_t(image.height)) return out;
    for (int32_t y = src.y0; y < src.y1; ++y)
        std::memcpy(out.bytes.data() + size_t(y - ry) * out.stride + size_t(src.x0 - rx) * 4,
                    image.bytes.data() + size_t(y) * image.stride + size_t(src.x0) * 4, size_t(src.x1 - src.x0) * 4);
    return out;
}

}  // namespace adjustments
