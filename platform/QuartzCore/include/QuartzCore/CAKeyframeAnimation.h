// An animation of one key path through a list of values at given key times.
//
//   auto shake = CAKeyframeAnimation::animationWithKeyPath("position.x");
//   shake->values = {0, 10, -10, 0};  shake->keyTimes = {0, 0.3, 0.7, 1};
#pragma once

#include <Foundation/Value.h>
#include <QuartzCore/CAAnimation.h>

#include <memory>
#include <string>
#include <vector>

class CAKeyframeAnimation : public CAAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(const std::string& keyPath);
    const std::string& keyPath() const { return keyPath_; }
    std::vector<Value> values;
    std::vector<double> keyTimes;

private:
    std::string keyPath_;
};
