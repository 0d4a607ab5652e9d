// Colours: components in a device space followed by alpha.
//
//   CGColorRef red = CGColorCreateGenericRGB(1, 0, 0, 1);
//   CGColorRef faded = CGColorCreateCopyWithAlpha(red, 0.5);
//   CGFloat alpha = CGColorGetAlpha(faded);   // 0.5
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGGeometry.h>

#include <cstddef>
#include <memory>
#include <vector>

// An immutable colour: components in its space followed by alpha, each 0..1.
class CGColor {
public:
    CGColor(CGColorSpaceRef space, std::vector<CGFloat> components)
        : space_(std::move(space)), components_(std::move(components)) {}
    const CGColorSpaceRef& colorSpace() const { return space_; }
    const std::vector<CGFloat>& components() const { return components_; }
    CGFloat alpha() const { return components_.empty() ? 1 : components_.back(); }
    // The colour as device RGBA, grey expanded.
    void rgba(CGFloat out[4]) const;
    bool operator==(const CGColor& o) const { return components_ == o.components_ && space_ == o.space_; }

private:
    CGColorSpaceRef space_;
    std::vector<CGFloat> components_;
};
using CGColorRef = std::shared_ptr<const CGColor>;

// `components` holds numberOfComponents + 1 values (alpha last). Null for a null space or pointer.
CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components);
CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha);
CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha);
// Components with alpha last; the pointer lives as long as the colour. Null for a null colour.
const CGFloat* CGColorGetComponents(const CGColorRef& color);
size_t CGColorGetNumberOfComponents(const CGColorRef& color);
CGFloat CGColorGetAlpha(const CGColorRef& color);
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color);
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b);
