/*
 * Renders view trees into bitmaps with vb::renderView and checks chosen pixels, ink boxes and
 * files written by vb::writeViewPNG. The helpers build the fixtures: Square draws itself,
 * checkerImage builds a four-pixel image, darkness turns a scale-1 rendering into per-pixel
 * darkness from its red channel, and inkBox bounds the dark pixels. The label tests predict where
 * text may land from the label's own displayed lines and font metrics, then require ink in each
 * predicted box and none anywhere else. Coordinates are in points times the render scale, so a
 * scale-2 probe at (120, 40) reads the point (60, 20).
 */
#include <gtest/gtest.h>

#include <array>

#include "UIKit/UIKit.h"
#include "support/test_paths.h"

namespace {

// A custom view that draws a filled square in its middle, as the toolkit's indicators draw themselves.
struct Square : UIView {
    using UIView::UIView;
    // Fills in the view's own coordinates, so with the frame at (50, 10) and scale 2 the blue
    // square covers pixels 110 to 130 across and 30 to 50 down, which the probes sample.
    void drawRect(CGRect) override {
        auto ctx = UIGraphicsGetCurrentContext();
        CGContextSetRGBFillColor(ctx, 0, 0, 1, 1);
        CGContextFillRect(ctx, CGRectMake(5, 5, 10, 10));
    }
};

// Writes the pixels straight into the bitmap's memory and wraps the result as an image, giving a
// test image whose corner colours are known.
std::shared_ptr<UIImage> checkerImage() {
    // 2 x 2 pixels: red, green / blue, white (top row first).
    auto ctx = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaPremultipliedLast);
    auto* p = static_cast<uint8_t*>(CGBitmapContextGetData(ctx));
    // Passing 0 as bytes per row lets the context choose its stride, which may be more than 2 x 4
    // bytes, so rows are addressed with the reported value.
    const size_t row = CGBitmapContextGetBytesPerRow(ctx);
    const uint8_t px[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // i / 2 picks the row and i % 2 the column; for i = 2 (blue) that is row 1, column 0, at p +
    // row.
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
    // Covers the whole root in black but is hidden, so every probe showing another colour proves
    // hidden views are skipped.
    auto hidden = UIView::initWithFrame(CGRectMake(0, 0, 100, 80));
    hidden->setBackgroundColor(UIColor::blackColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    // The 40 x 40 green child is cut to its parent's 10 x 10 at (80, 60), which is pixels 160 to
    // 180 by 120 to 140 at scale 2; probe (190, 150) lies beyond that and must stay white.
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

    // At scale 2 the 100 x 80 point root becomes a 200 x 160 pixel bitmap.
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
    };
    // The image frame (10, 40, 20, 20) spans pixels 20 to 60 by 80 to 120, so (22, 82), (57, 117)
    // and (22, 117) fall in the red, white and blue source pixels.
    for (const auto& p : probes) EXPECT_EQ(vb::pixelAt(bitmap, p.x, p.y), p.want) << p.what;
    // The label's "ab" (10 points, so 10 x 12 at 40, 40) is inked inside its measured box only.
    long inside = 0, outside = 0;
    // Scans the label frame (pixels 80 to 160 by 80 to 104) plus a margin of 8 pixels on each
    // side, a region no other subview reaches.
    for (size_t y = 72; y < 112; ++y)
        for (size_t x = 72; x < 168; ++x) {
            // Ten points of width and twelve of height at scale 2 give the 20 x 24 pixel box
            // starting at (80, 80).
            const bool inBox = x >= 80 && x < 100 && y >= 80 && y < 104;
            const vb::RGBA px = vb::pixelAt(bitmap, x, y);
            (inBox ? inside : outside) += px.r < 128;
        }
    // A dark pixel is one whose red is below 128; more than twenty of them inside the box count as
    // drawn glyphs.
    EXPECT_GT(inside, 20) << "label glyphs";
    EXPECT_EQ(outside, 0) << "nothing beyond the width the label measured";

    vb::test::TempDir dir;
    // The first write goes to a temporary directory and both the return value and the file's
    // existence are asserted.
    ASSERT_TRUE(vb::writeViewPNG(root, dir.file("screen.png"), 2.0));
    EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(dir.file("screen.png")));
    // The return value of this second write is not checked, so a failure here does not fail the
    // test.
    vb::writeViewPNG(root, vb::test::outputDir("UIKit") + "/view_tree.png", 2.0);
}

TEST(Rendering, ImageContextsGiveImages) {
    // A 4 x 3 point context at scale 2, not opaque, becomes the current context until it is ended.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 3), false, 2);
    UIColor::redColor()->setFill();
    CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 4, 1));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    // The image size is reported in points, not in the 8 x 6 pixels the scale gives.
    EXPECT_EQ(image->size(), CGSizeMake(4, 3));
    // Ending the image context leaves no current context behind.
    EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    // A view made with init has no frame to draw, and renderView returns null for it.
    EXPECT_EQ(vb::renderView(UIView::init()), nullptr) << "nothing to render for an empty view";
}

// Darkness (255 - red) of each pixel of a white-backed rendering at scale 1, row-major.
std::vector<int> darkness(const CGContextRef& bitmap) {
    // Only red is read: on a white ground with dark text, red falls as ink darkens, giving 0 for
    // white and up to 255 for black.
    const size_t w = CGBitmapContextGetWidth(bitmap), h = CGBitmapContextGetHeight(bitmap);
    std::vector<int> dark(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) dark[y * w + x] = 255 - vb::pixelAt(bitmap, x, y).r;
    return dark;
}

// For each case the expected text boxes come from the label's own displayedLines and
// displayedFont, so the test checks rendering against the metrics, not against fixed numbers.
TEST(Rendering, LabelsInkOnlyTheBoxesTheirMetricsGive) {
    struct Case {
        const char* what;
        const char* text;
        CGRect frame;
        NSTextAlignment alignment;
        NSInteger lines;
        bool bold;
    } cases[] = {
        {"left", "Saving photo to disk...", CGRectMake(10, 10, 220, 24), NSTextAlignmentLeft, 1, false},
        {"centred, bold", "Processing", CGRectMake(10, 10, 220, 30), NSTextAlignmentCenter, 1, true},
        {"right", "HDR 3 images", CGRectMake(10, 10, 220, 20), NSTextAlignmentRight, 1, false},
        {"wrapped in three lines", "Merging images to HDR takes a while", CGRectMake(10, 10, 110, 70),
         NSTextAlignmentLeft, 0, false},
        {"wide glyphs squeezed into the metrics", "WWWWMMMM", CGRectMake(10, 10, 220, 20), NSTextAlignmentLeft, 1, true},
    };
    for (const Case& k : cases) {
        auto root = UIView::initWithFrame(CGRectMake(0, 0, 240, 90));
        root->setBackgroundColor(UIColor::whiteColor());
        auto label = UILabel::initWithFrame(k.frame);
        label->setFont(k.bold ? UIFont::boldSystemFontOfSize(16) : UIFont::systemFontOfSize(16));
        label->setText(k.text);
        label->setTextAlignment(k.alignment);
        label->setNumberOfLines(k.lines);
        root->addSubview(label);
        // These are the lines and font the label actually draws with, after any wrapping, rather
        // than the text and font that were set.
        const auto lines = label->displayedLines();
        const auto font = label->displayedFont();
        ASSERT_FALSE(lines.empty()) << k.what;
        const CGFloat lh = font->lineHeight();
        std::vector<CGRect> boxes;
        // The block of lines is centred vertically in the frame; with one line in a 24-point frame
        // at y 10 the box starts at 10 + (24 - lineHeight) / 2.
        CGFloat top = k.frame.origin.y + (k.frame.size.height - lh * CGFloat(lines.size())) / 2;
        for (const std::string& line : lines) {
            const CGFloat width = font->widthOfString(line);
            CGFloat x = k.frame.origin.x;
            // Centre alignment shifts by half the spare width and right alignment by all of it;
            // left keeps the frame's x.
            if (k.alignment == NSTextAlignmentCenter) x += (k.frame.size.width - width) / 2;
            if (k.alignment == NSTextAlignmentRight) x += k.frame.size.width - width;
            boxes.push_back(CGRectMake(x, top, width, lh));
            top += lh;
        }
        // Rendered at scale 1 so pixels and points match, which the 240 x 90 loop and the y * 240
        // index rely on.
        const std::vector<int> dark = darkness(vb::renderView(root, 1.0));
        std::vector<long> inBox(boxes.size(), 0);
        long outside = 0;
        for (size_t y = 0; y < 90; ++y)
            for (size_t x = 0; x < 240; ++x) {
                const int d = dark[y * 240 + x];
                // Pure white pixels carry no ink and are skipped.
                if (!d) continue;
                bool placed = false;
                // Each dark pixel is credited to the first box that holds it, so no pixel counts
                // twice.
                for (size_t i = 0; i < boxes.size() && !placed; ++i)
                    if (CGRectContainsPoint(CGRectInset(boxes[i], -1, -1), CGPointMake(x + 0.5, y + 0.5))) {
                        inBox[i] += d;
                        placed = true;
                    }
                if (!placed) outside += d;
            }
        // Each line must carry more ink than ten fully black pixels, so a line that draws nothing
        // fails.
        for (size_t i = 0; i < boxes.size(); ++i) EXPECT_GT(inBox[i], 255 * 10) << k.what << ", line " << i;
        EXPECT_EQ(outside, 0) << k.what;
    }
}

TEST(Rendering, BoldLabelsAreHeavierAndTextTakesItsColour) {
    // Indexed by the bool: total[0] sums regular ink and total[1] bold ink for the same text and
    // frame.
    long total[2] = {0, 0};
    for (bool bold : {false, true}) {
        auto root = UIView::initWithFrame(CGRectMake(0, 0, 200, 30));
        root->setBackgroundColor(UIColor::whiteColor());
        auto label = UILabel::initWithFrame(CGRectMake(5, 5, 190, 20));
        label->setFont(bold ? UIFont::boldSystemFontOfSize(16) : UIFont::systemFontOfSize(16));
        label->setText("Interior 1 preset");
        root->addSubview(label);
        for (int d : darkness(vb::renderView(root, 1.0))) total[bold] += d;
    }
    // Integer arithmetic: a regular total of 1000 requires bold to exceed 1200.
    EXPECT_GT(total[1], total[0] * 6 / 5) << "bold carries at least a fifth more ink in the same box";

    auto root = UIView::initWithFrame(CGRectMake(0, 0, 60, 30));
    root->setBackgroundColor(UIColor::whiteColor());
    auto label = UILabel::initWithFrame(CGRectMake(5, 0, 50, 30));
    label->setFont(UIFont::boldSystemFontOfSize(24));
    label->setText("IL");
    label->setTextColor(UIColor::redColor());
    root->addSubview(label);
    auto bitmap = vb::renderView(root, 1.0);
    int solid = 0;
    for (size_t y = 0; y < 30; ++y)
        for (size_t x = 0; x < 60; ++x) {
            const vb::RGBA p = vb::pixelAt(bitmap, x, y);
            // Red text (255, 0, 0) blended over white (255, 255, 255) keeps red at 255 at every
            // coverage, so any other red value means something else was drawn.
            EXPECT_EQ(p.r, 255) << "white ground and red ink both keep red at full";
            // Counts pixels of pure red, which only full coverage of the glyph stems gives.
            solid += p.g == 0 && p.b == 0;
        }
    EXPECT_GT(solid, 20) << "the stems are solid red";
}

// The box of the pixels darker than the white ground, as (minX, minY, maxX, maxY); all -1 when none.
std::array<int, 4> inkBox(const CGContextRef& bitmap) {
    // Returns (-1, -1, -1, -1) when no pixel passes the threshold, which callers test through the
    // first element.
    const int w = int(CGBitmapContextGetWidth(bitmap)), h = int(CGBitmapContextGetHeight(bitmap));
    std::array<int, 4> box{-1, -1, -1, -1};
    const std::vector<int> dark = darkness(bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (dark[size_t(y * w + x)] > 128) {
                // The first dark pixel starts the box; the next line then leaves it unchanged and
                // widens it on later hits.
                if (box[0] < 0) box = {x, y, x, y};
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
            }
    return box;
}

// White text vanishes on a white ground; its shadow is the text again, moved by the offset, under it.
TEST(Rendering, LabelShadowIsTheTextMovedByItsOffset) {
    // Every call builds the same label on a fresh 120 x 40 white root, so the boxes differ only by
    // colours and offset.
    auto render = [](const std::shared_ptr<UIColor>& text, const std::shared_ptr<UIColor>& shadow, CGSize offset) {
        auto root = UIView::initWithFrame(CGRectMake(0, 0, 120, 40));
        root->setBackgroundColor(UIColor::whiteColor());
        auto label = UILabel::initWithFrame(CGRectMake(10, 5, 100, 30));
        label->setText("Compare");
        label->setTextColor(text);
        label->setShadowColor(shadow);
        label->setShadowOffset(offset);
        root->addSubview(label);
        return inkBox(vb::renderView(root, 1.0));
    };
    // Black text without shadow gives the reference box every shadow box is compared with.
    const auto text = render(UIColor::blackColor(), nullptr, CGSizeMake(0, 0));
    ASSERT_GE(text[0], 0);
    // White text on white, with no shadow colour, leaves no dark pixel even though an offset is
    // set.
    EXPECT_EQ(render(UIColor::whiteColor(), nullptr, CGSizeMake(1, 1))[0], -1) << "no shadow by default";
    // The offsets include a negative height, so the shadow may also move up.
    for (const CGSize offset : {CGSizeMake(1, 1), CGSizeMake(2, -1), CGSizeMake(0, 3)}) {
        // Clear text shows the whole shadow.
        const auto shadow = render(UIColor::clearColor(), UIColor::blackColor(), offset);
        const int dx = int(offset.width), dy = int(offset.height);
        // The shadow box must be the text box moved by exactly the offset, each edge by whole
        // points.
        EXPECT_EQ(shadow, (std::array<int, 4>{text[0] + dx, text[1] + dy, text[2] + dx, text[3] + dy}))
            << offset.width << ", " << offset.height;
    }

    // A button passes its title shadow colour for the state to its title label.
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 120, 40));
    root->setBackgroundColor(UIColor::whiteColor());
    // A custom button whose title colour and shadow are set per control state.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(0, 0, 120, 40));
    button->setTitle("Cancel", UIControlStateNormal);
    const auto black = UIColor::blackColor();
    button->setTitleShadowColor(black, UIControlStateNormal);
    button->titleLabel()->setShadowOffset(CGSizeMake(1, 1));
    root->addSubview(button);
    // Layout is what carries the normal-state title shadow colour onto the title label, so the
    // check follows it.
    button->layoutIfNeeded();
    EXPECT_EQ(button->titleLabel()->shadowColor(), black);
    // Any dark pixel on the white root shows the shadow drawn under the title.
    EXPECT_GE(inkBox(vb::renderView(root, 1.0))[0], 0) << "the white title's shadow shows on white";
}

// A small screen of labels and a button, for a person to read.
TEST(Rendering, ScreenOfLabelsForAPersonToRead) {
    // Builds a bar with a centred title, left and right aligned labels, a wrapping label and a
    // coloured button.
    auto root = UIView::initWithFrame(CGRectMake(0, 0, 320, 200));
    root->setBackgroundColor(UIColor::whiteColor());
    auto bar = UIView::initWithFrame(CGRectMake(0, 0, 320, 44));
    bar->setBackgroundColor(UIColor::colorWithWhite(0.93, 1));
    root->addSubview(bar);
    auto title = UILabel::initWithFrame(CGRectMake(60, 0, 200, 44));
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setText("Presets");
    title->setTextAlignment(NSTextAlignmentCenter);
    bar->addSubview(title);
    auto left = UILabel::initWithFrame(CGRectMake(16, 56, 288, 20));
    left->setFont(UIFont::systemFontOfSize(15));
    left->setText("Interior 1 - Natural light");
    root->addSubview(left);
    auto right = UILabel::initWithFrame(CGRectMake(16, 80, 288, 20));
    right->setFont(UIFont::systemFontOfSize(13));
    right->setTextColor(UIColor::grayColor());
    right->setText("3 exposures, aligned");
    right->setTextAlignment(NSTextAlignmentRight);
    root->addSubview(right);
    auto wrapped = UILabel::initWithFrame(CGRectMake(16, 104, 288, 40));
    wrapped->setFont(UIFont::systemFontOfSize(14));
    wrapped->setNumberOfLines(0);
    wrapped->setText("Merging images to HDR: the brackets are aligned first, then fused.");
    root->addSubview(wrapped);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setFrame(CGRectMake(100, 152, 120, 36));
    button->setBackgroundColor(UIColor::colorWithRed(0.1, 0.4, 0.9, 1));
    button->setTitle("Save photo", UIControlStateNormal);
    root->addSubview(button);
    // The root and the button are laid out before writing so the button's title label is in place
    // in the image.
    root->layoutIfNeeded();
    button->layoutIfNeeded();
    // Written at scale 2 into the UIKit output directory; only the write's success is asserted.
    ASSERT_TRUE(vb::writeViewPNG(root, vb::test::outputDir("UIKit") + "/labels.png", 2.0));
}

}  // namespace
