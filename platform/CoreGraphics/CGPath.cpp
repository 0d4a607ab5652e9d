// Paths as move/line/curve/close elements. Arcs become cubic curves of at most a quarter turn each.
#include <CoreGraphics/CGPath.h>

#include <algorithm>
#include <cmath>

namespace {

// A null transform leaves the point unchanged.
CGPoint apply(const CGAffineTransform* m, CGPoint p) { return m ? CGPointApplyAffineTransform(p, *m) : p; }

// Appends one element and updates the pen: a close returns the current point to the subpath start,
// and a move also resets that start.
void push(CGPath& path, CGPathElementType type, std::initializer_list<CGPoint> points) {
    CGPathElement e{type, {}};
    int i = 0;
    for (const CGPoint& p : points) e.points[i++] = p;
    path.elements.push_back(e);
    if (type == kCGPathElementCloseSubpath) {
        path.current = path.subpathStart;
        return;
    }
    path.current = e.points[i - 1];
    if (type == kCGPathElementMoveToPoint) path.subpathStart = path.current;
    path.hasCurrent = true;
}

// Appends the arc (centre, radius, signed sweep from `start`) as cubic curves, joined to the current point.
void appendArc(CGPath& path, const CGAffineTransform* m, CGFloat cx, CGFloat cy, CGFloat r, CGFloat start,
               CGFloat sweep) {
    const CGPoint first = apply(m, CGPointMake(cx + r * std::cos(start), cy + r * std::sin(start)));
    // With a current point, the arc is joined to it by a straight line; otherwise the arc starts
    // its own subpath.
    if (path.hasCurrent) push(path, kCGPathElementAddLineToPoint, {first});
    else push(path, kCGPathElementMoveToPoint, {first});
    // The sweep is split into pieces of at most a quarter turn. The tolerance keeps a sweep of
    // exactly π/2 at one piece, a full turn gives four, and a zero sweep still gives one.
    const int segments = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / segments;
    // The control-arm length is 4/3·tan(step/4), about 0.5523 radii for a quarter turn; its sign
    // follows step, so the arms point along the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    double a = start;
    for (int i = 0; i < segments; ++i) {
        // The final piece ends exactly at start + sweep, so rounding that builds up in a never
        // shifts the arc's end.
        const double b = (i == segments - 1) ? start + sweep : a + step;
        const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        const CGPoint p1{cx + r * (ca - k * sa), cy + r * (sa + k * ca)};
        const CGPoint p2{cx + r * (cb + k * sb), cy + r * (sb - k * cb)};
        const CGPoint p3{cx + r * cb, cy + r * sb};
        // Points are built on the untransformed circle and mapped afterwards, so a scaling
        // transform yields an ellipse.
        push(path, kCGPathElementAddCurveToPoint, {apply(m, p1), apply(m, p2), apply(m, p3)});
        a = b;
    }
}

}  // namespace

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }

CGMutablePathRef CGPathCreateMutableCopy(const CGPathRef& path) {
    return path ? std::make_shared<CGPath>(*path) : CGPathCreateMutable();
}

CGPathRef CGPathCreateWithRect(CGRect rect, const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddRect(p, m, rect);
    return p;
}

CGPathRef CGPathCreateWithEllipseInRect(CGRect rect, const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddEllipseInRect(p, m, rect);
    return p;
}

CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cw, CGFloat ch, const CGAffineTransform* m) {
    auto p = CGPathCreateMutable();
    CGPathAddRoundedRect(p, m, rect, cw, ch);
    return p;
}

void CGPathMoveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (path) push(*path, kCGPathElementMoveToPoint, {apply(m, {x, y})});
}

void CGPathAddLineToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    if (!path) return;
    push(*path, path->hasCurrent ? kCGPathElementAddLineToPoint : kCGPathElementMoveToPoint, {apply(m, {x, y})});
}

void CGPathAddQuadCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cpx, CGFloat cpy,
                               CGFloat x, CGFloat y) {
    if (!path) return;
    // Without a current point, the control point first becomes the start of a new subpath.
    if (!path->hasCurrent) push(*path, kCGPathElementMoveToPoint, {apply(m, {cpx, cpy})});
    push(*path, kCGPathElementAddQuadCurveToPoint, {apply(m, {cpx, cpy}), apply(m, {x, y})});
}

void CGPathAddCurveToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat cp1x, CGFloat cp1y,
                           CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    if (!path) return;
    if (!path->hasCurrent) push(*path, kCGPathElementMoveToPoint, {apply(m, {cp1x, cp1y})});
    push(*path, kCGPathElementAddCurveToPoint, {apply(m, {cp1x, cp1y}), apply(m, {cp2x, cp2y}), apply(m, {x, y})});
}

void CGPathAddArc(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x, CGFloat y, CGFloat radius,
                  CGFloat startAngle, CGFloat endAngle, bool clockwise) {
    // A negative radius adds nothing; a zero radius still adds curves collapsed onto the centre.
    if (!path || radius < 0) return;
    // With clockwise false, start 3π/2 and end π/2 give −π, which is raised to π; with clockwise
    // true, −π stays. Equal angles give one degenerate curve.
    double sweep = endAngle - startAngle;
    // Sweep in the asked direction, never more than one full turn.
    if (!clockwise) {
        while (sweep < 0) sweep += 2 * M_PI;
        if (sweep > 2 * M_PI) sweep = 2 * M_PI;
    } else {
        while (sweep > 0) sweep -= 2 * M_PI;
        if (sweep < -2 * M_PI) sweep = -2 * M_PI;
    }
    appendArc(*path, m, x, y, radius, startAngle, sweep);
}

void CGPathAddArcToPoint(const CGMutablePathRef& path, const CGAffineTransform* m, CGFloat x1, CGFloat y1,
                         CGFloat x2, CGFloat y2, CGFloat radius) {
    if (!path) return;
    // With no current point, only a move to (x1, y1) is added, and the arc is skipped.
    if (!path->hasCurrent) {
        CGPathMoveToPoint(path, m, x1, y1);
        return;
    }
    // Work in the untransformed space of (x1, y1) and (x2, y2).
    CGPoint p0 = path->current;
    // The stored current point is already transformed, so the inverse maps it back for comparison
    // with the tangent points.
    if (m) p0 = CGPointApplyAffineTransform(p0, CGAffineTransformInvert(*m));
    const double ax = p0.x - x1, ay = p0.y - y1, bx = x2 - x1, by = y2 - y1;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double cross = ax * by - ay * bx;
    // A zero-length leg, a non-positive radius or nearly collinear legs (cross product under 1e-12
    // of the legs' lengths) add only a line to (x1, y1).
    if (la == 0 || lb == 0 || radius <= 0 || std::fabs(cross) < 1e-12 * la * lb) {
        CGPathAddLineToPoint(path, m, x1, y1);
        return;
    }
    const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
    const double angle = std::acos(std::clamp(ux * vx + uy * vy, -1.0, 1.0));  // between the two legs
    // Tangent points lie radius/tan(θ/2) along each leg, and the centre lies radius/sin(θ/2) along
    // the bisector: a right angle with radius 10 gives 10 and about 14.14.
    const double tangent = radius / std::tan(angle / 2);
    const double centreDistance = radius / std::sin(angle / 2);
    // The sum of the unit legs points along the bisector; it cannot be zero, because opposite legs
    // were rejected as collinear.
    const double bisx = ux + vx, bisy = uy + vy, bl = std::hypot(bisx, bisy);
    const double cx = x1 + bisx / bl * centreDistance, cy = y1 + bisy / bl * centreDistance;
    const double t1x = x1 + ux * tangent, t1y = y1 + uy * tangent;
    const double t2x = x1 + vx * tangent, t2y = y1 + vy * tangent;
    const double a1 = std::atan2(t1y - cy, t1x - cx);
    double sweep = std::atan2(t2y - cy, t2x - cx) - a1;
    // The corner arc is always the short one (less than half a turn).
    if (sweep > M_PI) sweep -= 2 * M_PI;
    if (sweep < -M_PI) sweep += 2 * M_PI;
    // appendArc joins the current point to the first tangent point with a line and leaves the
    // second tangent point current.
    appendArc(*path, m, cx, cy, radius, a1, sweep);
}

void CGPathAddRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect) {
    // Only the null rectangle is skipped; a zero-size one still adds a closed four-point subpath.
    if (!path || CGRectIsNull(rect)) return;
    const CGRect r = CGRectStandardize(rect);
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Always opens a new subpath at the minimum corner, whatever the current point; the close
    // leaves the pen back there.
    push(*path, kCGPathElementMoveToPoint, {apply(m, {x0, y0})});
    push(*path, kCGPathElementAddLineToPoint, {apply(m, {x1, y0})});
    push(*path, kCGPathElementAddLineToPoint, {apply(m, {x1, y1})});
    push(*path, kCGPathElementAddLineToPoint, {apply(m, {x0, y1})});
    push(*path, kCGPathElementCloseSubpath, {});
}

void CGPathAddEllipseInRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect) {
    if (!path || CGRectIsNull(rect)) return;
    const CGRect r = CGRectStandardize(rect);
    // A unit circle scaled into the rectangle, then the caller's transform.
    CGAffineTransform t = CGAffineTransformMake(r.size.width / 2, 0, 0, r.size.height / 2, CGRectGetMidX(r),
                                                CGRectGetMidY(r));
    // The caller's transform applies after the unit-circle mapping, following Concat's t1-then-t2
    // order.
    if (m) t = CGAffineTransformConcat(t, *m);
    // Clearing hasCurrent makes appendArc open with a move, so the ellipse never joins a previous
    // subpath by a line.
    path->hasCurrent = false;
    // One full turn from angle 0 gives four quarter curves, starting at the rectangle's maximum-x
    // midpoint.
    appendArc(*path, &t, 0, 0, 1, 0, 2 * M_PI);
    push(*path, kCGPathElementCloseSubpath, {});
}

void CGPathAddRoundedRect(const CGMutablePathRef& path, const CGAffineTransform* m, CGRect rect, CGFloat cw,
                          CGFloat ch) {
    if (!path || CGRectIsNull(rect)) return;
    const CGRect r = CGRectStandardize(rect);
    // Radii are clamped to half of each side: a 10 × 4 rectangle with cw = ch = 3 keeps cw = 3 and
    // gets ch = 2.
    cw = std::clamp(cw, 0.0, r.size.width / 2);
    ch = std::clamp(ch, 0.0, r.size.height / 2);
    if (cw == 0 || ch == 0) {
        CGPathAddRect(path, m, r);
        return;
    }
    const double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    // Each corner is a quarter of an ellipse with radii (cw, ch).
    struct Corner {
        double cx, cy, start;
    };
    // Corners are taken in the order (x1, y0), (x1, y1), (x0, y1), (x0, y0), and each start angle
    // points to where its arc meets the previous edge.
    const Corner corners[4] = {{x1 - cw, y0 + ch, -M_PI / 2}, {x1 - cw, y1 - ch, 0},
                               {x0 + cw, y1 - ch, M_PI / 2}, {x0 + cw, y0 + ch, M_PI}};
    path->hasCurrent = false;
    // The path starts where the last corner's arc ends, so each joining line is one straight edge
    // and closing adds no visible edge.
    push(*path, kCGPathElementMoveToPoint, {apply(m, {x0 + cw, y0})});
    for (const Corner& c : corners) {
        // Maps the unit circle to an ellipse of radii (cw, ch) at the corner's centre, then
        // applies the caller's transform.
        CGAffineTransform t = CGAffineTransformMake(cw, 0, 0, ch, c.cx, c.cy);
        if (m) t = CGAffineTransformConcat(t, *m);
        appendArc(*path, &t, 0, 0, 1, c.start, M_PI / 2);
    }
    push(*path, kCGPathElementCloseSubpath, {});
}

// Replays each element through push with the transform applied, so this path's current and
// subpath-start points follow the copied elements.
void CGPathAddPath(const CGMutablePathRef& path, const CGAffineTransform* m, const CGPathRef& other) {
    if (!path || !other) return;
    for (const CGPathElement& e : other->elements) {
        switch (e.type) {
        case kCGPathElementMoveToPoint: push(*path, e.type, {apply(m, e.points[0])}); break;
        case kCGPathElementAddLineToPoint: push(*path, e.type, {apply(m, e.points[0])}); break;
        case kCGPathElementAddQuadCurveToPoint:
            push(*path, e.type, {apply(m, e.points[0]), apply(m, e.points[1])});
            break;
        case kCGPathElementAddCurveToPoint:
            push(*path, e.type, {apply(m, e.points[0]), apply(m, e.points[1]), apply(m, e.points[2])});
            break;
        case kCGPathElementCloseSubpath: push(*path, e.type, {}); break;
        }
    }
}

void CGPathCloseSubpath(const CGMutablePathRef& path) {
    // Nothing is added without a current point; a second close in a row is still added, because
    // closing leaves a current point.
    if (path && path->hasCurrent) push(*path, kCGPathElementCloseSubpath, {});
}

bool CGPathIsEmpty(const CGPathRef& path) { return !path || path->elements.empty(); }

CGPoint CGPathGetCurrentPoint(const CGPathRef& path) {
    return path && path->hasCurrent ? path->current : CGPointZero;
}

CGRect CGPathGetBoundingBox(const CGPathRef& path) {
    // The box covers every stored point, including curve control points, so it can exceed the
    // curve itself; an empty path gives CGRectNull.
    if (CGPathIsEmpty(path)) return CGRectNull;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const CGPathElement& e : path->elements) {
        const int n = e.type == kCGPathElementCloseSubpath ? 0
                      : e.type == kCGPathElementAddCurveToPoint   ? 3
                      : e.type == kCGPathElementAddQuadCurveToPoint ? 2
                                                                   : 1;
        for (int i = 0; i < n; ++i) {
            minX = std::min(minX, e.points[i].x);
            maxX = std::max(maxX, e.points[i].x);
            minY = std::min(minY, e.points[i].y);
            maxY = std::max(maxY, e.points[i].y);
        }
    }
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}
