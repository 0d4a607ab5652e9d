// Drawing contexts: bitmap contexts over caller or own memory, drawn with cairo underneath.
//
//   CGContextRef ctx = CGBitmapContextCreate(nullptr, 64, 64, 8, 0, CGColorSpaceCreateDeviceRGB(),
//                                            kCGImageAlphaPremultipliedLast);
//   CGContextSetRGBFillColor(ctx, 1, 0, 0, 1); CGContextFillRect(ctx, CGRectMake(0, 0, 32, 32));
#pragma once

#include <CoreGraphics/CGAffineTransform.h>
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGGradient.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGPath.h>

#include <memory>
#include <string>
#include <vector>

enum CGLineCap { kCGLineCapButt, kCGLineCapRound, kCGLineCapSquare };
enum CGLineJoin { kCGLineJoinMiter, kCGLineJoinRound, kCGLineJoinBevel };
enum CGPathDrawingMode { kCGPathFill, kCGPathEOFill, kCGPathStroke, kCGPathFillStroke, kCGPathEOFillStroke };
enum CGBlendMode {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply = 1,
    kCGBlendModeScreen = 2,
    kCGBlendModeOverlay = 3,
    kCGBlendModeDarken = 4,
    kCGBlendModeLighten = 5,
    kCGBlendModeClear = 16,
    kCGBlendModeCopy = 17,
    kCGBlendModeSourceIn = 18,
    kCGBlendModeSourceOut = 19,
    kCGBlendModeSourceAtop = 20,
    kCGBlendModeDestinationOver = 21,
    kCGBlendModeDestinationIn = 22,
    kCGBlendModeDestinationOut = 23,
    kCGBlendModeDestinationAtop = 24,
    kCGBlendModeXOR = 25,
    kCGBlendModePlusLighter = 27,
};
enum CGInterpolationQuality {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};
typedef uint32_t CGGradientDrawingOptions;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 2;

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

// ---- Bitmap contexts ------------------------------------------------------------------------------------------
// A context over `data` (caller memory, kept alive by the caller; null = own zero-filled memory).
// 8 bits per component; RGB spaces take 32-bit pixels with any alpha info except None/Only and any byte order,
// grey spaces take 8-bit pixels with kCGImageAlphaNone. bytesPerRow 0 chooses 4 * width rounded up to 16.
// Null on unsupported combinations or a row length too short for the width.
// User space has its origin at the bottom-left; memory row 0 is the top of the picture.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(const CGContextRef& c);
size_t CGBitmapContextGetWidth(const CGContextRef& c);
size_t CGBitmapContextGetHeight(const CGContextRef& c);
size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerComponent(const CGContextRef& c);
size_t CGBitmapContextGetBitsPerPixel(const CGContextRef& c);
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& c);
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(const CGContextRef& c);
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& c);
// A new image with a copy of the context's pixels in the context's layout. Null for a null context.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c);
// Writes the context's pixels to a PNG file for a person to look at. False (with a logged reason, and errno
// holding it) on failure.
bool CGContextWritePNGSnapshot(const CGContextRef& c, const std::string& path);

// ---- Graphics state --------------------------------------------------------------------------------------------
void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
// The user-to-default transform; identity for a new bitmap context (its y flip is hidden underneath).
CGAffineTransform CGContextGetCTM(const CGContextRef& c);

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a);
void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetLineWidth(const CGContextRef& c, CGFloat width);
void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap);
void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join);
void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias);
void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool allows);
void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality quality);

// ---- Paths -----------------------------------------------------------------------------------------------------
// Points are taken in user space and fixed by the CTM in force when they are added.
void CGContextBeginPath(const CGContextRef& c);
void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                              CGFloat x, CGFloat y);
void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y);
// clockwise 0 sweeps towards increasing angles (counter-clockwise on the y-up page).
void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise);
void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius);
void CGContextAddRect(const CGContextRef& c, CGRect rect);
void CGContextAddRects(const CGContextRef& c, const CGRect* rects, size_t count);
void CGContextAddEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextAddLines(const CGContextRef& c, const CGPoint* points, size_t count);
void CGContextAddPath(const CGContextRef& c, const CGPathRef& path);
void CGContextClosePath(const CGContextRef& c);
bool CGContextIsPathEmpty(const CGContextRef& c);
// Current point in user space; (0, 0) when the path is empty.
CGPoint CGContextGetPathCurrentPoint(const CGContextRef& c);

// ---- Painting (each consumes the current path) -----------------------------------------------------------------
void CGContextFillPath(const CGContextRef& c);
void CGContextEOFillPath(const CGContextRef& c);
void CGContextStrokePath(const CGContextRef& c);
void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode);
void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextFillRects(const CGContextRef& c, const CGRect* rects, size_t count);
void CGContextStrokeRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width);
// Sets the pixels under the rectangle to transparent black, whatever the blend mode.
void CGContextClearRect(const CGContextRef& c, CGRect rect);
void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect);
void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect);
// Pairs of points, each pair one segment.
void CGContextStrokeLineSegments(const CGContextRef& c, const CGPoint* points, size_t count);
// Draws the whole image scaled into `rect` (bilinear), upright in user space.
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options);
void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options);

// ---- Text ------------------------------------------------------------------------------------------------------
// Draws UTF-8 `text` in DejaVu Sans (bold when asked), `size` user units to the em, its baseline starting at (x, y),
// in the fill colour, through the CTM and the clip. Glyphs stand upright in y-up user space, so a flipped (UIKit)
// context flips them back with its CTM. Without that font every non-space character becomes a block (logged once).
// Invalid UTF-8 bytes are drawn as U+FFFD. The current path is left as it was.
void CGContextShowTextAtPoint(const CGContextRef& c, CGFloat x, CGFloat y, const std::string& text, CGFloat size,
                              bool bold = false);
// The advance width of `text` as CGContextShowTextAtPoint draws it at `size` (unhinted, before any CTM);
// 0.5 x size per character when the font is missing. Stand-in only (the platform measures through its text stack).
namespace vb {
CGFloat textAdvance(const std::string& text, CGFloat size, bool bold = false);
}  // namespace vb

// ---- Clipping (intersects with the clip in force; restored with the graphics state) -----------------------------
void CGContextClip(const CGContextRef& c);
void CGContextEOClip(const CGContextRef& c);
void CGContextClipToRect(const CGContextRef& c, CGRect rect);
void CGContextClipToRects(const CGContextRef& c, const CGRect* rects, size_t count);
// The clip's bounds in user space.
CGRect CGContextGetClipBoundingBox(const CGContextRef& c);

// ---- Recording -------------------------------------------------------------------------------------------------
// When on, every call above appends one line ("FillRect 0 0 10 10") to the context's log, for exact checks.
void CGContextSetRecording(const CGContextRef& c, bool on);
const std::vector<std::string>& CGContextRecordedOperations(const CGContextRef& c);
