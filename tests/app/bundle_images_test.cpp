#include <gtest/gtest.h>

#include <UIKit/UIGraphics.h>
#include <UIKit/UIKit.h>

#include <algorithm>

#include "app/BundleImages.h"
#include "platform_test_support/main_loop_fixture.h"
#include "sharing/ShareAndSaveViewController.h"

namespace {

class BundleImagesTest : public vb::test::MainLoopTest {
protected:
    void SetUp() override { app::installBundleImages(); }
    void TearDown() override { UIImage::setNamedImageResolver(nullptr); }
};

// Pixels with any coverage in an image.
int inked(const std::shared_ptr<UIImage>& image) {
    const CGImageRef cg = image ? image->CGImage() : nullptr;
    if (!cg || !cg->bytes()) return 0;
    int count = 0;
    for (size_t y = 0; y < cg->height(); ++y)
        for (size_t x = 0; x < cg->width(); ++x) count += cg->bytes()[y * cg->bytesPerRow() + x * 4 + 3] > 0;
    return count;
}

// Every name the screens ask UIImage::imageNamed for resolves to a picture with something in it.
TEST_F(BundleImagesTest, EveryNameTheScreensAskForResolves) {
    const std::string browser = "PBPhotoBrowser.bundle/images/";
    std::vector<std::string> asked{
        // the editor's phone selector bar and its crop and turn tools
        "strength.png", "crop_square", "crop_4x3", "crop_6x4", "crop_16x9", "crop_free", "rotate_left", "rotate_right",
        "flip_horizontal", "flip_vertical",
        // dark lists and the settings popover
        "disclosure-button.png", "back-arrow.png", "checkmark.png", "popover-black-top-arrow-image.png",
        "popover-black-left-arrow-image.png", "popover-black-bottom-arrow-image.png", "popover-black-right-arrow-image.png",
        "popover-black-bcg-image.png",
        // the photo browser, from system 7 and before
        browser + "UIBarButtonItemGrid.png", browser + "UIBarButtonItemGridiOS6.png",
        browser + "UIBarButtonItemArrowOutlineLeft.png", browser + "UIBarButtonItemArrowOutlineRight.png",
        browser + "UIBarButtonItemArrowLeft.png", browser + "UIBarButtonItemArrowRight.png", browser + "ImageError.png",
        browser + "Checkmark.png", browser + "ImageSelectedOff.png", browser + "ImageSelectedOn.png",
        browser + "ImageSelectedSmallOff.png", browser + "ImageSelectedSmallOn.png"};
    for (const auto& icon : sharing::shareIconGrid(320)) asked.push_back(icon.imageName);
    for (const std::string& name : asked) {
        SCOPED_TRACE(name);
        const auto image = UIImage::imageNamed(name);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image, UIImage::imageNamed(name)) << "drawn once and kept";
        EXPECT_GT(image->size().width, 0);
        EXPECT_GT(inked(image), int(image->size().width * image->scale()));
    }
    const auto held = app::bundleImageNames();
    EXPECT_EQ(held.size(), asked.size()) << "the bundle holds what the screens ask for, nothing more";
    EXPECT_TRUE(app::missingBundleImageNames().empty());

    // A name the bundle lacks answers null and stays findable.
    EXPECT_EQ(UIImage::imageNamed("no-such-icon.png"), nullptr);
    EXPECT_EQ(UIImage::imageNamed("no-such-icon.png"), nullptr);
    EXPECT_EQ(app::missingBundleImageNames(), std::vector<std::string>{"no-such-icon.png"});
}

// The share menu shows each service's icon in its cell, not a bare word over an empty square.
TEST_F(BundleImagesTest, TheShareMenuIconCellsShowTheirIcons) {
    auto screen = std::make_shared<ShareAndSaveViewController>();
    auto nav = UINavigationController::initWithRootViewController(screen);
    auto window = UIWindow::initWithFrame(CGRectMake(0, 0, 320, 480));
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    runUntilIdle();
    auto cell = screen->shareTableView() ? screen->shareTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0))
                                         : screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->accessoryView(), nullptr);
    window->layoutIfNeeded();
    auto bitmap = vb::renderView(window, 1.0);
    int buttons = 0;
    for (const auto& v : cell->accessoryView()->subviews()) {
        auto button = std::dynamic_pointer_cast<UIButton>(v);
        if (!button) continue;
        ++buttons;
        const CGRect r = button->convertRectToView(button->bounds(), nullptr);
        // The icons are bright tiles on the dark list (an empty cell leaves every pixel the ground's).
        const vb::RGBA ground = vb::pixelAt(bitmap, size_t(r.origin.x - 4), size_t(r.origin.y + r.size.height / 2));
        int differ = 0, total = 0;
        for (int y = int(r.origin.y) + 2; y < int(CGRectGetMaxY(r)) - 2; ++y)
            for (int x = int(r.origin.x) + 2; x < int(CGRectGetMaxX(r)) - 2; ++x, ++total) {
                const vb::RGBA p = vb::pixelAt(bitmap, size_t(x), size_t(y));
                differ += std::abs(int(p.r) - ground.r) + std::abs(int(p.g) - ground.g) + std::abs(int(p.b) - ground.b) > 60;
            }
        EXPECT_GT(differ, total / 4) << "tag " << button->tag();
    }
    EXPECT_EQ(buttons, 4);
}

}  // namespace
