// Table cells: the labels and image of each style, the accessory, indentation and the selection look.
#include "UIKit/UITableViewCell.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"
#include "UIKit/UITableView.h"

namespace {

// Gap in points used to the right of the accessory, before the first image or label, after the
// image, and at the content's right edge.
inline constexpr CGFloat kMargin = 15;

// The platform's small accessory marks, drawn with lines: a chevron, a tick, or a ringed "i".
class AccessoryMark : public UIView {
public:
    // Each mark gets a fixed frame size that drawRect fills, and is not opaque so the cell shows
    // around the strokes; any type other than the chevron, tick or detail disclosure gets a 22 by
    // 22 box, which fits the 20-point ring.
    explicit AccessoryMark(UITableViewCellAccessoryType type) : type_(type) {
        setOpaque(false);
        switch (type) {
        case UITableViewCellAccessoryDisclosureIndicator: setFrame(CGRectMake(0, 0, 8, 13)); break;
        case UITableViewCellAccessoryCheckmark: setFrame(CGRectMake(0, 0, 14, 11)); break;
        case UITableViewCellAccessoryDetailDisclosureButton: setFrame(CGRectMake(0, 0, 38, 22)); break;
        default: setFrame(CGRectMake(0, 0, 22, 22)); break;
        }
    }
    // Every stroke is 2 points wide with its points inset by 1 so it stays inside the bounds; for
    // example, the chevron in its 8 by 13 box runs from (1,1) to (7,6.5) and back to (1,12), in
    // fixed light grey, while the other marks use the tint colour.
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        if (!ctx) return;
        const CGRect b = bounds();
        CGContextSetLineWidth(ctx, 2);
        if (type_ == UITableViewCellAccessoryDisclosureIndicator) {
            CGContextSetGrayStrokeColor(ctx, 0.78, 1);
            const CGPoint p[] = {CGPointMake(1, 1), CGPointMake(b.size.width - 1, b.size.height / 2), CGPointMake(1, b.size.height - 1)};
            CGContextAddLines(ctx, p, 3);
        } else if (type_ == UITableViewCellAccessoryCheckmark) {
            tintColor()->setStroke();
            // In the 14 by 11 box the tick runs from (1,5.5) down to about (4.67,10) and up to
            // (13,1).
            const CGPoint p[] = {CGPointMake(1, b.size.height / 2), CGPointMake(b.size.width / 3, b.size.height - 1),
                                 CGPointMake(b.size.width - 1, 1)};
            CGContextAddLines(ctx, p, 3);
        } else {
            tintColor()->setStroke();
            // The ring is fixed at 20 points from (1,1) whatever the bounds, and the move starts a
            // separate subpath so the stem from (11,9) to (11,16) is not joined to the ring.
            CGContextAddEllipseInRect(ctx, CGRectMake(1, 1, 20, 20));
            CGContextMoveToPoint(ctx, 11, 9);
            CGContextAddLineToPoint(ctx, 11, 16);
        }
        CGContextStrokePath(ctx);
    }

private:
    // Set only at construction, so layoutSubviews makes a new mark when the cell's accessory type
    // changes.
    UITableViewCellAccessoryType type_;
};

}  // namespace

// The labels and image are made here but added to the content view only in layoutSubviews; the
// detail label exists only for non-default styles, so code using it must allow for null in the
// Default style.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, UITableViewDefaultRowHeight)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
    contentView_ = UIView::init();
    textLabel_ = std::make_shared<UILabel>();
    textLabel_->setFont(UIFont::systemFontOfSize(17));
    textLabel_->setHighlightedTextColor(UIColor::whiteColor());
    if (style != UITableViewCellStyleDefault) {
        detailTextLabel_ = std::make_shared<UILabel>();
        const bool subtitle = style == UITableViewCellStyleSubtitle;
        // Subtitle gives a small 12-point black line under the title; Value1 and Value2 give a
        // 17-point grey detail, and only Value1 aligns it right.
        detailTextLabel_->setFont(UIFont::systemFontOfSize(subtitle ? 12 : 17));
        detailTextLabel_->setTextColor(subtitle ? UIColor::blackColor() : UIColor::colorWithWhite(0.56, 1));
        if (style == UITableViewCellStyleValue1) detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
    }
    imageView_ = std::make_shared<UIImageView>();
    separator_ = UIView::init();
}

// The mark is built and placed, and the content width recomputed, in the next layoutSubviews.
void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType t) {
    accessoryType_ = t;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(const std::shared_ptr<UIView>& v) {
    accessoryView_ = v;
    setNeedsLayout();
}

void UITableViewCell::setSeparatorInset(UIEdgeInsets i) {
    separatorInset_ = i;
    // The table, not the cell, is asked to relayout, since the cell's own layoutSubviews does not
    // read separatorInset_; a cell outside a UITableView triggers no layout.
    if (auto table = std::dynamic_pointer_cast<UITableView>(superview())) table->setNeedsLayout();
}

void UITableViewCell::setIndentationLevel(NSInteger l) {
    // The level times indentationWidth_ is added to the content's left edge in layoutSubviews.
    indentationLevel_ = l;
    setNeedsLayout();
}

void UITableViewCell::setIndentationWidth(CGFloat w) {
    indentationWidth_ = w;
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(const std::shared_ptr<UIView>& v) {
    // The old view leaves the cell at once, but the new one is inserted at index 0 only on the
    // next layout pass.
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = v;
    setNeedsLayout();
}

// Unlike the plain background, this takes effect at once through showSelection; passing null lets
// showSelection make a default grey view the next time selection is on.
void UITableViewCell::setSelectedBackgroundView(const std::shared_ptr<UIView>& v) {
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = v;
    showSelection();
}

// The animated flag is ignored, so the look changes at once.
void UITableViewCell::setSelected(bool selected, bool) {
    selected_ = selected;
    showSelection();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    showSelection();
}

void UITableViewCell::showSelection() {
    // Selection shows only when selected or highlighted and the style is not None.
    const bool on = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    // A default selected background, grey at 0.85 white, is made lazily the first time selection
    // shows.
    if (on && !selectedBackgroundView_) {
        selectedBackgroundView_ = UIView::init();
        selectedBackgroundView_->setBackgroundColor(UIColor::colorWithWhite(0.85, 1));
    }
    if (selectedBackgroundView_) {
        // Inserted only when not already in the cell, at index 1 above a background view that is
        // in the cell, else at 0, so it stays under the content view and separator.
        if (on && selectedBackgroundView_->superview().get() != this) {
            selectedBackgroundView_->setFrame(bounds());
            insertSubviewAtIndex(selectedBackgroundView_, backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0);
        } else if (!on && selectedBackgroundView_->superview().get() == this) {
            selectedBackgroundView_->removeFromSuperview();
        }
    }
    // Labels keep their colours under the grey selection of the later systems.
    const bool highlightLabels = on && selectionStyle_ == UITableViewCellSelectionStyleBlue;
    // With the Blue style the labels switch to their highlighted colours, which the constructor
    // sets to white for the title.
    textLabel_->setHighlighted(highlightLabels);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(highlightLabels);
    setNeedsDisplay();
}

void UITableViewCell::layoutSubviews() {
    // Order matters: backgrounds first at the bottom, then the accessory, then the content view
    // sized to leave room for it, then the separator on top, then the image and labels inside the
    // content view.
    const auto me = self<UITableViewCell>();
    const CGRect b = bounds();
    if (backgroundView_) {
        backgroundView_->setFrame(b);
        if (backgroundView_->superview() != me) insertSubviewAtIndex(backgroundView_, 0);
    }
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);

    // The accessory: a given view wins over the type's mark.
    std::shared_ptr<UIView> accessory = accessoryView_;
    if (!accessory && accessoryType_ != UITableViewCellAccessoryNone) {
        // The current mark is reused only if it is an AccessoryMark whose tag matches the type,
        // the tag standing in for its private type; otherwise a new one is built.
        if (!shownAccessory_ || std::dynamic_pointer_cast<AccessoryMark>(shownAccessory_) == nullptr ||
            shownAccessory_->tag() != accessoryType_) {
            shownAccessory_ = std::make_shared<AccessoryMark>(accessoryType_);
            shownAccessory_->setTag(accessoryType_);
        }
        accessory = shownAccessory_;
    }
    for (const auto& v : subviews())
        if (v != accessory && (v == accessoryView_ || std::dynamic_pointer_cast<AccessoryMark>(v))) v->removeFromSuperview();
    CGFloat contentWidth = b.size.width;
    if (accessory) {
        const CGSize s = accessory->frame().size;
        // Example: a 320 by 44 cell with the 8 by 13 chevron puts it at x = 320 - 15 - 8 = 297 and
        // y = round(15.5) = 16, and the content view becomes 297 wide.
        const CGFloat x = b.size.width - kMargin - s.width;
        accessory->setFrame(CGRectMake(x, std::round((b.size.height - s.height) / 2), s.width, s.height));
        if (accessory->superview() != me) addSubview(accessory);
        contentWidth = x;
    }
    contentView_->setFrame(CGRectMake(0, 0, contentWidth, b.size.height));
    if (contentView_->superview() != me) addSubview(contentView_);
    // Re-added or brought to front on each pass so the separator stays above the content view; its
    // frame is not set here.
    if (separator_->superview() != me) addSubview(separator_);
    else bringSubviewToFront(separator_);

    // Content: image, then the labels of the style, all moved right by the indentation.
    CGFloat x = kMargin + static_cast<CGFloat>(indentationLevel_) * indentationWidth_;
    // Example: level 2 with width 10 starts content at x = 35; a 40-wide image there moves the
    // labels to 35 + 40 + 15 = 90.
    if (auto image = imageView_->image()) {
        const CGSize s = image->size();
        imageView_->setFrame(CGRectMake(x, std::round((b.size.height - s.height) / 2), s.width, s.height));
        if (imageView_->superview() != contentView_) contentView_->addSubview(imageView_);
        x += s.width + kMargin;
    } else if (imageView_->superview()) {
        imageView_->removeFromSuperview();
    }
    const CGFloat right = contentWidth - kMargin;
    // Clamped at zero so a deep indentation or wide image gives empty labels rather than negative
    // widths.
    const CGFloat width = std::max<CGFloat>(0, right - x);
    if (textLabel_->superview() != contentView_) contentView_->addSubview(textLabel_);
    if (detailTextLabel_ && detailTextLabel_->superview() != contentView_) contentView_->addSubview(detailTextLabel_);
    switch (style_) {
    case UITableViewCellStyleSubtitle: {
        const CGFloat h1 = textLabel_->font()->lineHeight(), h2 = detailTextLabel_->font()->lineHeight();
        // The two lines are centred as a pair; with line heights of 20 and 14 in a 44-point row,
        // top is round(5) = 5 and the detail starts at 25.
        const CGFloat top = std::round((b.size.height - h1 - h2) / 2);
        textLabel_->setFrame(CGRectMake(x, top, width, h1));
        detailTextLabel_->setFrame(CGRectMake(x, top + h1, width, h2));
        break;
    }
    case UITableViewCellStyleValue1:
    case UITableViewCellStyleValue2: {
        // The detail gets its measured width rounded up, capped at the room left, and the title
        // takes the rest less an 8-point gap only when the detail is non-empty; for example, at
        // width 290 from x 15, a detail measuring 59.2 becomes 60 at x 245, and the title is 222
        // wide.
        const CGFloat detail = std::min(width, std::ceil(detailTextLabel_->font()->widthOfString(detailTextLabel_->text())));
        textLabel_->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, width - detail - (detail > 0 ? 8 : 0)), b.size.height));
        detailTextLabel_->setFrame(CGRectMake(right - detail, 0, detail, b.size.height));
        break;
    }
    // The Default style, and any other style, lets the title fill the full width and row height.
    default: textLabel_->setFrame(CGRectMake(x, 0, width, b.size.height)); break;
    }
}

// The cell draws nothing itself; its look comes from the background colour and subviews.
void UITableViewCell::drawRect(CGRect) {}
