/*
 * Buttons keep one map per property, from control-state mask to title, title colour, shadow
 * colour, image and background image. Every setter stores into its map and calls refresh, which
 * resolves the current state through lookup and pushes the result into the title label and image
 * view. UIControl's state changes reach the button through stateDidChange. layoutSubviews places
 * the image and then the title side by side inside the content insets, and drawRect paints only
 * the background image for the state.
 */
#include "UIKit/UIButton.h"

#include <algorithm>

#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>();
    b->type_ = type;
    // System buttons start with their tint as the normal title colour; other types keep the white
    // set by the constructor.
    if (type == UIButtonTypeSystem) b->setTitleColor(b->tintColor(), UIControlStateNormal);
    return b;
}

UIButton::UIButton(CGRect frame) : UIControl(frame) {
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::systemFontOfSize(15));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    imageView_ = std::make_shared<UIImageView>();
    // Default normal title colour, which lookup returns whenever no state-specific colour is set.
    titleColors_[UIControlStateNormal] = UIColor::whiteColor();
}

template <class T>
T UIButton::lookup(const std::map<NSUInteger, T>& m, NSUInteger state) {
    // A stored default value counts as unset, so a title of "" saved for Highlighted falls back
    // like a missing one. For Highlighted|Selected with no entry of its own, the Highlighted entry
    // wins over Selected, which wins over Disabled.
    if (auto it = m.find(state); it != m.end() && it->second != T()) return it->second;
    // Highlighted-and-selected falls back to the single states before Normal.
    for (NSUInteger single : {NSUInteger(UIControlStateHighlighted), NSUInteger(UIControlStateSelected), NSUInteger(UIControlStateDisabled)})
        if (state & single)
            if (auto it = m.find(single); it != m.end() && it->second != T()) return it->second;
    // The last resort is the Normal entry; without one, a default-constructed value comes back (an
    // empty string or null).
    auto it = m.find(UIControlStateNormal);
    return it == m.end() ? T() : it->second;
}

void UIButton::setTitle(const std::string& title, NSUInteger state) {
    // The key is the mask exactly as passed, so a combined mask is a separate entry from its
    // single states.
    titles_[state] = title;
    refresh();
}
std::string UIButton::titleForState(NSUInteger state) const { return lookup(titles_, state); }

void UIButton::setTitleColor(const std::shared_ptr<UIColor>& color, NSUInteger state) {
    titleColors_[state] = color;
    refresh();
}
std::shared_ptr<UIColor> UIButton::titleColorForState(NSUInteger state) const { return lookup(titleColors_, state); }

void UIButton::setTitleShadowColor(const std::shared_ptr<UIColor>& color, NSUInteger state) {
    titleShadowColors_[state] = color;
    refresh();
}
std::shared_ptr<UIColor> UIButton::titleShadowColorForState(NSUInteger state) const {
    return lookup(titleShadowColors_, state);
}

void UIButton::setImage(const std::shared_ptr<UIImage>& image, NSUInteger state) {
    images_[state] = image;
    refresh();
}
std::shared_ptr<UIImage> UIButton::imageForState(NSUInteger state) const { return lookup(images_, state); }

void UIButton::setBackgroundImage(const std::shared_ptr<UIImage>& image, NSUInteger state) {
    backgrounds_[state] = image;
    refresh();
}
std::shared_ptr<UIImage> UIButton::backgroundImageForState(NSUInteger state) const { return lookup(backgrounds_, state); }

void UIButton::setContentEdgeInsets(UIEdgeInsets i) {
    contentInsets_ = i;
    setNeedsLayout();
}
void UIButton::setTitleEdgeInsets(UIEdgeInsets i) {
    titleInsets_ = i;
    setNeedsLayout();
}
void UIButton::setImageEdgeInsets(UIEdgeInsets i) {
    imageInsets_ = i;
    setNeedsLayout();
}

void UIButton::stateDidChange() { refresh(); }

void UIButton::refresh() {
    titleLabel_->setText(currentTitle());
    titleLabel_->setTextColor(titleColorForState(state()));
    titleLabel_->setShadowColor(titleShadowColorForState(state()));
    imageView_->setImage(currentImage());
    auto me = self<UIButton>();
    if (!me) return;  // still being made
    // Subviews are added only once they have content, and they are never removed here. The image
    // view goes in at index 0 so it sits behind the title.
    if (!titleLabel_->text().empty() && titleLabel_->superview() != me) addSubview(titleLabel_);
    if (imageView_->image() && imageView_->superview() != me) insertSubviewAtIndex(imageView_, 0);
    setNeedsLayout();
    setNeedsDisplay();
}

CGSize UIButton::sizeThatFits(CGSize) const {
    CGSize title = UIStringDrawing::sizeWithFont(currentTitle(), titleLabel_->font());
    CGSize image = currentImage() ? currentImage()->size() : CGSizeZero;
    // Only the content insets count, not the title or image insets: a 50×20 title, a 24×24 image
    // and insets of 5 all round give 84×34.
    return CGSizeMake(title.width + image.width + contentInsets_.left + contentInsets_.right,
                      std::max(title.height, image.height) + contentInsets_.top + contentInsets_.bottom);
}

void UIButton::layoutSubviews() {
    const CGRect content = UIEdgeInsetsInsetRect(bounds(), contentInsets_);
    CGSize title = titleLabel_->text().empty() ? CGSizeZero : UIStringDrawing::sizeWithFont(titleLabel_->text(), titleLabel_->font());
    CGSize image = imageView_->image() ? imageView_->image()->size() : CGSizeZero;
    // An image larger than the button is shrunk into it; the image view's content mode draws it there.
    image.width = std::min(image.width, content.size.width);
    image.height = std::min(image.height, content.size.height);
    // The title gets only the width the image leaves: in a 100-point content area, a 30-point
    // image leaves 70 points for a 90-point title.
    title.width = std::min(title.width, std::max<CGFloat>(0, content.size.width - image.width));
    const CGFloat total = title.width + image.width;
    // Centred by default. Left and right alignment move the start, and any other alignment stays
    // centred.
    CGFloat x = content.origin.x + (content.size.width - total) / 2;
    if (contentHorizontalAlignment() == UIControlContentHorizontalAlignmentLeft) x = content.origin.x;
    if (contentHorizontalAlignment() == UIControlContentHorizontalAlignmentRight) x = CGRectGetMaxX(content) - total;
    const CGFloat midY = CGRectGetMidY(content);
    // Title and image insets shrink each frame after it is placed and do not move the other
    // element.
    imageView_->setFrame(UIEdgeInsetsInsetRect(CGRectMake(x, midY - image.height / 2, image.width, image.height), imageInsets_));
    titleLabel_->setFrame(
        UIEdgeInsetsInsetRect(CGRectMake(x + image.width, midY - title.height / 2, title.width, title.height), titleInsets_));
}

void UIButton::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    // Without a current graphics context, or without a background image for the state, nothing is
    // drawn.
    if (auto bg = backgroundImageForState(state()); bg && ctx) vb::drawImageInRect(ctx, *bg, bounds());
}
