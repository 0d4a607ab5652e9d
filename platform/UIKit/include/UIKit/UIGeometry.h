// Edge insets of views and layouts: distances inward from each edge of a rectangle.
//
//   UIEdgeInsets m = UIEdgeInsetsMake(10, 5, 10, 5);   // top, left, bottom, right
//   CGRect inner = UIEdgeInsetsInsetRect(bounds, m);
#pragma once

#include <CoreGraphics/CGGeometry.h>

struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return UIEdgeInsets{top, left, bottom, right};
}

inline bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }

// The rectangle shrunk by the insets (negative insets grow it); the size may become negative.
inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
    return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                      rect.size.width - (insets.left + insets.right),
                      rect.size.height - (insets.top + insets.bottom));
}
