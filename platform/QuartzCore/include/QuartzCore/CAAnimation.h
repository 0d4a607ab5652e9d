// An animation record. Nothing is interpolated: the caller sets final values on the model at once, and
// the layer removes the record on the clock when its duration has passed.
//
//   auto fade = CABasicAnimation::animationWithKeyPath("opacity");
//   fade->setDuration(0.3);  fade->didStop = [](CAAnimation&, bool finished) { ... };
//   layer->addAnimation(fade, "fade");
#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <string>

inline constexpr const char* kCAMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kCAMediaTimingFunctionLinear = "linear";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeRemoved = "removed";

// An animation record. Nothing is interpolated: the caller sets final values on the model at once.
class CAAnimation : public NSObject {
public:
    NSTimeInterval duration() const { return duration_; }
    void setDuration(NSTimeInterval d) { duration_ = d; }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    const std::string& timingFunction() const { return timingFunction_; }
    void setTimingFunction(const std::string& name) { timingFunction_ = name; }
    const std::string& fillMode() const { return fillMode_; }
    void setFillMode(const std::string& mode) { fillMode_ = mode; }
    // Runs of the duration; 0 counts as one, infinity (HUGE_VALF) repeats until the animation is removed.
    float repeatCount() const { return repeatCount_; }
    void setRepeatCount(float count) { repeatCount_ = count; }
    // animationDidStop:finished: — called on the clock when the duration has passed (finished true) or
    // when the animation is removed early (finished false).
    std::function<void(CAAnimation&, bool finished)> didStop;

private:
    NSTimeInterval duration_ = 0.25;
    float repeatCount_ = 0;
    bool removedOnCompletion_ = true;
    std::string timingFunction_, fillMode_ = kCAFillModeRemoved;
};
