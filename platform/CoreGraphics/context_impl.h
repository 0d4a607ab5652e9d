// The bitmap context object shared by the state/painting code and the bitmap-context code.
// Pixels live in the caller's layout; cairo draws into an ARGB32 surface that is either the same memory
// (when the layouts agree) or a scratch copy synchronised around every drawing call.
#pragma once

#include <CoreGraphics/CGContext.h>

#include "pixel_format.h"

#include <cairo.h>

#include <string>
#include <vector>

struct CGContextState {
    CGAffineTransform ctm = CGAffineTransformIdentity;
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    double alpha = 1;
    double lineWidth = 1;
    CGLineCap cap = kCGLineCapButt;
    CGLineJoin join = kCGLineJoinMiter;
    std::vector<double> dashes;
    double dashPhase = 0;
    CGBlendMode blend = kCGBlendModeNormal;
    bool antialias = true;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
};

class CGContext {
public:
    CGContext() = default;
    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    // Layout.
    size_t width = 0, height = 0, bytesPerRow = 0;
    CGBitmapInfo info = 0;
    CGColorSpaceRef space;
    cg::PixelFormat format;
    uint8_t* data = nullptr;
    std::vector<uint8_t> ownMemory;

    // cairo side.
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    bool direct = false;  // surface draws straight into `data`

    CGContextState state;
    std::vector<CGContextState> saved;
    CGMutablePathRef path;  // in default space: user points with the CTM of their time applied

    bool recording = false;
    std::vector<std::string> operations;

    // Brackets every drawing call: bring caller-side changes into the surface, then write the result back.
    // `area` (default space, y up) bounds what the call can change; only those rows are converted.
    // CGRectNull or an unbounded blend mode converts every row.
    void beginDrawing(CGRect area = CGRectNull);
    void endDrawing();
    // Logs and recovers when cairo has entered its sticky error state.
    void checkCairo();
    size_t firstRow = 0, endRow = 0;  // the band being drawn, set by beginDrawing
    size_t firstColumn = 0, endColumn = 0;
    // cairo matrix from default space (y up, origin bottom-left) to device pixels (y down).
    void useDefaultSpace();
    // cairo matrix from user space to device pixels; false when the CTM cannot be inverted (draw nothing).
    bool useUserSpace();
};

namespace cg {
// Appends "name a b c ..." to the context's log when recording.
void record(CGContext& c, const char* name, std::initializer_list<double> args = {});
// Makes `rgba` (times the context's alpha) cairo's source.
void setSource(CGContext& c, const double rgba[4]);
// Sets cairo's operator and antialiasing from the graphics state.
void applyPaintState(CGContext& c);
}  // namespace cg
