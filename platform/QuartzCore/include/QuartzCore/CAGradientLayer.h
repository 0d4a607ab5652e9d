// Gradient layers: a linear gradient over the bounds, from startPoint to endPoint in unit coordinates.
//
//   auto band = CAGradientLayer::layer();
//   band->setFrame(button->bounds());
//   band->setColors({CGColorCreateGenericGray(0.1, 1), CGColorCreateGenericGray(0.3, 1)});
//   button->layer()->insertSublayer(band, 0);
#pragma once

#include <QuartzCore/CALayer.h>

#include <vector>

class CAGradientLayer : public CALayer {
public:
    static std::shared_ptr<CAGradientLayer> layer() { return std::make_shared<CAGradientLayer>(); }

    const std::vector<CGColorRef>& colors() const { return colors_; }
    void setColors(std::vector<CGColorRef> colors) { colors_ = std::move(colors); }
    // One stop per colour in 0..1; empty (or a count that does not match): evenly spread.
    const std::vector<CGFloat>& locations() const { return locations_; }
    void setLocations(std::vector<CGFloat> locations) { locations_ = std::move(locations); }
    // Unit coordinates of the bounds, (0, 0) the top-left corner; top to bottom by default.
    CGPoint startPoint() const { return start_; }
    void setStartPoint(CGPoint p) { start_ = p; }
    CGPoint endPoint() const { return end_; }
    void setEndPoint(CGPoint p) { end_ = p; }

protected:
    // Painted at the output's resolution, the colours held before the start and after the end.
    void drawContents(const CGContextRef& context) override;

private:
    std::vector<CGColorRef> colors_;
    std::vector<CGFloat> locations_;
    CGPoint start_ = CGPointMake(0.5, 0), end_ = CGPointMake(0.5, 1);
};
