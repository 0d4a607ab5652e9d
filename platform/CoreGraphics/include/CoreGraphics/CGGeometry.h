// Points, sizes and rectangles in the platform's coordinate space (doubles, y grows downwards in views).
//
//   CGRect r = CGRectMake(0, 0, 100, 50);
//   if (CGRectContainsPoint(r, CGPointMake(10, 10))) r = CGRectInset(r, 4, 4);
//   CGRect both = CGRectUnion(r, CGRectMake(200, 0, 10, 10));
#pragma once

#include <limits>

typedef double CGFloat;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGVector {
    CGFloat dx = 0;
    CGFloat dy = 0;
    bool operator==(const CGVector&) const = default;
};

// A rectangle may carry a negative size; every function below works on its standardised form.
// operator== compares the stored fields; CGRectEqualToRect compares the standardised rectangles.
struct CGRect {
    CGPoint origin;
    CGSize size;
    bool operator==(const CGRect&) const = default;
};

enum CGRectEdge { CGRectMinXEdge, CGRectMinYEdge, CGRectMaxXEdge, CGRectMaxYEdge };

// Constants are constexpr so that other files' static initialisers may use them safely.
inline constexpr CGPoint CGPointZero{0, 0};
inline constexpr CGSize CGSizeZero{0, 0};
inline constexpr CGRect CGRectZero{{0, 0}, {0, 0}};
// The "no rectangle" value: origin at +infinity, zero size. Results of empty intersections and bad insets.
inline constexpr CGRect CGRectNull{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
                                   {0, 0}};
// A rectangle that contains every other: huge but finite, so its edges still compute.
inline constexpr CGRect CGRectInfinite{{-std::numeric_limits<double>::max() / 2, -std::numeric_limits<double>::max() / 2},
                                       {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()}};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat width, CGFloat height) { return CGSize{width, height}; }
inline CGVector CGVectorMake(CGFloat dx, CGFloat dy) { return CGVector{dx, dy}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return CGRect{CGPoint{x, y}, CGSize{width, height}};
}
inline bool CGPointEqualToPoint(CGPoint a, CGPoint b) { return a == b; }
inline bool CGSizeEqualToSize(CGSize a, CGSize b) { return a == b; }

// Same rectangle with non-negative width and height. The null rectangle stays null.
CGRect CGRectStandardize(CGRect rect);
// True for CGRectNull (either origin coordinate infinite).
bool CGRectIsNull(CGRect rect);
// True for the null rectangle and for any rectangle with zero width or zero height.
bool CGRectIsEmpty(CGRect rect);
bool CGRectIsInfinite(CGRect rect);

// Edges and centre of the standardised rectangle; width and height are never negative.
CGFloat CGRectGetMinX(CGRect rect);
CGFloat CGRectGetMidX(CGRect rect);
CGFloat CGRectGetMaxX(CGRect rect);
CGFloat CGRectGetMinY(CGRect rect);
CGFloat CGRectGetMidY(CGRect rect);
CGFloat CGRectGetMaxY(CGRect rect);
CGFloat CGRectGetWidth(CGRect rect);
CGFloat CGRectGetHeight(CGRect rect);

// Moves the rectangle; the null rectangle stays null.
CGRect CGRectOffset(CGRect rect, CGFloat dx, CGFloat dy);
// Shrinks each side by dx (left and right) and dy (top and bottom); negative values grow it.
// A rectangle inset past its own size becomes CGRectNull.
CGRect CGRectInset(CGRect rect, CGFloat dx, CGFloat dy);
// Smallest rectangle holding both; a null argument is ignored, empty ones are not.
CGRect CGRectUnion(CGRect a, CGRect b);
// The common part, or CGRectNull when CGRectIntersectsRect(a, b) is false.
CGRect CGRectIntersection(CGRect a, CGRect b);
// Rule of this stand-in: two rectangles intersect only when their interiors overlap with a positive area.
// Rectangles that merely touch along an edge, and zero-area rectangles, never intersect anything.
bool CGRectIntersectsRect(CGRect a, CGRect b);
// Half-open: the min edges belong to the rectangle, the max edges do not.
bool CGRectContainsPoint(CGRect rect, CGPoint point);
// True when `inner` (not null) lies within `outer`, edges included.
bool CGRectContainsRect(CGRect outer, CGRect inner);
// Compares the standardised rectangles; two null rectangles are equal.
bool CGRectEqualToRect(CGRect a, CGRect b);
// Smallest rectangle with integer edges that contains the rectangle. Null stays null.
CGRect CGRectIntegral(CGRect rect);
// Cuts `amount` off the given edge into *slice, the rest into *remainder (either may be null).
void CGRectDivide(CGRect rect, CGRect* slice, CGRect* remainder, CGFloat amount, CGRectEdge edge);
