// The activity indicator: a spinner shown while it animates.
//
//   auto spinner = UIActivityIndicatorView::initWithActivityIndicatorStyle(UIActivityIndicatorViewStyleWhiteLarge);
//   spinner->startAnimating();                      // 37 x 37, shown while animating
//   spinner->stopAnimating();                       // hidden again when hidesWhenStopped
#pragma once

#include <UIKit/UIView.h>

#include <memory>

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
