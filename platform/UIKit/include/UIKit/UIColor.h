// Colours: device RGBA, with the platform's named colours and a CGColor of the same value.
//
//   view->setBackgroundColor(UIColor::colorWithRed(1, 0, 0, 1));
//   auto dim = UIColor::colorWithWhite(0, 0.7);   CGColorRef cg = dim->CGColor();
//   UIColor::whiteColor()->setFill();             // into the current UIKit context
#pragma once

#include <CoreGraphics/CGColor.h>
#include <Foundation/Foundation.h>

#include <memory>

class UIColor : public NSObject {
public:
    UIColor(CGFloat r, CGFloat g, CGFloat b, CGFloat a) : r_(r), g_(g), b_(b), a_(a) {}
    static std::shared_ptr<UIColor> colorWithRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    static std::shared_ptr<UIColor> colorWithWhite(CGFloat white, CGFloat alpha);
    static std::shared_ptr<UIColor> colorWithCGColor(const CGColorRef& color);
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> lightGrayColor();

    CGColorRef CGColor() const;
    std::shared_ptr<UIColor> colorWithAlphaComponent(CGFloat alpha) const;
    bool getRed(CGFloat* r, CGFloat* g, CGFloat* b, CGFloat* a) const;
    CGFloat red() const { return r_; }
    CGFloat green() const { return g_; }
    CGFloat blue() const { return b_; }
    CGFloat alpha() const { return a_; }

    // Sets the fill and stroke (or only one) colour of the current UIKit context; no-op without one.
    void set() const;
    void setFill() const;
    void setStroke() const;

    bool isEqual(const NSObject& other) const override;
    std::string description() const override;

private:
    CGFloat r_, g_, b_, a_;
};
