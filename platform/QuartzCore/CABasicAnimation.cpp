/*
 * Factory that makes a basic animation bound to the given key path.
 */
#include "QuartzCore/CABasicAnimation.h"

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CABasicAnimation>();
    a->keyPath_ = keyPath;
    return a;
}
