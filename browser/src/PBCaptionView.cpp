/*
 * Builds a non-interactive translucent toolbar strip that shows one photo's caption in a centred,
 * wrapping white label, and measures the height that caption needs. initWithPhoto is the entry
 * point. The constructor styles the bar, and only afterwards does setupCaption add the label, so
 * sizeThatFits returns a bare strip height until the label exists.
 */
#include "browser/PBCaptionView.h"

#include "system_version.h"

#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>

namespace {
constexpr CGFloat kLabelInset = 10;
constexpr CGFloat kVerticalRoom = 20;
// Height cap used when the label allows any number of lines, as setNumberOfLines(0) in
// setupCaption does.
constexpr CGFloat kUnlimitedHeight = 9999;
}  // namespace

std::shared_ptr<PBCaptionView> PBCaptionView::initWithPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    auto view = std::make_shared<PBCaptionView>(photo);
    view->setupCaption();
    return view;
}

PBCaptionView::PBCaptionView(std::shared_ptr<PBPhotoProtocol> photo)
    : UIToolbar(CGRectMake(0, 0, 320, 44)), photo_(std::move(photo)) {
    // Touches pass through the strip to the page underneath it.
    setUserInteractionEnabled(false);
    if (browser_detail::systemIsAtLeast7()) {
        setBarStyle(UIBarStyleBlackTranslucent);
        setTintColor(nullptr);
        setBarTintColor(nullptr);
        setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsDefault);
    } else {
        // Before system 7 the bar background is a 1×1 image filled with black at 0.6 alpha, which
        // the bar stretches over its whole area.
        UIGraphicsBeginImageContext(CGSizeMake(1, 1));
        CGContextSetGrayFillColor(UIGraphicsGetCurrentContext(), 0, 0.6);
        CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 1, 1));
        auto background = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        setBackgroundImage(background, UIBarPositionAny, UIBarMetricsDefault);
    }
    setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth |
                        UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin);
}

void PBCaptionView::setupCaption() {
    const CGRect b = bounds();
    // Inset by kLabelInset on both sides, so on a 320-point bar the label is 300 points wide.
    label_ = UILabel::initWithFrame(
        CGRectIntegral(CGRectMake(kLabelInset, 0, b.size.width - 2 * kLabelInset, b.size.height)));
    label_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    label_->setOpaque(false);
    label_->setBackgroundColor(UIColor::clearColor());
    label_->setTextAlignment(NSTextAlignmentCenter);
    label_->setLineBreakMode(NSLineBreakByWordWrapping);
    label_->setNumberOfLines(0);
    label_->setTextColor(UIColor::whiteColor());
    if (!browser_detail::systemIsAtLeast7()) {
        label_->setShadowColor(UIColor::blackColor());
        label_->setShadowOffset(CGSizeMake(1, 1));
    }
    label_->setFont(UIFont::systemFontOfSize(17));
    if (photo_) {
        // The label keeps no text when caption() is falsy; otherwise an empty inner value falls
        // back to a single space.
        if (auto caption = photo_->caption()) label_->setText(caption->value_or(" "));
    }
    addSubview(label_);
}

CGSize PBCaptionView::sizeThatFits(CGSize size) const {
    // Before setupCaption has run there is no text to measure, so only the padding height is
    // returned.
    if (!label_) return CGSizeMake(size.width, kVerticalRoom);
    const NSInteger lines = label_->numberOfLines();
    // With 0 lines the text may wrap without limit, so the cap is kUnlimitedHeight; with 3 lines
    // of 20-point leading the cap would be 60.
    const CGFloat limit = lines > 0 ? label_->font()->leading() * static_cast<CGFloat>(lines) : kUnlimitedHeight;
    const CGSize text = UIStringDrawing::sizeWithFont(label_->text(), label_->font(),
                                                      CGSizeMake(size.width - 2 * kLabelInset, limit), label_->lineBreakMode());
    // Adds kVerticalRoom as padding, so two lines measuring 42 points give a 62-point-high strip.
    return CGSizeMake(size.width, text.height + kVerticalRoom);
}
