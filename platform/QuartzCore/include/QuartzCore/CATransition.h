// A transition of a layer's whole contents (fade or push).
//
//   auto push = CATransition::animation();
//   push->type = kCATransitionPush;  push->subtype = "fromRight";  layer->addAnimation(push, "push");
#pragma once

#include <QuartzCore/CAAnimation.h>

#include <memory>
#include <string>

inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionPush = "push";

class CATransition : public CAAnimation {
public:
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::string type = kCATransitionFade;
    std::string subtype;
};
