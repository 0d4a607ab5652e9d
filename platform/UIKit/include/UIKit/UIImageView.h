// Image views and the activity indicator: state plus drawing.
//
//   auto iv = UIImageView::initWithImage(photo);   iv->setContentMode(UIViewContentModeScaleAspectFit);
//   auto spinner = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
//   spinner->startAnimating();                      // 37 x 37, shown while animating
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

enum UIActivityIndicatorViewStyle : NSInteger {
    UIActivityIndicatorViewStyleWhiteLarge = 0,
    UIActivityIndicatorViewStyleWhite = 1,
    UIActivityIndicatorViewStyleGray = 2,
};

class UIActivityIndicatorView : public UIView {
public:
    // 37 x 37 for the large style, 20 x 20 otherwise.
    static std::shared_ptr<UIActivityIndicatorView> initWithActivityIndicatorStyle(UIActivityIndicatorViewStyle style);
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite);
    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    std::shared_ptr<UIColor> color() const { return color_; }
    void setColor(const std::shared_ptr<UIColor>& c) { color_ = c; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }
    // Hidden while stopped when set (the default).
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    CGSize sizeThatFits(CGSize size) const override;
    // Twelve spokes around the centre.
    void drawRect(CGRect rect) override;

private:
    UIActivityIndicatorViewStyle style_;
    std::shared_ptr<UIColor> color_;
    bool animating_ = false, hidesWhenStopped_ = true;
};
