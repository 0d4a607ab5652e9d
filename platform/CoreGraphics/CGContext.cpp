// Graphics state, paths and painting on bitmap contexts. Paths are kept in default space (the CTM applied
// when each point is added, as the platform does) and replayed into cairo for every fill, stroke or clip.
#include "context_impl.h"
#include "log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cg {
// Appends one text line to the context's operation log: the name, then each argument formatted
// with %g, e.g. "TranslateCTM 10 -2.5". Nothing is built while recording is off.
void record(CGContext& c, const char* name, std::initializer_list<double> args) {
    if (!c.recording) return;
    std::string line = name;
    char number[32];
    for (double v : args) {
        std::snprintf(number, sizeof number, " %g", v);
        line += number;
    }
    c.operations.push_back(std::move(line));
}
}  // namespace cg

namespace {
// Declared ahead so applyPaintState can use it; the definition follows in this anonymous
// namespace.
cairo_operator_t cairoOperator(CGBlendMode mode);
}  // namespace

namespace cg {
void setSource(CGContext& c, const double rgba[4]) {
    // The context's global alpha multiplies the colour's own alpha, so colour alpha 0.5 under
    // context alpha 0.4 paints at 0.2.
    cairo_set_source_rgba(c.cr, rgba[0], rgba[1], rgba[2], rgba[3] * c.state.alpha);
}

void applyPaintState(CGContext& c) {
    // Each painting routine calls this after beginDrawing, so the current blend mode and antialias
    // flag apply to that paint.
    cairo_set_operator(c.cr, cairoOperator(c.state.blend));
    cairo_set_antialias(c.cr, c.state.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}
}  // namespace cg

namespace {
using cg::applyPaintState;
using cg::setSource;

// Blend modes with no case here, including normal, fall back to cairo's OVER operator.
cairo_operator_t cairoOperator(CGBlendMode mode) {
    switch (mode) {
    case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
    case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
    case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
    case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
    case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
    case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
    case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
    case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
    case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
    case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
    case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
    case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
    case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
    case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
    case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    default: return CAIRO_OPERATOR_OVER;
    }
}

// Replays the context's path into cairo in default space.
void replayPath(CGContext& c) {
    // The stored points already carry the CTM, so cairo is switched to default space before they
    // are emitted. last tracks the current point, which the quadratic conversion needs.
    c.useDefaultSpace();
    cairo_new_path(c.cr);
    CGPoint last{0, 0};
    for (const CGPathElement& e : c.path->elements) {
        switch (e.type) {
        case kCGPathElementMoveToPoint:
            cairo_move_to(c.cr, e.points[0].x, e.points[0].y);
            last = e.points[0];
            break;
        case kCGPathElementAddLineToPoint:
            cairo_line_to(c.cr, e.points[0].x, e.points[0].y);
            last = e.points[0];
            break;
        case kCGPathElementAddQuadCurveToPoint: {
            // The quadratic as the equivalent cubic.
            const CGPoint q = e.points[0], p = e.points[1];
            // Each cubic control point lies two thirds of the way from an end point toward the
            // quadratic control. For example, last (0,0), q (3,3) and p (6,0) give controls (2,2)
            // and (4,2).
            cairo_curve_to(c.cr, last.x + 2.0 / 3.0 * (q.x - last.x), last.y + 2.0 / 3.0 * (q.y - last.y),
                           p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y), p.x, p.y);
            last = p;
            break;
        }
        case kCGPathElementAddCurveToPoint:
            cairo_curve_to(c.cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                           e.points[2].y);
            last = e.points[2];
            break;
        case kCGPathElementCloseSubpath: cairo_close_path(c.cr); break;
        }
    }
}

// Fills and/or strokes the current path, then clears it.
void paintPath(CGContext& c, CGPathDrawingMode mode) {
    // An empty path returns before beginDrawing, so nothing is painted and the path is left as it
    // is.
    if (c.path->elements.empty()) return;
    // The bounding box of the default-space points becomes the drawing area; for stroke modes it
    // is widened by the pen's reach.
    CGRect area = CGPathGetBoundingBox(c.path);
    if (mode != kCGPathFill && mode != kCGPathEOFill) {
        // The pen reaches half the line width beyond the path (square caps 0.71, mitres up to 10 times that),
        // scaled by the CTM.
        const CGAffineTransform& t = c.state.ctm;
        // The longer column of the CTM is taken as its scale. Reach is lineWidth × scale × 5 with
        // mitre joins, else × 0.75. For example, width 2 under a 2× scale with round joins widens
        // each side by 3.
        const double scale = std::max(std::hypot(t.a, t.b), std::hypot(t.c, t.d));
        const double reach = c.state.lineWidth * scale * (c.state.join == kCGLineJoinMiter ? 5.0 : 0.75);
        area = CGRectInset(area, -reach, -reach);
    }
    c.beginDrawing(area);
    applyPaintState(c);
    // Every mode except pure stroke fills. The three stroke-bearing modes stroke after the fill,
    // so the stroke lies on top.
    const bool fill = mode != kCGPathStroke;
    const bool stroke = mode == kCGPathStroke || mode == kCGPathFillStroke || mode == kCGPathEOFillStroke;
    if (fill) {
        // The path is replayed before each operation because cairo_fill and cairo_stroke consume
        // cairo's path.
        replayPath(c);
        cairo_set_fill_rule(c.cr, (mode == kCGPathEOFill || mode == kCGPathEOFillStroke) ? CAIRO_FILL_RULE_EVEN_ODD
                                                                                         : CAIRO_FILL_RULE_WINDING);
        setSource(c, c.state.fill);
        cairo_fill(c.cr);
    }
    if (stroke) {
        replayPath(c);
        // The pen is shaped in user space: line width and dashes follow the CTM at stroke time.
        if (c.useUserSpace()) {
            cairo_set_line_width(c.cr, c.state.lineWidth);
            cairo_set_line_cap(c.cr, c.state.cap == kCGLineCapRound    ? CAIRO_LINE_CAP_ROUND
                                     : c.state.cap == kCGLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                                       : CAIRO_LINE_CAP_BUTT);
            cairo_set_line_join(c.cr, c.state.join == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                                      : c.state.join == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                         : CAIRO_LINE_JOIN_MITER);
            // CGContextSetLineDash keeps the lengths non-negative with a non-zero sum. An empty
            // list passes a count of 0, which cairo treats as a solid line.
            cairo_set_dash(c.cr, c.state.dashes.data(), int(c.state.dashes.size()), c.state.dashPhase);
            setSource(c, c.state.stroke);
            cairo_stroke(c.cr);
        }
    }
    // Painting consumes the path: cairo's and the context's are both cleared, so the next draw
    // starts from an empty path.
    cairo_new_path(c.cr);
    c.path = CGPathCreateMutable();
    c.endDrawing();
}

void setRGBA(double out[4], double r, double g, double b, double a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Adds one colour stop per location. The stop's colour comes from the flat rgba array, four
// entries per stop, with alpha scaled by the global alpha. cairo_paint then covers everything the
// current clip allows.
void applyPattern(CGContext& c, cairo_pattern_t* pattern, const CGGradient& g, CGGradientDrawingOptions options) {
    for (size_t i = 0; i < g.locations.size(); ++i)
        cairo_pattern_add_color_stop_rgba(pattern, g.locations[i], g.rgba[4 * i], g.rgba[4 * i + 1],
                                          g.rgba[4 * i + 2], g.rgba[4 * i + 3] * c.state.alpha);
    // cairo extends both ends or neither; either option extends both.
    const bool extend = options & (kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    c.beginDrawing();
    applyPaintState(c);
    cairo_set_source(c.cr, pattern);
    cairo_paint(c.cr);
    c.endDrawing();
}

}  // namespace

// ---- Graphics state ----------------------------------------------------------------------------------------------

void CGContextSaveGState(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "SaveGState");
    // The context state and cairo's state are pushed together, so the two stacks stay the same
    // depth.
    c->saved.push_back(c->state);
    cairo_save(c->cr);
}

void CGContextRestoreGState(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "RestoreGState");
    // An unmatched restore is logged and dropped, and neither stack changes.
    if (c->saved.empty()) {
        cg::log("CGContextRestoreGState without a matching save: ignored");
        return;
    }
    c->state = c->saved.back();
    c->saved.pop_back();
    cairo_restore(c->cr);
}

void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
    if (!c) return;
    cg::record(*c, "ConcatCTM", {t.a, t.b, t.c, t.d, t.tx, t.ty});
    // t is applied before the current CTM, so it acts in the current user space: points pass
    // through t first, then through the old CTM.
    c->state.ctm = CGAffineTransformConcat(t, c->state.ctm);
}

void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    if (!c) return;
    cg::record(*c, "TranslateCTM", {tx, ty});
    // Points already in the path keep the CTM they were added under; only later points pick up the
    // change.
    c->state.ctm = CGAffineTransformTranslate(c->state.ctm, tx, ty);
}

void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    if (!c) return;
    cg::record(*c, "ScaleCTM", {sx, sy});
    c->state.ctm = CGAffineTransformScale(c->state.ctm, sx, sy);
}

void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    if (!c) return;
    cg::record(*c, "RotateCTM", {angle});
    c->state.ctm = CGAffineTransformRotate(c->state.ctm, angle);
}

CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->state.ctm : CGAffineTransformIdentity; }

void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (!c) return;
    cg::record(*c, "SetFillColor", {r, g, b, a});
    setRGBA(c->state.fill, r, g, b, a);
}

void CGContextSetRGBStrokeColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (!c) return;
    cg::record(*c, "SetStrokeColor", {r, g, b, a});
    setRGBA(c->state.stroke, r, g, b, a);
}

void CGContextSetGrayFillColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    CGContextSetRGBFillColor(c, gray, gray, gray, a);
}

void CGContextSetGrayStrokeColor(const CGContextRef& c, CGFloat gray, CGFloat a) {
    CGContextSetRGBStrokeColor(c, gray, gray, gray, a);
}

void CGContextSetFillColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (!c || !color) return;
    double v[4];
    // rgba flattens the colour to RGBA, spreading gray over three channels. The colour space is
    // not kept, and the call is recorded as SetFillColor.
    color->rgba(v);
    CGContextSetRGBFillColor(c, v[0], v[1], v[2], v[3]);
}

void CGContextSetStrokeColorWithColor(const CGContextRef& c, const CGColorRef& color) {
    if (!c || !color) return;
    double v[4];
    color->rgba(v);
    CGContextSetRGBStrokeColor(c, v[0], v[1], v[2], v[3]);
}

void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    if (!c) return;
    cg::record(*c, "SetAlpha", {alpha});
    // Clamped to [0, 1], so 1.7 becomes 1 and -0.2 becomes 0.
    c->state.alpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
}

void CGContextSetLineWidth(const CGContextRef& c, CGFloat width) {
    if (!c) return;
    cg::record(*c, "SetLineWidth", {width});
    // A negative width is still recorded but leaves the current width in force.
    if (width >= 0) c->state.lineWidth = width;
}

void CGContextSetLineCap(const CGContextRef& c, CGLineCap cap) {
    if (!c) return;
    cg::record(*c, "SetLineCap", {double(cap)});
    c->state.cap = cap;
}

void CGContextSetLineJoin(const CGContextRef& c, CGLineJoin join) {
    if (!c) return;
    cg::record(*c, "SetLineJoin", {double(join)});
    c->state.join = join;
}

void CGContextSetLineDash(const CGContextRef& c, CGFloat phase, const CGFloat* lengths, size_t count) {
    if (!c) return;
    cg::record(*c, "SetLineDash", {phase, double(count)});
    c->state.dashPhase = phase;
    // A null lengths pointer gives an empty list, which means a solid line, whatever count says.
    c->state.dashes.assign(lengths, lengths ? lengths + count : lengths);
    // cairo fails on negative lengths or an all-zero pattern; such a dash means a solid line.
    double total = 0;
    bool valid = true;
    for (double d : c->state.dashes) {
        // !(d >= 0) also catches NaN. Lists such as {4, -1} or {0, 0} are dropped and the line
        // becomes solid.
        if (!(d >= 0) || !std::isfinite(d)) valid = false;
        total += d;
    }
    if (!valid || (!c->state.dashes.empty() && total == 0)) {
        cg::log("invalid line dash ignored");
        c->state.dashes.clear();
    }
}

void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    if (!c) return;
    cg::record(*c, "SetBlendMode", {double(mode)});
    c->state.blend = mode;
}

void CGContextSetShouldAntialias(const CGContextRef& c, bool antialias) {
    if (!c) return;
    cg::record(*c, "SetShouldAntialias", {double(antialias)});
    c->state.antialias = antialias;
}

void CGContextSetAllowsAntialiasing(const CGContextRef& c, bool allows) { CGContextSetShouldAntialias(c, allows); }

void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality quality) {
    if (!c) return;
    cg::record(*c, "SetInterpolationQuality", {double(quality)});
    // CGContextDrawImage reads this to choose cairo's image filter.
    c->state.interpolation = quality;
}

// ---- Paths -------------------------------------------------------------------------------------------------------

void CGContextBeginPath(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "BeginPath");
    // Discards any path under construction by swapping in a new empty one.
    c->path = CGPathCreateMutable();
}

void CGContextMoveToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (!c) return;
    cg::record(*c, "MoveToPoint", {x, y});
    // The point is mapped by the current CTM as it is added, so later CTM changes do not move it.
    CGPathMoveToPoint(c->path, &c->state.ctm, x, y);
}

void CGContextAddLineToPoint(const CGContextRef& c, CGFloat x, CGFloat y) {
    if (!c) return;
    cg::record(*c, "AddLineToPoint", {x, y});
    CGPathAddLineToPoint(c->path, &c->state.ctm, x, y);
}

void CGContextAddCurveToPoint(const CGContextRef& c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                              CGFloat x, CGFloat y) {
    if (!c) return;
    cg::record(*c, "AddCurveToPoint", {cp1x, cp1y, cp2x, cp2y, x, y});
    CGPathAddCurveToPoint(c->path, &c->state.ctm, cp1x, cp1y, cp2x, cp2y, x, y);
}

void CGContextAddQuadCurveToPoint(const CGContextRef& c, CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y) {
    if (!c) return;
    cg::record(*c, "AddQuadCurveToPoint", {cpx, cpy, x, y});
    CGPathAddQuadCurveToPoint(c->path, &c->state.ctm, cpx, cpy, x, y);
}

void CGContextAddArc(const CGContextRef& c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise) {
    if (!c) return;
    cg::record(*c, "AddArc", {x, y, radius, startAngle, endAngle, double(clockwise)});
    // Any non-zero clockwise value counts as clockwise.
    CGPathAddArc(c->path, &c->state.ctm, x, y, radius, startAngle, endAngle, clockwise != 0);
}

void CGContextAddArcToPoint(const CGContextRef& c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius) {
    if (!c) return;
    cg::record(*c, "AddArcToPoint", {x1, y1, x2, y2, radius});
    CGPathAddArcToPoint(c->path, &c->state.ctm, x1, y1, x2, y2, radius);
}

void CGContextAddRect(const CGContextRef& c, CGRect r) {
    if (!c) return;
    cg::record(*c, "AddRect", {r.origin.x, r.origin.y, r.size.width, r.size.height});
    CGPathAddRect(c->path, &c->state.ctm, r);
}

void CGContextAddRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    // A null rects array adds nothing. Each rectangle is recorded separately as AddRect.
    for (size_t i = 0; rects && i < count; ++i) CGContextAddRect(c, rects[i]);
}

void CGContextAddEllipseInRect(const CGContextRef& c, CGRect r) {
    if (!c) return;
    cg::record(*c, "AddEllipseInRect", {r.origin.x, r.origin.y, r.size.width, r.size.height});
    CGPathAddEllipseInRect(c->path, &c->state.ctm, r);
}

void CGContextAddLines(const CGContextRef& c, const CGPoint* points, size_t count) {
    if (!c || !points || count == 0) return;
    // Starts a new subpath at the first point, then adds lines through the rest; a single point
    // adds only a move.
    CGContextMoveToPoint(c, points[0].x, points[0].y);
    for (size_t i = 1; i < count; ++i) CGContextAddLineToPoint(c, points[i].x, points[i].y);
}

void CGContextAddPath(const CGContextRef& c, const CGPathRef& path) {
    if (!c || !path) return;
    cg::record(*c, "AddPath", {double(path->elements.size())});
    // The added path's points are mapped by the current CTM as they are appended.
    CGPathAddPath(c->path, &c->state.ctm, path);
}

void CGContextClosePath(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "ClosePath");
    CGPathCloseSubpath(c->path);
}

// A null context reports an empty path.
bool CGContextIsPathEmpty(const CGContextRef& c) { return !c || CGPathIsEmpty(c->path); }

CGPoint CGContextGetPathCurrentPoint(const CGContextRef& c) {
    if (!c || CGPathIsEmpty(c->path)) return CGPointZero;
    // The current point is stored in default space, so the inverse of the present CTM maps it
    // back. If the CTM changed after the point was added, the result is in the new user space.
    return CGPointApplyAffineTransform(c->path->current, CGAffineTransformInvert(c->state.ctm));
}

// ---- Painting ----------------------------------------------------------------------------------------------------

void CGContextDrawPath(const CGContextRef& c, CGPathDrawingMode mode) {
    if (!c) return;
    cg::record(*c, "DrawPath", {double(mode)});
    paintPath(*c, mode);
}

void CGContextFillPath(const CGContextRef& c) { CGContextDrawPath(c, kCGPathFill); }
void CGContextEOFillPath(const CGContextRef& c) { CGContextDrawPath(c, kCGPathEOFill); }
void CGContextStrokePath(const CGContextRef& c) { CGContextDrawPath(c, kCGPathStroke); }

void CGContextFillRect(const CGContextRef& c, CGRect rect) { CGContextFillRects(c, &rect, 1); }

void CGContextFillRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    if (!c) return;
    // Begins a fresh path, which discards any path the caller was building.
    CGContextBeginPath(c);
    CGContextAddRects(c, rects, count);
    CGContextFillPath(c);
}

void CGContextStrokeRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    CGContextBeginPath(c);
    CGContextAddRect(c, rect);
    CGContextStrokePath(c);
}

void CGContextStrokeRectWithWidth(const CGContextRef& c, CGRect rect, CGFloat width) {
    if (!c) return;
    const double previous = c->state.lineWidth;
    CGContextSetLineWidth(c, width);
    CGContextStrokeRect(c, rect);
    // The old width is put back directly, so no SetLineWidth is recorded for the restore. A
    // negative width is rejected by the setter, so the old width is used for the stroke.
    c->state.lineWidth = previous;
}

void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    const CGBlendMode previous = c->state.blend;
    // The clear operator makes the fill erase the rectangle to transparent whatever the fill
    // colour. The previous mode is then restored directly, without recording.
    c->state.blend = kCGBlendModeClear;
    CGContextFillRect(c, rect);
    c->state.blend = previous;
}

void CGContextFillEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, rect);
    CGContextFillPath(c);
}

void CGContextStrokeEllipseInRect(const CGContextRef& c, CGRect rect) {
    if (!c) return;
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, rect);
    CGContextStrokePath(c);
}

void CGContextStrokeLineSegments(const CGContextRef& c, const CGPoint* points, size_t count) {
    if (!c || !points) return;
    CGContextBeginPath(c);
    // Points pair up into separate segments, (0,1), (2,3), and so on. An unpaired last point is
    // ignored, so five points give two segments.
    for (size_t i = 0; i + 1 < count; i += 2) {
        CGContextMoveToPoint(c, points[i].x, points[i].y);
        CGContextAddLineToPoint(c, points[i + 1].x, points[i + 1].y);
    }
    CGContextStrokePath(c);
}

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image || CGRectIsEmpty(rect)) return;
    cg::record(*c, "DrawImage", {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height,
                                 double(image->width()), double(image->height())});
    // describe maps the image's bit layout to a source layout for convert. An empty result means
    // the layout is not handled.
    const auto layout = cg::describe(image->bitsPerComponent(), image->bitsPerPixel(),
                                     image->colorSpace()->numberOfComponents(), image->bitmapInfo());
    // The pixels are first converted into a new ARGB32 surface of the image's own pixel size.
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image->width()),
                                                         int(image->height()));
    if (!layout || cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(source);
        cg::log("cannot draw an image of %zu x %zu", image->width(), image->height());
        return;
    }
    // cairo requires a flush before its pixel buffer is written directly, and mark_dirty
    // afterwards so it rereads the pixels.
    cairo_surface_flush(source);
    cg::convert(image->bytes(), image->bytesPerRow(), *layout, cairo_image_surface_get_data(source),
                size_t(cairo_image_surface_get_stride(source)), cg::kCairoARGB, image->width(), image->height());
    cairo_surface_mark_dirty(source);

    // The drawing area is the image rectangle mapped into default space.
    c->beginDrawing(CGRectApplyAffineTransform(rect, c->state.ctm));
    cairo_save(c->cr);
    if (c->useUserSpace()) {
        applyPaintState(*c);
        // Image row 0 goes to the top of the rectangle (its max y in user space).
        const CGRect r = CGRectStandardize(rect);
        // Row 0 is placed at max y. With rect (10,20,100,50) and a 200×100 image, the origin moves
        // to (10,70) and the scale is (0.5,-0.5), so image row 0 lands at y 70 and row 100 at y
        // 20.
        cairo_translate(c->cr, r.origin.x, r.origin.y + r.size.height);
        cairo_scale(c->cr, r.size.width / double(image->width()), -r.size.height / double(image->height()));
        cairo_set_source_surface(c->cr, source, 0, 0);
        cairo_pattern_t* pattern = cairo_get_source(c->cr);
        // Bilinear by default; high quality also averages when shrinking a lot.
        const CGInterpolationQuality q = c->state.interpolation;
        cairo_pattern_set_filter(pattern, q == kCGInterpolationNone   ? CAIRO_FILTER_NEAREST
                                          : q == kCGInterpolationHigh ? CAIRO_FILTER_GOOD
                                                                      : CAIRO_FILTER_BILINEAR);
        // Padding keeps the edges solid instead of fading into transparency.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        // Clipping to the image bounds stops the padded pattern from spilling beyond the
        // rectangle.
        cairo_rectangle(c->cr, 0, 0, double(image->width()), double(image->height()));
        cairo_clip(c->cr);
        // The global alpha is applied once, as an opacity for the whole paint.
        cairo_paint_with_alpha(c->cr, c->state.alpha);
    }
    // Undoes the transform, clip and source set above. This runs even when useUserSpace returned
    // false and nothing was painted.
    cairo_restore(c->cr);
    c->endDrawing();
    cairo_surface_destroy(source);
}

void CGContextDrawLinearGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint start, CGPoint end,
                                 CGGradientDrawingOptions options) {
    if (!c || !gradient) return;
    cg::record(*c, "DrawLinearGradient", {start.x, start.y, end.x, end.y, double(options)});
    // The call is recorded even when useUserSpace returns false and nothing is drawn. The points
    // are user-space values because cairo now carries the CTM.
    if (!c->useUserSpace()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    applyPattern(*c, p, *gradient, options);
    cairo_pattern_destroy(p);
}

void CGContextDrawRadialGradient(const CGContextRef& c, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options) {
    if (!c || !gradient) return;
    cg::record(*c, "DrawRadialGradient",
               {startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius, double(options)});
    if (!c->useUserSpace()) return;
    cairo_pattern_t* p =
        cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
    applyPattern(*c, p, *gradient, options);
    cairo_pattern_destroy(p);
}

// ---- Clipping ----------------------------------------------------------------------------------------------------

namespace {
void clipToPath(CGContext& c, bool evenOdd) {
    // cairo_clip intersects the existing clip, so clips only narrow until RestoreGState pops
    // cairo's state. The path is consumed.
    replayPath(c);
    cairo_set_fill_rule(c.cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(c.cr);
    c.checkCairo();
    c.path = CGPathCreateMutable();
}
}  // namespace

void CGContextClip(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "Clip");
    clipToPath(*c, false);
}

void CGContextEOClip(const CGContextRef& c) {
    if (!c) return;
    cg::record(*c, "EOClip");
    clipToPath(*c, true);
}

void CGContextClipToRect(const CGContextRef& c, CGRect rect) { CGContextClipToRects(c, &rect, 1); }

void CGContextClipToRects(const CGContextRef& c, const CGRect* rects, size_t count) {
    if (!c) return;
    // The clip rectangles replace the current path only for the clip itself.
    const CGMutablePathRef kept = c->path;
    c->path = CGPathCreateMutable();
    for (size_t i = 0; rects && i < count; ++i) {
        cg::record(*c, "ClipToRect", {rects[i].origin.x, rects[i].origin.y, rects[i].size.width, rects[i].size.height});
        CGPathAddRect(c->path, &c->state.ctm, rects[i]);
    }
    clipToPath(*c, false);
    c->path = kept;
}

CGRect CGContextGetClipBoundingBox(const CGContextRef& c) {
    // Returns CGRectNull for a null context or when useUserSpace returns false. Otherwise cairo's
    // extents are returned in user space, so (10,5)-(30,25) gives (10,5,20,20).
    if (!c || !c->useUserSpace()) return CGRectNull;
    double x1, y1, x2, y2;
    cairo_clip_extents(c->cr, &x1, &y1, &x2, &y2);
    return CGRectStandardize(CGRectMake(x1, y1, x2 - x1, y2 - y1));
}

// ---- Recording ---------------------------------------------------------------------------------------------------

void CGContextSetRecording(const CGContextRef& c, bool on) {
    if (c) c->recording = on;
}

const std::vector<std::string>& CGContextRecordedOperations(const CGContextRef& c) {
    // A null context gets a static empty list, so the returned reference stays valid.
    static const std::vector<std::string> none;
    return c ? c->operations : none;
}
