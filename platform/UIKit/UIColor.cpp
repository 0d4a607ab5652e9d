/*
 * Colours are held as four components, red, green, blue and alpha, and every factory funnels into
 * colorWithRed, so each call returns a new object. Named colours are either white levels or pure
 * primaries at full alpha. The drawing setters act on the current graphics context and do nothing
 * without one, and equality compares the four components exactly.
 */
#include "UIKit/UIColor.h"

#include "UIKit/UIGraphics.h"

std::shared_ptr<UIColor> UIColor::colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    return std::make_shared<UIColor>(r, g, b, a);
}
// A white level is the same value on all three colour channels.
std::shared_ptr<UIColor> UIColor::colorWithWhite(CGFloat w, CGFloat a) { return colorWithRed(w, w, w, a); }
std::shared_ptr<UIColor> UIColor::colorWithCGColor(const CGColorRef& color) {
    // A null colour reference gives a null colour.
    if (!color) return nullptr;
    CGFloat c[4];
    color->rgba(c);
    return colorWithRed(c[0], c[1], c[2], c[3]);
}
std::shared_ptr<UIColor> UIColor::blackColor() { return colorWithWhite(0, 1); }
std::shared_ptr<UIColor> UIColor::whiteColor() { return colorWithWhite(1, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return colorWithWhite(0, 0); }
std::shared_ptr<UIColor> UIColor::redColor() { return colorWithRed(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return colorWithRed(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return colorWithRed(0, 0, 1, 1); }
std::shared_ptr<UIColor> UIColor::grayColor() { return colorWithWhite(0.5, 1); }
std::shared_ptr<UIColor> UIColor::darkGrayColor() { return colorWithWhite(1.0 / 3, 1); }
std::shared_ptr<UIColor> UIColor::lightGrayColor() { return colorWithWhite(2.0 / 3, 1); }

// Builds a new CGColor on each call.
CGColorRef UIColor::CGColor() const { return CGColorCreateGenericRGB(r_, g_, b_, a_); }

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(CGFloat alpha) const { return colorWithRed(r_, g_, b_, alpha); }

bool UIColor::getRed(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const {
    if (r) *r = r_;
    if (g) *g = g_;
    if (b) *b = b_;
    if (a) *a = a_;
    // Reports true in every case; null out-pointers are simply skipped.
    return true;
}

void UIColor::set() const {
    setFill();
    setStroke();
}

void UIColor::setFill() const {
    if (auto c = UIGraphicsGetCurrentContext()) CGContextSetRGBFillColor(c, r_, g_, b_, a_);
}

void UIColor::setStroke() const {
    if (auto c = UIGraphicsGetCurrentContext()) CGContextSetRGBStrokeColor(c, r_, g_, b_, a_);
}

bool UIColor::isEqual(const NSObject& other) const {
    auto* c = dynamic_cast<const UIColor*>(&other);
    // The comparison is exact, so 1.0 / 3 and 0.333 differ, and a non-colour object is never
    // equal.
    return c && c->r_ == r_ && c->g_ == g_ && c->b_ == b_ && c->a_ == a_;
}

// %g formats gray as "UIDeviceRGBColorSpace 0.5 0.5 0.5 1".
std::string UIColor::description() const { return NSString::stringWithFormat("UIDeviceRGBColorSpace %g %g %g %g", r_, g_, b_, a_); }
