// The round and bar progress indicators: small self-drawn views showing a fraction from 0 to 1.
//
//   auto pie = OVRoundProgressView::init();          // 37 x 37; setAnnular(true) makes it a ring
//   pie->setProgress(0.25f);                         // marks the view for redrawing
//   auto bar = OVBarProgressView::init();            // 120 x 20 capsule filling from the left
#pragma once

#include <UIKit/UIColor.h>
#include <UIKit/UIView.h>

#include <memory>

// A view that shows a progress value; the overlay forwards its own progress to any indicator that is one.
class OVProgressIndicator {
public:
    virtual ~OVProgressIndicator() = default;
    virtual float progress() const = 0;
    virtual void setProgress(float progress) = 0;
};

// A pie, or with `annular` a ring, growing clockwise from the top.
class OVRoundProgressView : public UIView, public OVProgressIndicator {
public:
    // init makes a 37 x 37 view. Both set the defaults: progress 0, white tint, background white at 0.1,
    // no ring, clear background, not opaque.
    static std::shared_ptr<OVRoundProgressView> init();
    static std::shared_ptr<OVRoundProgressView> initWithFrame(CGRect frame);
    explicit OVRoundProgressView(CGRect frame);

    // Every setter marks the view for redrawing, and nothing else.
    float progress() const override { return progress_; }
    void setProgress(float progress) override;
    std::shared_ptr<UIColor> progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> backgroundTintColor() const { return backgroundTintColor_; }
    void setBackgroundTintColor(const std::shared_ptr<UIColor>& color);
    bool isAnnular() const { return annular_; }
    void setAnnular(bool annular);

    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> progressTintColor_, backgroundTintColor_;
    bool annular_ = false;
};

// A horizontal capsule outline that fills from the left.
class OVBarProgressView : public UIView, public OVProgressIndicator {
public:
    // init makes a 120 x 20 view. Defaults: progress 0, white line and fill, clear remainder, clear
    // background, not opaque.
    static std::shared_ptr<OVBarProgressView> init();
    static std::shared_ptr<OVBarProgressView> initWithFrame(CGRect frame);
    explicit OVBarProgressView(CGRect frame);

    // Every setter marks the view for redrawing, and nothing else.
    float progress() const override { return progress_; }
    void setProgress(float progress) override;
    std::shared_ptr<UIColor> lineColor() const { return lineColor_; }
    void setLineColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> progressRemainingColor() const { return progressRemainingColor_; }
    void setProgressRemainingColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> progressColor() const { return progressColor_; }
    void setProgressColor(const std::shared_ptr<UIColor>& color);

    void drawRect(CGRect rect) override;

private:
    float progress_ = 0;
    std::shared_ptr<UIColor> lineColor_, progressRemainingColor_, progressColor_;
};
