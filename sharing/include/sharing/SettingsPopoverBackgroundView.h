// The black frame of the settings popover on iPad: a stretchable background and an arrow image per
// direction, laid out by sharing::settingsPopoverLayout. Named by the opener as the popover's background
// view class; the popover makes it and sets the arrow.
//
//   popover->setPopoverBackgroundViewClass(SettingsPopoverBackgroundView::objcClass());
//   auto l = sharing::settingsPopoverLayout(290, 307, UIPopoverArrowDirectionDown, 0);   // arrow (131, 273, 29, 34)
#pragma once

#include <UIKit/UIImageView.h>
#include <UIKit/UIGeometry.h>  // before the popover header, which uses it
#include <UIKit/UIPopoverController.h>

#include <memory>

namespace sharing {

struct PopoverBackgroundLayout {
    CGRect background, arrow;
    // The arrow image to show; 0 keeps the one shown (an unknown direction).
    UIPopoverArrowDirection arrowImage;
};

// W x H bounds, the arrow's direction (up 1, down 2, left 4, right 8) and its offset from the middle of
// its side. The arrow stays 9 points clear of both corners; an up arrow sits at the right end of the top.
PopoverBackgroundLayout settingsPopoverLayout(CGFloat width, CGFloat height, UIPopoverArrowDirection direction, CGFloat offset);

}  // namespace sharing

class SettingsPopoverBackgroundView : public UIPopoverBackgroundView {
public:
    static Class objcClass();  // "SettingsPopoverBackgroundView"
    // initWithFrame: the images loaded, the background view under the arrow view.
    static std::shared_ptr<SettingsPopoverBackgroundView> initWithFrame(CGRect frame);
    // Use initWithFrame: a view takes subviews only once it is shared.
    explicit SettingsPopoverBackgroundView(CGRect frame = CGRectZero);

    static constexpr CGFloat kArrowBase = 29.0;
    static constexpr CGFloat kArrowHeight = 34.0;
    CGFloat arrowBase() const override { return kArrowBase; }
    CGFloat arrowHeight() const override { return kArrowHeight; }
    UIEdgeInsets contentViewInsets() const override { return UIEdgeInsetsMake(8, 8, 18, 8); }

    CGFloat arrowOffset() const override { return arrowOffset_; }
    void setArrowOffset(CGFloat offset) override;
    UIPopoverArrowDirection arrowDirection() const override { return arrowDirection_; }
    void setArrowDirection(UIPopoverArrowDirection direction) override;

    std::shared_ptr<UIImageView> popoverBackgroundImageView() const { return popoverBackgroundImageView_; }
    std::shared_ptr<UIImageView> arrowImageView() const { return arrowImageView_; }

    void layoutSubviews() override;

private:
    CGFloat arrowOffset_ = 0;
    UIPopoverArrowDirection arrowDirection_ = 0;
    std::shared_ptr<UIImage> topArrowImage_, leftArrowImage_, bottomArrowImage_, rightArrowImage_;
    std::shared_ptr<UIImageView> popoverBackgroundImageView_, arrowImageView_;
};
