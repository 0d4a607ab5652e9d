/*
 * Renders layer trees into bitmap contexts and reads pixels back to check self-drawn layers, image
 * contents, hidden layers and gradient layers. It also checks that a sublayer owned only by its
 * parent is released when removed. The screen helper builds a context flipped to y down and
 * scaled, so layer points map onto pixel rows as the view renderer sets them up. at reads one RGBA
 * pixel from the bitmap.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuartzCore/CAGradientLayer.h"
#include "QuartzCore/CALayer.h"

namespace {

// A y-down context of size points at scale, the way the view renderer sets one up.
CGContextRef screen(CGFloat w, CGFloat h, CGFloat scale = 1) {
    // Bytes per row of 0 lets the context choose the row stride, which is why at asks for it
    // instead of assuming width times four.
    auto ctx = CGBitmapContextCreate(nullptr, static_cast<size_t>(w * scale), static_cast<size_t>(h * scale), 8, 0,
                                     CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    // Translating by the pixel height and then scaling y by -scale maps point y 0 to the first row
    // in memory. For example, with screen(40, 20, 2), point (10, 5) lands at pixel column 20, row
    // 10.
    CGContextTranslateCTM(ctx, 0, h * scale);
    CGContextScaleCTM(ctx, scale, -scale);
    return ctx;
}

struct Pixel {
    int r, g, b, a;
};
Pixel at(const CGContextRef& ctx, size_t x, size_t y) {
    // Each pixel is four bytes in the order of premultiplied-last RGBA, so an untouched pixel
    // reads alpha 0.
    auto* p = static_cast<const uint8_t*>(CGBitmapContextGetData(ctx)) + y * CGBitmapContextGetBytesPerRow(ctx) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// A progress bar that paints itself: red over the first `progress` of its width.
class ProgressLayer : public CALayer {
public:
    // Only a change to "progress" marks the layer for redrawing; values set under any other key
    // leave it as drawn.
    bool needsDisplayForKey(const std::string& key) const override { return key == "progress"; }
    void drawInContext(const CGContextRef& ctx) override {
        ++draws;
        // Records the backing bitmap's width so the test can see the contents scale applied.
        pixelWidth = CGBitmapContextGetWidth(ctx);
        const double progress = valueForKey("progress").doubleValue();
        CGContextSetRGBFillColor(ctx, 1, 0, 0, 1);
        CGContextFillRect(ctx, CGRectMake(0, 0, bounds().size.width * progress, 4));  // y down: the top rows
    }
    int draws = 0;
    size_t pixelWidth = 0;
};

TEST(Layers, SelfDrawnLayerPaintsAtItsScaleWhenMarked) {
    auto host = CALayer::layer();
    host->setFrame(CGRectMake(0, 0, 40, 20));
    auto bar = std::make_shared<ProgressLayer>();
    bar->setFrame(CGRectMake(10, 5, 20, 10));
    bar->setContentsScale(2);
    bar->setValue(0.25, "progress");
    host->addSublayer(bar);

    auto ctx = screen(40, 20, 2);
    host->renderInContext(ctx);
    EXPECT_EQ(bar->draws, 1);
    EXPECT_EQ(bar->pixelWidth, 40u) << "20 points at contents scale 2";
    // The bar starts at point (10, 5), which is pixel (20, 10) at scale 2. A quarter of its
    // 20-point width is 5 points, or 10 pixels, so red covers columns 20 to 29 and the 4-point
    // stripe covers rows 10 to 17. That puts (21, 11) in red, (31, 11) past it and (21, 19) below
    // it.
    EXPECT_EQ(at(ctx, 21, 11).r, 255) << "inside the red quarter, at the bar's top";
    EXPECT_EQ(at(ctx, 31, 11).a, 0) << "just past a quarter of 20 points";
    EXPECT_EQ(at(ctx, 21, 19).a, 0) << "below the 4-point stripe";

    // Clears the mark first so the next check sees only the effect of setting an unrelated key.
    bar->clearNeedsDisplay();
    bar->setValue(1.0, "colour");
    EXPECT_FALSE(bar->needsDisplay()) << "a key the class does not name leaves the picture";
    bar->setValue(0.75, "progress");
    EXPECT_TRUE(bar->needsDisplay());
    auto again = screen(40, 20, 2);
    host->renderInContext(again);
    EXPECT_EQ(bar->draws, 2);
    // Three quarters of 20 points is 15 points, or 30 pixels from column 20, so red reaches column
    // 49 and column 51 is clear.
    EXPECT_EQ(at(again, 49, 11).r, 255) << "now three quarters";
    EXPECT_EQ(at(again, 51, 11).a, 0);
    auto once_more = screen(40, 20, 2);
    host->renderInContext(once_more);
    EXPECT_EQ(bar->draws, 2) << "an unmarked layer reuses its contents";
    EXPECT_EQ(at(once_more, 49, 11).r, 255);
}

TEST(Layers, ContentsAreDrawnUprightAndLayerStateApplies) {
    // A 2 x 2 picture whose top-left pixel is red.
    auto source = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    auto* px = static_cast<uint8_t*>(CGBitmapContextGetData(source));
    px[0] = 255;
    px[3] = 255;
    auto layer = CALayer::layer();
    layer->setFrame(CGRectMake(0, 0, 10, 10));
    layer->setContents(CGBitmapContextCreateImage(source));
    auto ctx = screen(10, 10);
    layer->renderInContext(ctx);
    // The 2 x 2 image is stretched over 10 x 10 points, each image pixel covering 5 x 5. The red
    // top-left pixel therefore lands at the top left, and (8, 8) falls in the transparent
    // bottom-right pixel.
    EXPECT_EQ(at(ctx, 1, 1).r, 255);
    EXPECT_EQ(at(ctx, 8, 8).a, 0);

    layer->setHidden(true);
    auto hidden = screen(10, 10);
    layer->renderInContext(hidden);
    // A hidden layer draws nothing, even though its contents are unchanged.
    EXPECT_EQ(at(hidden, 1, 1).a, 0);
}

TEST(Layers, GradientLayerPaintsALinearGradient) {
    auto g = CAGradientLayer::layer();
    g->setFrame(CGRectMake(0, 0, 101, 10));
    g->setColors({CGColorCreateGenericGray(0, 1), CGColorCreateGenericGray(1, 1)});
    g->setStartPoint(CGPointMake(0, 0.5));
    g->setEndPoint(CGPointMake(1, 0.5));
    auto ctx = screen(101, 10);
    g->renderInContext(ctx);
    // A width of 101 puts pixel 50 exactly halfway, where the black-to-white ramp reads about 128.
    EXPECT_LE(at(ctx, 0, 5).r, 3);
    EXPECT_GE(at(ctx, 100, 5).r, 252);
    EXPECT_NEAR(at(ctx, 50, 5).r, 128, 3);
    EXPECT_EQ(at(ctx, 50, 5).a, 255);

    // Stops bunched at the start: white from a fifth of the way on. Default direction: top to bottom.
    g->setLocations({0, 0.2});
    g->setStartPoint(CGPointMake(0.5, 0));
    g->setEndPoint(CGPointMake(0.5, 1));
    g->setFrame(CGRectMake(0, 0, 10, 100));
    auto tall = screen(10, 100);
    g->renderInContext(tall);
    // With stops at 0 and 0.2 over 100 points, the ramp runs from black at row 0 through mid grey
    // at row 10 to white at row 20, and stays white beyond, as at row 60.
    EXPECT_LE(at(tall, 5, 0).r, 10);
    EXPECT_NEAR(at(tall, 5, 10).r, 128, 8);
    EXPECT_GE(at(tall, 5, 60).r, 252);
}

TEST(Layers, ALayerOwnedOnlyByItsParentRemovesItselfThroughTheParentsList) {
    auto parent = CALayer::layer();
    std::weak_ptr<CALayer> child;
    {
        auto made = CALayer::layer();
        child = made;
        parent->addSublayer(made);
    }
    parent->sublayers().front()->removeFromSuperlayer();  // the list's entry is the last owner
    EXPECT_TRUE(parent->sublayers().empty());
    // The weak pointer expiring shows that the parent's list held the only strong reference and
    // that removing it released the layer.
    EXPECT_TRUE(child.expired());
}

}  // namespace
