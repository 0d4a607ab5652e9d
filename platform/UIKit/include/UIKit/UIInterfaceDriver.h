// The simulated device's screen as a person sees it: turning the device, and a picture of the screen.
//
//   vb::rotateInterface(UIInterfaceOrientationLandscapeLeft);   // bounds 480 x 320, controllers told
//   vb::writeScreenPNG(outputDir + "/screen.png", 2);          // every visible window, status bar on top
#pragma once

#include <CoreGraphics/CGContext.h>
#include <UIKit/UIApplication.h>
#include <UIKit/UIWindow.h>

#include <string>

namespace vb {

// Seconds the rotation callbacks are told the turn takes.
inline constexpr NSTimeInterval kInterfaceRotationDuration = 0.4;

// Turns the device to orientation. The device orientation always follows (with its notification). When
// the top controller of the key window allows the orientation, the interface turns too: every visible
// controller (children and presented ones as well, parents first) gets willRotate, then the screen
// bounds swap to the orientation's (long side across in landscape), the status bar takes the
// orientation, full-screen windows take the new bounds, willAnimateRotation is called, the windows are
// laid out, and didRotateFromInterfaceOrientation closes. False when the interface stayed as it was.
bool rotateInterface(UIInterfaceOrientation orientation);

// The screen at scale: black, every visible window in level order, and a plain status-bar strip (light
// for the default style, black for light content) above the normal windows unless the status bar is
// hidden. Null for a scale <= 0 or an empty screen.
CGContextRef renderScreen(CGFloat scale = 1);
// renderScreen, then PNG: so a command-line run keeps a picture of what a person saw. False (logged) on
// failure, with no file left behind.
bool writeScreenPNG(const std::string& path, CGFloat scale = 1);

}  // namespace vb
