// Device rotation and pictures of the whole screen.
#include "UIKit/UIInterfaceDriver.h"

#include <algorithm>
#include <ctime>

#include "Foundation/Clock.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"

namespace {

// True only for the two landscape orientations; every other orientation gets the portrait,
// short-by-long, bounds in rotateInterface.
bool isLandscape(UIInterfaceOrientation o) { return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight; }

// The controller whose preferences decide: the key window's root, through what it presents.
std::shared_ptr<UIViewController> decidingController() {
    // Starts from the key window. With no key window or no root controller there is no deciding
    // controller, and rotation is not vetoed.
    auto window = UIApplication::sharedApplication()->keyWindow();
    auto c = window ? window->rootViewController() : nullptr;
    while (c && c->presentedViewController()) c = c->presentedViewController();
    return c;
}

// Visible controllers, parents before their children and presented controllers.
void collectVisible(const std::shared_ptr<UIViewController>& c, std::vector<std::shared_ptr<UIViewController>>& out) {
    // A controller whose view was never loaded is skipped, together with its children and whatever
    // it presents.
    if (!c || !c->isViewLoaded()) return;
    out.push_back(c);
    // Children are followed only when their view is loaded and sits in a window.
    for (const auto& child : c->childViewControllers())
        if (child->isViewLoaded() && child->view()->window()) collectVisible(child, out);
    // The presented controller is added after the children, so it gets each rotation callback
    // after them.
    if (auto presented = c->presentedViewController()) collectVisible(presented, out);
}

// Maps the window's bounds space onto the screen, with its transform applied about its center. For
// bounds (0,0,320,480), center (160,240) and the identity transform, the two translations cancel
// out.
void drawWindow(const std::shared_ptr<UIWindow>& w, const CGContextRef& ctx) {
    const CGRect b = w->bounds();
    CGContextSaveGState(ctx);
    CGContextTranslateCTM(ctx, w->center().x, w->center().y);
    CGContextConcatCTM(ctx, w->transform());
    CGContextTranslateCTM(ctx, -b.size.width / 2 - b.origin.x, -b.size.height / 2 - b.origin.y);
    vb::drawViewHierarchy(w, ctx);
    CGContextRestoreGState(ctx);
}

// The status bar's glyphs: signal dots at the left, the clock's time in the middle, the battery at the right.
std::shared_ptr<UIView> statusBarContent(CGRect bar, bool light) {
    // Light content gets white glyphs; every other style gets black ones.
    const auto ink = light ? UIColor::whiteColor() : UIColor::blackColor();
    auto content = UIView::initWithFrame(bar);
    for (int i = 0; i < 5; ++i) {
        // Five dots 5.5 points wide and 7 apart, with left edges at 8, 15, 22, 29 and 36. A radius
        // of half the side makes them circles.
        auto dot = UIView::initWithFrame(CGRectMake(8 + 7 * i, 7.5, 5.5, 5.5));
        dot->setBackgroundColor(ink);
        dot->layer()->setCornerRadius(2.75);
        content->addSubview(dot);
    }
    // The clock's value is cast to time_t and read as seconds by localtime_r, then shown as
    // 24-hour hours and minutes.
    const time_t now = static_cast<time_t>(vb::Clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    // The label spans the whole bar, so the centred time sits in its middle whatever the bar's
    // width.
    auto time = UILabel::initWithFrame(CGRectMake(0, 0, bar.size.width, bar.size.height));
    time->setText(text);
    time->setFont(UIFont::boldSystemFontOfSize(12));
    time->setTextColor(ink);
    time->setTextAlignment(NSTextAlignmentCenter);
    content->addSubview(time);
    // For a 320-wide bar the battery outline spans 288 to 311 and the charge fills 16 of its 23
    // points. The nub at 311 touches the outline's right edge.
    auto battery = UIView::initWithFrame(CGRectMake(bar.size.width - 32, 5, 23, 10));
    battery->layer()->setBorderWidth(1);
    battery->layer()->setBorderColor(ink->CGColor());
    battery->layer()->setCornerRadius(2);
    auto charge = UIView::initWithFrame(CGRectMake(2, 2, 16, 6));
    charge->setBackgroundColor(ink);
    battery->addSubview(charge);
    content->addSubview(battery);
    auto nub = UIView::initWithFrame(CGRectMake(bar.size.width - 9, 8, 2, 4));
    nub->setBackgroundColor(ink);
    content->addSubview(nub);
    return content;
}

}  // namespace

namespace vb {

// Returns false for an out-of-range orientation or one the deciding controller refuses. Returns
// true when already in that orientation, or after rotating.
bool rotateInterface(UIInterfaceOrientation orientation) {
    if (orientation < UIInterfaceOrientationPortrait || orientation > UIInterfaceOrientationLandscapeLeft) return false;
    auto app = UIApplication::sharedApplication();
    // The interface orientations share the device's numbers (landscape left of the interface is the
    // device turned right).
    UIDevice::currentDevice()->setOrientation(static_cast<UIDeviceOrientation>(orientation));
    const UIInterfaceOrientation old = app->statusBarOrientation();
    // By this point the device orientation has already been set, even when the rotation then needs
    // no work or is refused below.
    if (old == orientation) return true;
    // The deciding controller must allow autorotation and have bit 1 << orientation in its
    // supported mask. With no such controller, every in-range orientation is allowed.
    if (auto decider = decidingController())
        if (!decider->shouldAutorotate() || !(decider->supportedInterfaceOrientations() & (NSUInteger{1} << orientation))) return false;

    // Controllers are gathered once, before any geometry changes, so all three rotation callbacks
    // reach the same set in the same parent-first order.
    std::vector<std::shared_ptr<UIViewController>> shown;
    const auto windows = app->windows();
    for (const auto& w : windows) collectVisible(w->rootViewController(), shown);
    // Will-rotate goes out while the screen, windows and status bar still have the old geometry.
    for (const auto& c : shown) c->willRotateToInterfaceOrientation(orientation, kInterfaceRotationDuration);

    auto screen = UIScreen::mainScreen();
    const CGRect oldBounds = screen->bounds();
    // The sides are swapped: a 320x480 screen becomes 480x320 for either landscape orientation,
    // and 320x480 otherwise.
    const CGFloat shortSide = std::min(oldBounds.size.width, oldBounds.size.height);
    const CGFloat longSide = std::max(oldBounds.size.width, oldBounds.size.height);
    const CGRect newBounds = isLandscape(orientation) ? CGRectMake(0, 0, longSide, shortSide) : CGRectMake(0, 0, shortSide, longSide);
    screen->setBounds(newBounds);
    app->setStatusBarOrientation(orientation);
    for (const auto& w : windows) {
        // Only windows that exactly covered the old screen are resized; smaller or offset windows
        // keep their frames.
        if (!CGRectEqualToRect(w->frame(), oldBounds)) continue;
        w->setFrame(newBounds);
        if (auto root = w->rootViewController(); root && root->isViewLoaded()) root->view()->setFrame(w->bounds());
    }
    // Presented controllers cover their windows.
    for (const auto& c : shown)
        if (auto p = c->presentedViewController(); p && p->isViewLoaded())
            if (auto w = p->view()->superview(); w && p->view()->window() == w) p->view()->setFrame(w->bounds());
    // Will-animate comes after all frames are set and before layout, so controllers see the new
    // bounds.
    for (const auto& c : shown) c->willAnimateRotationToInterfaceOrientation(orientation, kInterfaceRotationDuration);
    // Each window is forced through layout now rather than on a later pass.
    for (const auto& w : windows) {
        w->setNeedsLayout();
        w->layoutIfNeeded();
    }
    // Did-rotate receives the orientation that was rotated away from.
    for (const auto& c : shown) c->didRotateFromInterfaceOrientation(old);
    return true;
}

CGContextRef renderScreen(CGFloat scale) {
    // The negated test also rejects a NaN scale; an empty screen likewise yields no context.
    if (!(scale > 0)) return nullptr;
    const CGRect screen = UIScreen::mainScreen()->bounds();
    if (CGRectIsEmpty(screen)) return nullptr;
    // The context is opaque, the screen's size in points, multiplied by scale.
    UIGraphicsBeginImageContextWithOptions(screen.size, true, scale);
    auto ctx = UIGraphicsGetCurrentContext();
    UIGraphicsEndImageContext();
    if (!ctx) return nullptr;
    // Black shows wherever the windows leave the screen uncovered.
    CGContextSetGrayFillColor(ctx, 0, 1);
    CGContextFillRect(ctx, screen);
    auto app = UIApplication::sharedApplication();
    // A hidden status bar counts as already drawn, so it is never painted.
    bool statusDrawn = app->isStatusBarHidden();
    auto drawStatusBar = [&] {
        statusDrawn = true;
        // Light content gets a black strip, otherwise a near-white 0.97 grey. The glyphs are drawn
        // with the bar's origin as their zero.
        const CGRect bar = app->statusBarFrame();
        const bool light = app->statusBarStyle() == UIStatusBarStyleLightContent;
        CGContextSetGrayFillColor(ctx, light ? 0 : 0.97, 1);
        CGContextFillRect(ctx, bar);
        CGContextSaveGState(ctx);
        CGContextTranslateCTM(ctx, bar.origin.x, bar.origin.y);
        vb::drawViewHierarchy(statusBarContent(bar, light), ctx);
        CGContextRestoreGState(ctx);
    };
    for (const auto& w : app->windows()) {
        if (w->isHidden()) continue;
        // Windows are painted in the application's order. The status bar goes in just before the
        // first visible window at or above the status bar level, so such windows cover it.
        if (!statusDrawn && w->windowLevel() >= UIWindowLevelStatusBar) drawStatusBar();
        drawWindow(w, ctx);
    }
    // With no visible window at that level, the status bar ends up on top of all of them.
    if (!statusDrawn) drawStatusBar();
    return ctx;
}

bool writeScreenPNG(const std::string& path, CGFloat scale) {
    auto ctx = renderScreen(scale);
    // When renderScreen returns no context, nothing is written; that happens for a non-positive
    // scale, an empty screen or a failed context.
    if (!ctx) {
        NSLog("writeScreenPNG: nothing to render for %@", path);
        return false;
    }
    return CGContextWritePNGSnapshot(ctx, path);  // written beside the target and renamed
}

}  // namespace vb
