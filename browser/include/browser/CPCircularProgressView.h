// A round progress indicator: a track disc, a sector from the top growing clockwise with the progress, and
// the middle punched out so a ring of thicknessRatio x radius remains. Its layer draws it, so that a
// progress animation redraws frame by frame.
//
//   auto ring = CPCircularProgressView::initWithFrame(CGRectMake(140, 30, 40, 40));
//   ring->setThicknessRatio(0.1);
//   ring->setProgress(0.7, true);   // an ease-in-out animation of 0.7 s under "progress"
//   ring->setIndeterminate(1);      // spins until any progress is set
#pragma once

#include <QuartzCore/CALayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIView.h>

#include <memory>

class CPCircularProgressLayer : public CALayer {
public:
    static std::shared_ptr<CPCircularProgressLayer> layer() { return std::make_shared<CPCircularProgressLayer>(); }

    // Kept as layer values, so animations and copies carry them.
    std::shared_ptr<UIColor> trackTintColor() const;
    void setTrackTintColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> progressTintColor() const;
    void setProgressTintColor(const std::shared_ptr<UIColor>& color);
    NSInteger roundedCorners() const { return valueForKey("roundedCorners").integerValue(); }
    void setRoundedCorners(NSInteger rounded) { setValue(rounded, "roundedCorners"); }
    CGFloat thicknessRatio() const { return valueForKey("thicknessRatio").doubleValue(); }
    void setThicknessRatio(CGFloat ratio) { setValue(ratio, "thicknessRatio"); }
    CGFloat progress() const { return valueForKey("progress").doubleValue(); }
    void setProgress(CGFloat progress) { setValue(progress, "progress"); }

    // Every change of "progress" redraws.
    bool needsDisplayForKey(const std::string& key) const override;
    void drawInContext(const CGContextRef& context) override;
    // Paints the layer's bitmap (drawn first when marked) into a view's context.
    void paintInContext(const CGContextRef& context);
};

class CPCircularProgressView : public UIView {
public:
    static std::shared_ptr<CPCircularProgressView> initWithFrame(CGRect frame);
    // 40 x 40 at the origin.
    static std::shared_ptr<CPCircularProgressView> init() { return initWithFrame(CGRectMake(0, 0, 40, 40)); }
    explicit CPCircularProgressView(CGRect frame = CGRectMake(0, 0, 40, 40));

    std::shared_ptr<CPCircularProgressLayer> circularProgressLayer() const;
    // Draws sharp on the screen's pixels.
    void didMoveToWindow() override;

    CGFloat progress() const { return circularProgressLayer()->progress(); }
    void setProgress(CGFloat progress) { setProgress(progress, false); }
    // Clamps to 0...1 and ends a spin; animated, the change lasts |old - new| seconds.
    void setProgress(CGFloat progress, bool animated);
    std::shared_ptr<UIColor> trackTintColor() const { return circularProgressLayer()->trackTintColor(); }
    void setTrackTintColor(const std::shared_ptr<UIColor>& color);
    std::shared_ptr<UIColor> progressTintColor() const { return circularProgressLayer()->progressTintColor(); }
    void setProgressTintColor(const std::shared_ptr<UIColor>& color);
    NSInteger roundedCorners() const { return circularProgressLayer()->roundedCorners(); }
    void setRoundedCorners(NSInteger rounded);
    CGFloat thicknessRatio() const { return circularProgressLayer()->thicknessRatio(); }
    // Clamps to 0...1.
    void setThicknessRatio(CGFloat ratio);
    // 1 while the spin animation is installed.
    NSInteger indeterminate() const;
    // Non-zero starts a spin (negative: anticlockwise) unless one runs; anything else stops it.
    void setIndeterminate(NSInteger indeterminate);
    double indeterminateDuration() const { return indeterminateDuration_; }
    void setIndeterminateDuration(double seconds) { indeterminateDuration_ = seconds; }

    void drawRect(CGRect rect) override;

private:
    void redraw();
    double indeterminateDuration_ = 2.0;
};
