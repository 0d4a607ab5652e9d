// Image views: an image (or its highlighted twin) placed by the content mode.
//
//   auto iv = UIImageView::initWithImage(photo);   iv->setContentMode(UIViewContentModeScaleAspectFit);
//   iv->setHighlightedImage(pressed);  iv->setHighlighted(true);
//   CGRect shown = iv->imageRect();
#pragma once

#include <UIKit/UIImage.h>
#include <UIKit/UIView.h>

#include <memory>
#include <vector>

class UIImageView : public UIView {
public:
    static Class objcClass();  // "UIImageView"
    static std::shared_ptr<UIImageView> initWithImage(const std::shared_ptr<UIImage>& image);
    static std::shared_ptr<UIImageView> initWithFrame(CGRect frame) { return std::make_shared<UIImageView>(frame); }
    explicit UIImageView(CGRect frame = CGRectZero);

    std::shared_ptr<UIImage> image() const { return image_; }
    void setImage(const std::shared_ptr<UIImage>& image);
    // Highlighted, the view shows highlightedImage when it has one (a highlighted cell sets it).
    std::shared_ptr<UIImage> highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const std::shared_ptr<UIImage>& image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    const std::vector<std::shared_ptr<UIImage>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) { animationImages_ = std::move(images); }
    NSTimeInterval animationDuration() const { return animationDuration_; }
    void setAnimationDuration(NSTimeInterval d) { animationDuration_ = d; }
    void startAnimating() { animating_ = true; }
    void stopAnimating() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // The image's size (zero without one).
    CGSize sizeThatFits(CGSize size) const override;
    // Where the image lands in the bounds for the content mode.
    CGRect imageRect() const;
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UIImage> image_, highlightedImage_;
    std::vector<std::shared_ptr<UIImage>> animationImages_;
    NSTimeInterval animationDuration_ = 0;
    bool highlighted_ = false, animating_ = false;
};
