#include "QuartzCore/CAKeyframeAnimation.h"

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->keyPath_ = keyPath;
    return a;
}
