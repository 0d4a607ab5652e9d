/*
 * Builds a swipe recognizer bound to a target and an action.
 */
#include "UIKit/UISwipeGestureRecognizer.h"

std::shared_ptr<UISwipeGestureRecognizer> UISwipeGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return makeWithTarget<UISwipeGestureRecognizer>(target, std::move(action));
}
