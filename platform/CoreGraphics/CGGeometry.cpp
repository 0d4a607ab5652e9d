// Rectangle arithmetic. Every operation standardises first, so negative sizes behave like their mirror.
#include <CoreGraphics/CGGeometry.h>

#include <algorithm>
#include <cmath>
#include <limits>

CGRect CGRectStandardize(CGRect r) {
    // A null rectangle comes back as CGRectNull. A negative side moves the origin to its low edge,
    // so (10,0,-4,5) becomes (6,0,4,5).
    if (CGRectIsNull(r)) return CGRectNull;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

// Only the origin is tested: a rectangle is null when either origin coordinate is infinite,
// whatever its size.
bool CGRectIsNull(CGRect r) { return std::isinf(r.origin.x) || std::isinf(r.origin.y); }

// Null, or zero on either side. A negative size is not empty.
bool CGRectIsEmpty(CGRect r) { return CGRectIsNull(r) || r.size.width == 0 || r.size.height == 0; }

bool CGRectIsInfinite(CGRect r) { return CGRectEqualToRect(r, CGRectInfinite); }

CGFloat CGRectGetMinX(CGRect r) { return CGRectStandardize(r).origin.x; }
CGFloat CGRectGetMinY(CGRect r) { return CGRectStandardize(r).origin.y; }
// Taking the absolute size gives the same result as standardising first.
CGFloat CGRectGetWidth(CGRect r) { return std::fabs(r.size.width); }
CGFloat CGRectGetHeight(CGRect r) { return std::fabs(r.size.height); }
CGFloat CGRectGetMaxX(CGRect r) {
    const CGRect s = CGRectStandardize(r);
    return s.origin.x + s.size.width;
}
CGFloat CGRectGetMaxY(CGRect r) {
    const CGRect s = CGRectStandardize(r);
    return s.origin.y + s.size.height;
}
CGFloat CGRectGetMidX(CGRect r) {
    const CGRect s = CGRectStandardize(r);
    return s.origin.x + s.size.width / 2;
}
CGFloat CGRectGetMidY(CGRect r) {
    const CGRect s = CGRectStandardize(r);
    return s.origin.y + s.size.height / 2;
}

CGRect CGRectOffset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return CGRectNull;
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    return s;
}

// A negative inset grows the rectangle. An inset larger than half a side yields CGRectNull:
// (0,0,10,10) inset by 6 would have width -2.
CGRect CGRectInset(CGRect r, CGFloat dx, CGFloat dy) {
    if (CGRectIsNull(r)) return CGRectNull;
    CGRect s = CGRectStandardize(r);
    s.origin.x += dx;
    s.origin.y += dy;
    s.size.width -= 2 * dx;
    s.size.height -= 2 * dy;
    if (s.size.width < 0 || s.size.height < 0) return CGRectNull;
    return s;
}

CGRect CGRectUnion(CGRect a, CGRect b) {
    // Null acts as the identity for union, and the result is always standardised.
    if (CGRectIsNull(a)) return CGRectStandardize(b);
    if (CGRectIsNull(b)) return CGRectStandardize(a);
    const double minX = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    const double minY = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    const double maxX = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const double maxY = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

namespace {

// Edges of the overlap of two rectangles that are not null; it has an inside only when min < max on both axes.
struct Overlap {
    double minX, minY, maxX, maxY;
    // Edges that only touch (min == max) leave no inside, so adjacent rectangles neither intersect
    // nor give an intersection.
    bool hasInside() const { return minX < maxX && minY < maxY; }
};

Overlap overlap(CGRect a, CGRect b) {
    return {std::max(CGRectGetMinX(a), CGRectGetMinX(b)), std::max(CGRectGetMinY(a), CGRectGetMinY(b)),
            std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)), std::min(CGRectGetMaxY(a), CGRectGetMaxY(b))};
}

}  // namespace

bool CGRectIntersectsRect(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return false;
    return overlap(a, b).hasInside();
}

CGRect CGRectIntersection(CGRect a, CGRect b) {
    if (CGRectIsNull(a) || CGRectIsNull(b)) return CGRectNull;
    const Overlap o = overlap(a, b);
    if (!o.hasInside()) return CGRectNull;
    return CGRectMake(o.minX, o.minY, o.maxX - o.minX, o.maxY - o.minY);
}

bool CGRectContainsPoint(CGRect r, CGPoint p) {
    if (CGRectIsNull(r)) return false;
    // Containment is half-open: min edges are inside and max edges are not, so (0,0,10,10) holds
    // (0,0) but not (10,5).
    return p.x >= CGRectGetMinX(r) && p.x < CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y < CGRectGetMaxY(r);
}

bool CGRectContainsRect(CGRect outer, CGRect inner) {
    if (CGRectIsNull(outer) || CGRectIsNull(inner)) return false;
    return CGRectGetMinX(inner) >= CGRectGetMinX(outer) && CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) &&
           CGRectGetMinY(inner) >= CGRectGetMinY(outer) && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer);
}

bool CGRectEqualToRect(CGRect a, CGRect b) {
    const bool nullA = CGRectIsNull(a);
    const bool nullB = CGRectIsNull(b);
    // Two null rectangles are equal whatever their other fields; a null never equals a non-null.
    if (nullA || nullB) return nullA == nullB;
    // Mirror forms compare equal: (0,0,2,2) equals (2,2,-2,-2).
    return CGRectStandardize(a) == CGRectStandardize(b);
}

CGRect CGRectIntegral(CGRect r) {
    if (CGRectIsNull(r)) return CGRectNull;
    // Expands outward to whole numbers: (0.5,1.2,2,1) becomes (0,1,3,2).
    const double minX = std::floor(CGRectGetMinX(r));
    const double minY = std::floor(CGRectGetMinY(r));
    const double maxX = std::ceil(CGRectGetMaxX(r));
    const double maxY = std::ceil(CGRectGetMaxY(r));
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

void CGRectDivide(CGRect r, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge) {
    CGRect s = CGRectStandardize(r);
    CGRect rest = s;
    // A null rectangle gives a null slice and a null remainder.
    if (CGRectIsNull(r)) {
        s = rest = CGRectNull;
    } else {
        const bool horizontal = edge == CGRectMinXEdge || edge == CGRectMaxXEdge;
        const double extent = horizontal ? s.size.width : s.size.height;
        // The cut is clamped to the side length, so a negative amount gives an empty slice and an
        // oversized one takes everything. A 100-wide rectangle cut by 30 at MaxXEdge gives a slice
        // over x+70..x+100 and a remainder over x..x+70.
        const double cut = std::clamp(amount, 0.0, extent);
        if (horizontal) {
            s.size.width = cut;
            rest.size.width = extent - cut;
            if (edge == CGRectMinXEdge) rest.origin.x += cut;
            else s.origin.x += extent - cut;
        } else {
            s.size.height = cut;
            rest.size.height = extent - cut;
            if (edge == CGRectMinYEdge) rest.origin.y += cut;
            else s.origin.y += extent - cut;
        }
    }
    // Either output pointer may be null and is then skipped.
    if (slice) *slice = s;
    if (remainder) *remainder = rest;
}
