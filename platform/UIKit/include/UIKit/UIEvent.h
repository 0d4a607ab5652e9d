// An event: the touches of one delivery, as the window hands them to responders and recognizers.
//
//   UIEvent event({UITouch::touchInView(button, CGPointMake(5, 5))});
//   button->touchesBegan(event.allTouches(), &event);
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UITouch.h>

class UIEvent : public NSObject {
public:
    explicit UIEvent(UITouchSet touches) : touches_(std::move(touches)) {}
    const UITouchSet& allTouches() const { return touches_; }

private:
    UITouchSet touches_;
};
