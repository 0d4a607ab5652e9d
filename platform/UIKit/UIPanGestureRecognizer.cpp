/*
 * Makes pan recognizers through the shared target-and-action helper.
 */
#include "UIKit/UIPanGestureRecognizer.h"

std::shared_ptr<UIPanGestureRecognizer> UIPanGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return makeWithTarget<UIPanGestureRecognizer>(target, std::move(action));
}
