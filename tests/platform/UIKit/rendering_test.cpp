#include <gtest/gtest.h>

#include "UIKit/UIKit.h"
#include "support/test_paths.h"

namespace {

// A custom view that draws a filled square in its middle, as the toolkit's indicators draw themselves.
struct Square : UIView {
    using UIView::UIView;
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
        CGContextFillRect(ctx, CGRectMake(5, 5, 10, 10));
    }
};

std::shared_ptr<UIImage> checkerImage() {
    // 2 x 2 pixels: red, green / blue, white (top row first).
    auto ctx = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    auto* p = static_cast<uint8_t*>(CGBitmapContextGetData(ctx));
    const size_t row = CGBitmapContextGetBytesPerRow(ctx);
    const uint8_t px[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (int i = 0; i < 4; ++i) std::copy(px[i], px[i] + 4, p + (i / 2) * row + (i % 2) * 4);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(ctx));
}

TEST(Rendering, ViewTreeDrawsIntoABitmap) {
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 100, 80));
    root->setBackgroundColor(UIColor::whiteColor());
    auto red = UIView::initWithFrame(CGRectMake(10, 10, 30, 20));
    red->setBackgroundColor(UIColor::redColor());
    root->addSubview(red);
    auto square = std::make_shared<Square>(CGRectMake(50, 10, 20, 20));
    root->addSubview(square);
    auto hidden = UIView::initWithFrame(CGRectMake(0, 0, 100, 80));
    hidden->setBackgroundColor(UIColor::blackColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    auto clip = UIView::initWithFrame(CGRectMake(80, 60, 10, 10));
    clip->setClipsToBounds(true);
    auto overflow = UIView::initWithFrame(CGRectMake(0, 0, 40, 40));
    overflow->setBackgroundColor(UIColor::greenColor());
    clip->addSubview(overflow);
    root->addSubview(clip);
    auto image = UIImageView::initWithImage(checkerImage());
    image->setFrame(CGRectMake(10, 40, 20, 20));  // each source pixel becomes 10 x 10
    root->addSubview(image);
    auto label = UILabel::initWithFrame(CGRectMake(40, 40, 40, 12));
    label->setFont(UIFont::systemFontOfSize(10));
    label->setText("ab");
    root->addSubview(label);

    auto bitmap = vb::renderView(root, 2.0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(CGBitmapContextGetWidth(bitmap), 200u);
    struct Probe {
        size_t x, y;  // pixels at scale 2
        vb::RGBA want;
        const char* what;
    } probes[] = {
        {4, 4, {255, 255, 255, 255}, "background"},
        {30, 30, {255, 0, 0, 255}, "red subview"},
        {120, 40, {0, 0, 255, 255}, "drawRect square"},
        {104, 24, {255, 255, 255, 255}, "outside the square"},
        {170, 130, {0, 255, 0, 255}, "clipped child inside"},
        {190, 150, {255, 255, 255, 255}, "clipped child outside its parent"},
        {22, 82, {255, 0, 0, 255}, "image top-left pixel"},
        {57, 117, {255, 255, 255, 255}, "image bottom-right pixel"},
        {22, 117, {0, 0, 255, 255}, "image bottom-left pixel (upright, not flipped)"},
        {84, 90, {0, 0, 0, 255}, "label glyph block"},
    };
    for (const auto& p : probes) EXPECT_EQ(vb::pixelAt(bitmap, p.x, p.y), p.want) << p.what;

    vb::test::TempDir dir;
    ASSERT_TRUE(vb::writeViewPNG(root, dir.file("screen.png"), 2.0));
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(dir.file("screen.png")));
    vb::writeViewPNG(root, vb::test::outputDir("UIKit") + "/view_tree.png", 2.0);
}

TEST(Rendering, ImageContextsGiveImages) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 3), false, 2);
    UIColor::redColor()->setFill();
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 4, 1));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(4, 3));
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    EXPECT_EQ(vb::renderView(UIView::init()), nullptr) << "nothing to render for an empty view";
}

}  // namespace
