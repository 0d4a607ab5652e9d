// An animation of one key path between two values.
//
//   auto fade = CABasicAnimation::animationWithKeyPath("opacity");
//   fade->fromValue = 1.0;  fade->toValue = 0.0;
#pragma once

#include <Foundation/Value.h>
#include <QuartzCore/CAAnimation.h>

#include <memory>
#include <string>

class CABasicAnimation : public CAAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& keyPath);
    const std::string& keyPath() const { return keyPath_; }
    Value fromValue, toValue, byValue;

private:
    std::string keyPath_;
};
