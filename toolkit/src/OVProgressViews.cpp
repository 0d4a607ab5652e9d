/*
 * Two UIView subclasses that draw progress: a round indicator, plain or annular, and a horizontal
 * bar. Each view keeps its progress and colours as members. Every setter stores its value and
 * calls setNeedsDisplay, and drawRect hands the stored values, with the current graphics context,
 * to OVDrawRoundProgress or OVDrawBarProgress. Both views clear their background and are not
 * opaque, so only the drawn shape covers what lies behind.
 */
#include "toolkit/OVProgressViews.h"

#include "toolkit/OVProgressDrawing.h"

#include <UIKit/UIGraphics.h>

namespace {

// A null colour becomes a default-constructed CGColorRef instead of dereferencing the pointer.
CGColorRef cgColor(const std::shared_ptr<UIColor>& color) { return color ? color->CGColor() : CGColorRef(); }

}  // namespace

// ---- OVRoundProgressView ------------------------------------------------------------------------------------

std::shared_ptr<OVRoundProgressView> OVRoundProgressView::init() { return initWithFrame(CGRectMake(0, 0, 37, 37)); }

std::shared_ptr<OVRoundProgressView> OVRoundProgressView::initWithFrame(CGRect frame) {
    return std::make_shared<OVRoundProgressView>(frame);
}

// Defaults: opaque white for progress, white at 0.1 alpha for the track.
OVRoundProgressView::OVRoundProgressView(CGRect frame)
    : UIView(frame),
      progressTintColor_(UIColor::colorWithWhite(1.0, 1.0)),
      backgroundTintColor_(UIColor::colorWithWhite(1.0, 0.1)) {
    UIView::setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void OVRoundProgressView::setProgress(float progress) {
    // Stored as given; no clamping to 0...1 happens here.
    progress_ = progress;
    setNeedsDisplay();
}

void OVRoundProgressView::setProgressTintColor(const std::shared_ptr<UIColor>& color) {
    progressTintColor_ = color;
    setNeedsDisplay();
}

void OVRoundProgressView::setBackgroundTintColor(const std::shared_ptr<UIColor>& color) {
    backgroundTintColor_ = color;
    setNeedsDisplay();
}

void OVRoundProgressView::setAnnular(bool annular) {
    annular_ = annular;
    setNeedsDisplay();
}

// Draws across the whole bounds, whatever rect is passed in.
void OVRoundProgressView::drawRect(CGRect) {
    OVDrawRoundProgress(UIGraphicsGetCurrentContext(), bounds(), progress_, annular_, cgColor(progressTintColor_),
                        cgColor(backgroundTintColor_));
}

// ---- OVBarProgressView --------------------------------------------------------------------------------------

std::shared_ptr<OVBarProgressView> OVBarProgressView::init() { return initWithFrame(CGRectMake(0, 0, 120, 20)); }

std::shared_ptr<OVBarProgressView> OVBarProgressView::initWithFrame(CGRect frame) {
    return std::make_shared<OVBarProgressView>(frame);
}

// Defaults: white outline, clear remaining part, white filled part.
OVBarProgressView::OVBarProgressView(CGRect frame)
    : UIView(frame),
      lineColor_(UIColor::whiteColor()),
      progressRemainingColor_(UIColor::clearColor()),
      progressColor_(UIColor::whiteColor()) {
    UIView::setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void OVBarProgressView::setProgress(float progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void OVBarProgressView::setLineColor(const std::shared_ptr<UIColor>& color) {
    lineColor_ = color;
    setNeedsDisplay();
}

void OVBarProgressView::setProgressRemainingColor(const std::shared_ptr<UIColor>& color) {
    progressRemainingColor_ = color;
    setNeedsDisplay();
}

void OVBarProgressView::setProgressColor(const std::shared_ptr<UIColor>& color) {
    progressColor_ = color;
    setNeedsDisplay();
}

// Draws into the rect passed to drawRect.
void OVBarProgressView::drawRect(CGRect rect) {
    OVDrawBarProgress(UIGraphicsGetCurrentContext(), rect, progress_, cgColor(lineColor_),
                      cgColor(progressRemainingColor_), cgColor(progressColor_));
}
