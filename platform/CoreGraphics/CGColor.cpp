/*
 * Builds shared, immutable colours that keep their colour space and a raw component list whose
 * last entry is alpha, and reads them back. Creation copies one value per channel of the space
 * plus one for alpha. The generic RGB and gray builders go through that same path with the device
 * spaces. The accessors return zero, null or empty results for a null colour.
 */
#include <CoreGraphics/CGColor.h>

void CGColor::rgba(CGFloat out[4]) const {
    // Four or more components are read as RGBA as they stand. Two components are read as gray and
    // alpha, with gray spread over all three channels: {0.5, 0.8} gives {0.5, 0.5, 0.5, 0.8}. Any
    // other count yields opaque black.
    if (components_.size() >= 4) {
        for (int i = 0; i < 4; ++i) out[i] = components_[i];
    } else if (components_.size() == 2) {
        out[0] = out[1] = out[2] = components_[0];
        out[3] = components_[1];
    } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
    }
}

CGColorRef CGColorCreate(const CGColorSpaceRef& space, const CGFloat* components) {
    if (!space || !components) return nullptr;
    // The caller's array must hold the channel count plus alpha: 4 values for RGB, 2 for gray.
    const size_t n = space->numberOfComponents() + 1;
    return std::make_shared<const CGColor>(space, std::vector<CGFloat>(components, components + n));
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    const CGFloat c[4] = {red, green, blue, alpha};
    return CGColorCreate(CGColorSpaceCreateDeviceRGB(), c);
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
    const CGFloat c[2] = {gray, alpha};
    return CGColorCreate(CGColorSpaceCreateDeviceGray(), c);
}

CGColorRef CGColorCreateCopyWithAlpha(const CGColorRef& color, CGFloat alpha) {
    if (!color) return nullptr;
    std::vector<CGFloat> c = color->components();
    if (!c.empty()) c.back() = alpha;
    return std::make_shared<const CGColor>(color->colorSpace(), std::move(c));
}

const CGFloat* CGColorGetComponents(const CGColorRef& color) { return color ? color->components().data() : nullptr; }
size_t CGColorGetNumberOfComponents(const CGColorRef& color) { return color ? color->components().size() : 0; }
CGFloat CGColorGetAlpha(const CGColorRef& color) { return color ? color->alpha() : 0; }
CGColorSpaceRef CGColorGetColorSpace(const CGColorRef& color) { return color ? color->colorSpace() : nullptr; }
bool CGColorEqualToColor(const CGColorRef& a, const CGColorRef& b) {
    if (!a || !b) return a == b;
    return *a == *b;
}
