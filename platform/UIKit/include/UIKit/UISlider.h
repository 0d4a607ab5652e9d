// Sliders: a control with a value. A drag sends touch-down, a value change per move (once at the end
// when not continuous), then touch-up.
//
//   slider->setMinimumValue(-100);  slider->setMaximumValue(100);  slider->setValue(0, false);
//   slider->addTarget(this, [this](UIControl& s) { changed(static_cast<UISlider&>(s).value()); }, UIControlEventValueChanged);
//   vb::playSliderDrag(*slider, {100, 120, 150});   // x positions in the slider, the first is the touch-down
#pragma once

#include <UIKit/UIControl.h>

#include <map>
#include <memory>
#include <vector>

class UISlider : public UIControl {
public:
    static std::shared_ptr<UISlider> initWithFrame(CGRect frame) { return std::make_shared<UISlider>(frame); }
    explicit UISlider(CGRect frame = CGRectZero);

    float value() const { return value_; }
    // Clamped to [minimum, maximum]; not-a-number becomes the minimum. Sends no action.
    void setValue(float value, bool animated = false);
    float minimumValue() const { return min_; }
    // A minimum above the maximum raises the maximum with it (and the other way round).
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool c) { continuous_ = c; }

    void setThumbImage(const std::shared_ptr<UIImage>& image, NSUInteger state);
    std::shared_ptr<UIImage> thumbImageForState(NSUInteger state) const;
    std::shared_ptr<UIImage> currentThumbImage() const;
    void setMinimumTrackImage(const std::shared_ptr<UIImage>& image, NSUInteger state);
    std::shared_ptr<UIImage> minimumTrackImageForState(NSUInteger state) const;
    void setMaximumTrackImage(const std::shared_ptr<UIImage>& image, NSUInteger state);
    std::shared_ptr<UIImage> maximumTrackImageForState(NSUInteger state) const;
    std::shared_ptr<UIColor> minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(const std::shared_ptr<UIColor>& c);
    std::shared_ptr<UIColor> maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(const std::shared_ptr<UIColor>& c);

    // The track: the bounds' full width, as high as the minimum track image (2 without one), centred.
    virtual CGRect trackRectForBounds(CGRect bounds) const;
    // The thumb (its image's size, 28 x 28 without one) slides along the track: its left edge runs from
    // the track's left end at the minimum to the track's right end less its width at the maximum.
    virtual CGRect thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    static std::shared_ptr<UIImage> forState(const std::map<NSUInteger, std::shared_ptr<UIImage>>& m, NSUInteger state);
    float value_ = 0, min_ = 0, max_ = 1, valueAtTouchDown_ = 0;
    CGFloat lastX_ = 0;
    bool continuous_ = true;
    std::map<NSUInteger, std::shared_ptr<UIImage>> thumbs_, minTracks_, maxTracks_;
    std::shared_ptr<UIColor> minTint_, maxTint_;
};

namespace vb {
// A person's drag along a slider: touch-down at the first x (in the slider's coordinates, at its
// vertical middle), a move to each further x, touch-up at the last.
void playSliderDrag(UISlider& slider, const std::vector<CGFloat>& xs);
}  // namespace vb
