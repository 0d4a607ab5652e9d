/*
 * Draws the dark settings popover frame as a stretchable background image plus one arrow image,
 * both placed by a pure layout function from the view's size, arrow direction and arrow offset.
 * The popover sets the direction and offset. Each setter only stores its value and asks for
 * layout, and layoutSubviews then computes both frames and picks the arrow image for the
 * direction. Instances made by the runtime go through the registered factory, so they get the same
 * subviews as ones made in code.
 */
#include "sharing/SharingSupport.h"
#include "sharing/SettingsPopoverBackgroundView.h"

#include <algorithm>
#include <cmath>

namespace sharing {

namespace {
constexpr CGFloat kBase = SettingsPopoverBackgroundView::kArrowBase;
constexpr CGFloat kHeight = SettingsPopoverBackgroundView::kArrowHeight;
// Minimum gap kept between the arrow and either end of the side it sits on.
constexpr CGFloat kCornerClearance = 9;

// Halves away from zero, on the single-precision sum.
CGFloat nearest(double v) { return std::round(static_cast<float>(v)); }
// Keeps the arrow's start within [9, side - kBase - 9]; if the side is too short for that range,
// the lower bound wins and the arrow starts at 9.
CGFloat clampAlong(CGFloat v, CGFloat side) { return std::max(std::min(v, side - kBase - kCornerClearance), kCornerClearance); }
}  // namespace

// Down, left and right centre the arrow on its side, add the offset, round and clamp; for example,
// a centred position plus an offset that comes to 3 is raised to 9. Up ignores the offset and puts
// the arrow at the right end, w - kBase, but never nearer the left edge than 9. Any other
// direction value, such as a combination, gets an arrow rectangle at the origin and arrowImage 0,
// for which layoutSubviews sets no image.
PopoverBackgroundLayout settingsPopoverLayout(CGFloat w, CGFloat h, UIPopoverArrowDirection direction, CGFloat offset) {
    switch (direction) {
    case UIPopoverArrowDirectionUp:
        return {CGRectMake(0, 28, w, h - kHeight), CGRectMake(std::max(w - kBase, kCornerClearance), 0, kBase, kHeight), direction};
    case UIPopoverArrowDirectionDown:
        return {CGRectMake(0, 0, w, h - 32), CGRectMake(clampAlong(nearest((w - kBase) / 2 + offset), w), h - kHeight, kBase, kHeight),
                direction};
    case UIPopoverArrowDirectionLeft:
        return {CGRectMake(32, 0, w - kHeight, h), CGRectMake(0, clampAlong(nearest((h - kBase) / 2 + offset), h), kHeight, kBase),
                direction};
    case UIPopoverArrowDirectionRight:
        return {CGRectMake(0, 0, w - 32, h), CGRectMake(w - kHeight, clampAlong(nearest((h - kBase) / 2 + offset), h), kHeight, kBase),
                direction};
    default:
        return {CGRectMake(0, 0, w, h - 32), CGRectMake(0, 0, kBase, kHeight), 0};
    }
}

}  // namespace sharing

Class SettingsPopoverBackgroundView::objcClass() {
    // The popover makes its background through the class, which must give it its subviews.
    static Class cls = objc_registerNativeClass(
        "SettingsPopoverBackgroundView", sharing::platformClass("UIPopoverBackgroundView"), typeid(SettingsPopoverBackgroundView),
        sizeof(SettingsPopoverBackgroundView), [] { return std::shared_ptr<NSObject>(initWithFrame(CGRectZero)); });
    return cls;
}

std::shared_ptr<SettingsPopoverBackgroundView> SettingsPopoverBackgroundView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<SettingsPopoverBackgroundView>(frame);
    // The background is added first so the arrow is drawn above it.
    view->addSubview(view->popoverBackgroundImageView_);
    view->addSubview(view->arrowImageView_);
    return view;
}

SettingsPopoverBackgroundView::SettingsPopoverBackgroundView(CGRect frame) : UIPopoverBackgroundView(frame) {
    topArrowImage_ = UIImage::imageNamed("popover-black-top-arrow-image.png");
    leftArrowImage_ = UIImage::imageNamed("popover-black-left-arrow-image.png");
    bottomArrowImage_ = UIImage::imageNamed("popover-black-bottom-arrow-image.png");
    rightArrowImage_ = UIImage::imageNamed("popover-black-right-arrow-image.png");
    auto background = UIImage::imageNamed("popover-black-bcg-image.png");
    // The 49-point caps keep the corners unstretched while the middle stretches to whatever frame
    // the layout gives.
    if (background) background = background->resizableImageWithCapInsets(UIEdgeInsetsMake(49, 49, 49, 49), UIImageResizingModeStretch);
    popoverBackgroundImageView_ = UIImageView::initWithImage(background);
    arrowImageView_ = UIImageView::initWithFrame(CGRectZero);
    // Drawn in black where the bundle has no frame images, so the popover still reads as one.
    if (!background) popoverBackgroundImageView_->setBackgroundColor(UIColor::blackColor());
}

void SettingsPopoverBackgroundView::setArrowOffset(CGFloat offset) {
    // Only stored here; layoutSubviews reads it together with the direction, so the two setters
    // may be called in either order.
    arrowOffset_ = offset;
    setNeedsLayout();
}

void SettingsPopoverBackgroundView::setArrowDirection(UIPopoverArrowDirection direction) {
    arrowDirection_ = direction;
    setNeedsLayout();
}

void SettingsPopoverBackgroundView::layoutSubviews() {
    UIPopoverBackgroundView::layoutSubviews();
    const CGRect b = bounds();
    const auto layout = sharing::settingsPopoverLayout(b.size.width, b.size.height, arrowDirection_, arrowOffset_);
    // A value that matches no case leaves whatever image the arrow view already had.
    switch (layout.arrowImage) {
    case UIPopoverArrowDirectionUp: arrowImageView_->setImage(topArrowImage_); break;
    case UIPopoverArrowDirectionDown: arrowImageView_->setImage(bottomArrowImage_); break;
    case UIPopoverArrowDirectionLeft: arrowImageView_->setImage(leftArrowImage_); break;
    case UIPopoverArrowDirectionRight: arrowImageView_->setImage(rightArrowImage_); break;
    default: break;
    }
    popoverBackgroundImageView_->setFrame(layout.background);
    arrowImageView_->setFrame(layout.arrow);
}
