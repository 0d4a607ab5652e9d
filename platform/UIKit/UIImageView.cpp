/*
 * Shows one image, or its highlighted image while highlighted and one is set. drawRect draws it
 * through the shared image drawer into the placement imageRect computes from the content mode.
 * Each setter that changes what would be drawn marks the view for redisplay.
 */
#include "UIKit/UIImageView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"

std::shared_ptr<UIImageView> UIImageView::initWithImage(const std::shared_ptr<UIImage>& image) {
    // The frame takes the image's point size; a null image gives an empty frame.
    CGSize size = image ? image->size() : CGSizeZero;
    auto v = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    v->setImage(image);
    return v;
}

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
    // By default the view does not take touches and is not opaque.
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void UIImageView::setImage(const std::shared_ptr<UIImage>& image) {
    image_ = image;
    setNeedsDisplay();
}

void UIImageView::setHighlightedImage(const std::shared_ptr<UIImage>& image) {
    highlightedImage_ = image;
    // A new highlighted image forces a redraw only while it could be showing.
    if (highlighted_) setNeedsDisplay();
}

void UIImageView::setHighlighted(bool h) {
    // Setting the same value does not redraw.
    if (h == highlighted_) return;
    highlighted_ = h;
    setNeedsDisplay();
}

// Ignores the size offered and answers with the image's own size.
CGSize UIImageView::sizeThatFits(CGSize) const { return image_ ? image_->size() : CGSizeZero; }

CGRect UIImageView::imageRect() const {
    const CGRect b = bounds();
    auto image = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!image) return CGRectZero;
    const CGSize s = image->size();
    if (s.width <= 0 || s.height <= 0) return CGRectZero;
    switch (contentMode()) {
        case UIViewContentModeScaleAspectFit:
        case UIViewContentModeScaleAspectFill: {
            // For bounds 100 x 50 and an image 200 x 200: fx is 0.5 and fy is 0.25. Fit takes
            // 0.25, a 50 x 50 image at x 25. Fill takes 0.5, a 100 x 100 image at y -25.
            const CGFloat fx = b.size.width / s.width, fy = b.size.height / s.height;
            const CGFloat f = contentMode() == UIViewContentModeScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            const CGSize d = CGSizeMake(s.width * f, s.height * f);
            return CGRectMake(b.origin.x + (b.size.width - d.width) / 2, b.origin.y + (b.size.height - d.height) / 2, d.width, d.height);
        }
        case UIViewContentModeCenter:
            // The image is centred at its own size and may reach past the bounds.
            return CGRectMake(b.origin.x + (b.size.width - s.width) / 2, b.origin.y + (b.size.height - s.height) / 2, s.width, s.height);
        case UIViewContentModeTopLeft: return CGRectMake(b.origin.x, b.origin.y, s.width, s.height);
        // Every other mode stretches the image to the bounds.
        default: return b;  // scale to fill (and redraw)
    }
}

void UIImageView::drawRect(CGRect) {
    auto image = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!image) return;
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    CGContextSaveGState(ctx);
    // The clip keeps aspect-fill and centred overflow inside the bounds.
    CGContextClipToRect(ctx, bounds());
    vb::drawImageInRect(ctx, *image, imageRect());
    CGContextRestoreGState(ctx);
}
