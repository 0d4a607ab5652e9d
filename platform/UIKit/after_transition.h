// When the work that ends a controller change runs: after the transition of an animated change, at once
// otherwise. Shared by presentation and the navigation stack.
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <utility>

namespace vb {
inline void afterTransition(bool animated, std::function<void()> block) {
    if (animated)
        NSRunLoop::mainRunLoop()->performAfterDelay(nullptr, std::move(block), UINavigationControllerTransitionDuration);
    else
        block();
}
}  // namespace vb
