// Sliders and the drag a person makes along one.
#include "UIKit/UISlider.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"

namespace {
inline constexpr CGFloat kThumbSide = 28;
}

UISlider::UISlider(CGRect frame) : UIControl(frame) { setOpaque(false); }

void UISlider::setValue(float value, bool) {
    // NaN resets to the minimum and anything else is clamped to min...max; no action is sent.
    value_ = std::isnan(value) ? min_ : std::clamp(value, min_, max_);
    setNeedsDisplay();
}

void UISlider::setMinimumValue(float v) {
    if (std::isnan(v)) return;
    min_ = v;
    // A minimum above the maximum pulls the maximum up with it, and the value is clamped again;
    // NaN is ignored.
    max_ = std::max(max_, min_);
    setValue(value_);
}

void UISlider::setMaximumValue(float v) {
    if (std::isnan(v)) return;
    max_ = v;
    min_ = std::min(min_, max_);
    setValue(value_);
}

// Returns the exact state's image, else the Normal one when the exact entry is missing or null,
// else null.
std::shared_ptr<UIImage> UISlider::forState(const std::map<NSUInteger, std::shared_ptr<UIImage>>& m, NSUInteger state) {
    if (auto it = m.find(state); it != m.end() && it->second) return it->second;
    auto it = m.find(UIControlStateNormal);
    return it == m.end() ? nullptr : it->second;
}

void UISlider::setThumbImage(const std::shared_ptr<UIImage>& image, NSUInteger state) {
    thumbs_[state] = image;
    setNeedsDisplay();
}
std::shared_ptr<UIImage> UISlider::thumbImageForState(NSUInteger state) const { return forState(thumbs_, state); }
std::shared_ptr<UIImage> UISlider::currentThumbImage() const { return thumbImageForState(state()); }

void UISlider::setMinimumTrackImage(const std::shared_ptr<UIImage>& image, NSUInteger state) {
    minTracks_[state] = image;
    setNeedsDisplay();
}
std::shared_ptr<UIImage> UISlider::minimumTrackImageForState(NSUInteger state) const { return forState(minTracks_, state); }

void UISlider::setMaximumTrackImage(const std::shared_ptr<UIImage>& image, NSUInteger state) {
    maxTracks_[state] = image;
    setNeedsDisplay();
}
std::shared_ptr<UIImage> UISlider::maximumTrackImageForState(NSUInteger state) const { return forState(maxTracks_, state); }

void UISlider::setMinimumTrackTintColor(const std::shared_ptr<UIColor>& c) {
    minTint_ = c;
    setNeedsDisplay();
}

void UISlider::setMaximumTrackTintColor(const std::shared_ptr<UIColor>& c) {
    maxTint_ = c;
    setNeedsDisplay();
}

CGRect UISlider::trackRectForBounds(CGRect bounds) const {
    auto image = minimumTrackImageForState(state());
    // The track is as tall as the minimum-track image, or 2 points without one, centered
    // vertically on whole points.
    const CGFloat h = image ? image->size().height : 2;
    return CGRectMake(bounds.origin.x, std::round(CGRectGetMidY(bounds) - h / 2), bounds.size.width, h);
}

CGRect UISlider::thumbRectForBounds(CGRect bounds, CGRect trackRect, float value) const {
    auto image = currentThumbImage();
    const CGSize size = image ? image->size() : CGSizeMake(kThumbSide, kThumbSide);
    const float range = max_ - min_;
    // An empty range gives fraction 0, which puts the thumb at the track's left. With the track at
    // x 0 and 200 wide, a 28-point thumb and value 0.5 in 0...1: x = 172 * 0.5 = 86.
    const CGFloat fraction = range > 0 ? std::clamp((value - min_) / range, 0.0f, 1.0f) : 0;
    const CGFloat x = trackRect.origin.x + (trackRect.size.width - size.width) * fraction;
    return CGRectMake(x, std::round(CGRectGetMidY(bounds) - size.height / 2), size.width, size.height);
}

void UISlider::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesBegan(touches, event);
    if (!isEnabled() || touches.empty()) return;
    // Moves are applied relative to the last seen x, not to the touch-down point.
    valueAtTouchDown_ = value_;
    lastX_ = touches.front()->locationInView(self<UIView>()).x;
}

void UISlider::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    UIControl::touchesMoved(touches, event);
    if (!isEnabled() || !isTracking() || touches.empty()) return;
    // The thumb follows the finger: a move of the travel's length spans the whole range.
    const CGFloat x = touches.front()->locationInView(self<UIView>()).x;
    const CGRect track = trackRectForBounds(bounds());
    // Travel is the track width less the thumb width: with 200 and 28, a 43-point move changes a
    // 0...1 range by 0.25. A travel of 0 or less leaves the value alone.
    const CGFloat travel = track.size.width - thumbRectForBounds(bounds(), track, value_).size.width;
    if (travel > 0) setValue(value_ + static_cast<float>((x - lastX_) / travel) * (max_ - min_));
    lastX_ = x;
    // Continuous sliders send ValueChanged on every move, even one that leaves the value
    // unchanged.
    if (continuous_) sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISlider::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    // A non-continuous slider sends one ValueChanged at lift, and only when the value differs from
    // the touch-down value.
    if (isEnabled() && isTracking() && !continuous_ && value_ != valueAtTouchDown_) sendActionsForControlEvents(UIControlEventValueChanged);
    UIControl::touchesEnded(touches, event);
}

// The proposed width is kept; only the height is fixed at 31.
CGSize UISlider::sizeThatFits(CGSize size) const { return CGSizeMake(size.width, 31); }

void UISlider::drawRect(CGRect) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx) return;
    const CGRect b = bounds();
    const CGRect track = trackRectForBounds(b);
    const CGRect thumb = thumbRectForBounds(b, track, value_);
    // The track splits at the thumb's center. The left part uses the minimum-track image or tint,
    // falling back to tintColor, and the right part the maximum-track image or a light gray.
    const CGFloat split = CGRectGetMidX(thumb);
    const CGRect left = CGRectMake(track.origin.x, track.origin.y, split - track.origin.x, track.size.height);
    const CGRect right = CGRectMake(split, track.origin.y, CGRectGetMaxX(track) - split, track.size.height);
    if (auto image = minimumTrackImageForState(state()))
        vb::drawImageInRect(ctx, *image, left);
    else {
        (minTint_ ? minTint_ : tintColor())->setFill();
        CGContextFillRect(ctx, left);
    }
    if (auto image = maximumTrackImageForState(state()))
        vb::drawImageInRect(ctx, *image, right);
    else {
        (maxTint_ ? maxTint_ : UIColor::colorWithWhite(0.72, 1))->setFill();
        CGContextFillRect(ctx, right);
    }
    if (auto image = currentThumbImage()) {
        vb::drawImageInRect(ctx, *image, thumb);
        return;
    }
    // Without a thumb image a white circle with a gray 1-point outline is drawn, inset half a
    // point within the thumb rect.
    UIColor::whiteColor()->setFill();
    CGContextFillEllipseInRect(ctx, CGRectInset(thumb, 0.5, 0.5));
    UIColor::colorWithWhite(0.7, 1)->setStroke();
    CGContextSetLineWidth(ctx, 1);
    CGContextStrokeEllipseInRect(ctx, CGRectInset(thumb, 0.5, 0.5));
}

// Replays a drag along the slider's vertical middle. The first x begins the touch, each later x is
// a move, and the touch ends where the last one left it, so a single x gives a tap without a move.
void vb::playSliderDrag(UISlider& slider, const std::vector<CGFloat>& xs) {
    if (xs.empty()) return;
    auto view = slider.self<UIView>();
    const CGFloat y = CGRectGetMidY(slider.bounds());
    auto touch = UITouch::touchInView(view, CGPointMake(xs.front(), y));
    const UITouchSet touches{touch};
    UIEvent event(touches);
    slider.touchesBegan(touches, &event);
    for (size_t i = 1; i < xs.size(); ++i) {
        touch->setPhase(UITouchPhaseMoved);
        // The touch holds window coordinates, so the local point is converted with a null view.
        touch->setWindowLocation(slider.convertPointToView(CGPointMake(xs[i], y), nullptr));
        slider.touchesMoved(touches, &event);
    }
    touch->setPhase(UITouchPhaseEnded);
    slider.touchesEnded(touches, &event);
}
