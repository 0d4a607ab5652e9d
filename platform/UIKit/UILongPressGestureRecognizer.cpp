/*
 * Builds a long-press recognizer through makeWithTarget with the given target and action.
 */
#include "UIKit/UILongPressGestureRecognizer.h"

std::shared_ptr<UILongPressGestureRecognizer> UILongPressGestureRecognizer::initWithTarget(const NSObject* target, Action action) {
    return makeWithTarget<UILongPressGestureRecognizer>(target, std::move(action));
}
