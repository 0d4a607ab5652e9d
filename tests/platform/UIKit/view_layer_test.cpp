// A view and its layer keep one state: what is set on either side is seen on the other, by hit testing
// and by the renderer (opacity, corners, border, clipping, sublayers, zPosition).
#include <gtest/gtest.h>

#include <functional>

#include "UIKit/UIKit.h"

namespace {

// Fully opaque colours, so the rendered pixels below can be compared exactly.
const vb::RGBA kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255},
    kBlack{0, 0, 0, 255};

std::shared_ptr<UIView> box(CGRect frame, const std::shared_ptr<UIColor>& color) {
    auto v = UIView::initWithFrame(frame);
    v->setBackgroundColor(color);
    return v;
}

// Each case starts from a fresh view at (10,15) sized 20×10. Its centre is then (20,20), so a
// layer scale of 2 gives frame (0,10,40,20), and moving the position to (1,2) gives origin
// (-9,-3).
TEST(ViewLayer, EachSideSeesWhatTheOtherSet) {
    struct Case {
        const char* what;
        std::function<void(UIView&)> set;
        std::function<bool(const UIView&)> seen;
    } cases[] = {
        {"layer opacity -> alpha", [](UIView& v) { v.layer()->setOpacity(0.25f); }, [](const UIView& v) { return v.alpha() == 0.25; }},
        {"alpha -> layer opacity", [](UIView& v) { v.setAlpha(0.3); },
         [](const UIView& v) { return v.layer()->opacity() == 0.3f && v.alpha() == 0.3; }},
        {"layer hidden -> hidden", [](UIView& v) { v.layer()->setHidden(true); }, [](const UIView& v) { return v.isHidden(); }},
        {"hidden -> layer hidden", [](UIView& v) { v.setHidden(true); }, [](const UIView& v) { return v.layer()->isHidden(); }},
        {"layer transform -> transform and frame", [](UIView& v) { v.layer()->setTransform(CATransform3DMakeScale(2, 2, 1)); },
         [](const UIView& v) { return v.transform().a == 2 && v.frame() == CGRectMake(0, 10, 40, 20); }},
        {"transform -> layer transform", [](UIView& v) { v.setTransform(CGAffineTransformMakeScale(1, 3)); },
         [](const UIView& v) { return v.layer()->transform().m22 == 3 && v.layer()->frame() == v.frame(); }},
        {"masksToBounds -> clipsToBounds", [](UIView& v) { v.layer()->setMasksToBounds(true); }, [](const UIView& v) { return v.clipsToBounds(); }},
        {"clipsToBounds -> masksToBounds", [](UIView& v) { v.setClipsToBounds(true); }, [](const UIView& v) { return v.layer()->masksToBounds(); }},
        {"layer position -> center", [](UIView& v) { v.layer()->setPosition(CGPointMake(1, 2)); },
         [](const UIView& v) { return v.center() == CGPointMake(1, 2) && v.frame().origin == CGPointMake(-9, -3); }},
        {"bounds -> layer bounds", [](UIView& v) { v.setBounds(CGRectMake(0, 7, 20, 10)); },
         [](const UIView& v) { return v.layer()->bounds() == CGRectMake(0, 7, 20, 10); }},
        {"layer background -> background colour", [](UIView& v) { v.layer()->setBackgroundColor(UIColor::redColor()->CGColor()); },
         [](const UIView& v) { return v.backgroundColor() && v.backgroundColor()->isEqual(*UIColor::redColor()); }},
        {"layer background cleared", [](UIView& v) { v.setBackgroundColor(UIColor::redColor()); v.layer()->setBackgroundColor(nullptr); },
         [](const UIView& v) { return v.backgroundColor() == nullptr; }},
    };
    for (const auto& c : cases) {
        // A fresh view per case keeps one case's change from leaking into the next.
        auto v = UIView::initWithFrame(CGRectMake(10, 15, 20, 10));
        c.set(*v);
        EXPECT_TRUE(c.seen(*v)) << c.what;
    }
}

// Each case first confirms the card is hit, then hides it. Touches must then fall through to the
// root, and the render must show the root's white.
TEST(ViewLayer, ATransparentOrHiddenLayerNeitherHitTestsNorRenders) {
    struct Case {
        const char* what;
        std::function<void(UIView&)> hide;
    } cases[] = {
        {"layer opacity 0", [](UIView& v) { v.layer()->setOpacity(0); }},
        {"layer hidden", [](UIView& v) { v.layer()->setHidden(true); }},
        {"alpha at the hit-test threshold", [](UIView& v) { v.setAlpha(0.01); }},
    };
    for (const auto& c : cases) {
        auto root = box(CGRectMake(0, 0, 40, 40), UIColor::whiteColor());
        auto card = box(CGRectMake(10, 10, 20, 20), UIColor::redColor());
        root->addSubview(card);
        ASSERT_EQ(root->hitTest(CGPointMake(20, 20), nullptr), card);
        c.hide(*card);
        EXPECT_EQ(root->hitTest(CGPointMake(20, 20), nullptr), root) << c.what;
        const vb::RGBA centre = vb::pixelAt(vb::renderView(root), 20, 20);
        // With red at alpha 0.01 over white, green is about 255*0.99 ≈ 252, hence the lower bound.
        EXPECT_GE(centre.g, 252) << c.what;  // white shows through (at most the 1% alpha tints it)
    }
}

// The probe points below are placed around the card's radius-10 corners and its 2-point border.
// For example, (11,11) lies about 12.7 from the corner circle's centre at (20,20), so it falls
// outside and must stay white.
TEST(ViewLayer, RendererDrawsCornersBorderClipAndSublayers) {
    auto root = box(CGRectMake(0, 0, 100, 100), UIColor::whiteColor());
    // A rounded card that clips an overflowing child, with a border above that child.
    auto card = box(CGRectMake(10, 10, 40, 40), UIColor::redColor());
    card->layer()->setCornerRadius(10);
    card->layer()->setMasksToBounds(true);
    card->layer()->setBorderWidth(2);
    card->layer()->setBorderColor(UIColor::blackColor()->CGColor());
    // The blue child spans 30..70 in root coordinates, while the card ends at 50, so its lower
    // right must be clipped.
    card->addSubview(box(CGRectMake(20, 20, 40, 40), UIColor::blueColor()));
    root->addSubview(card);
    // A half-transparent view whose sublayer inherits its opacity.
    auto faded = UIView::initWithFrame(CGRectMake(60, 10, 30, 30));
    faded->setAlpha(0.5);
    auto sub = CALayer::layer();
    sub->setFrame(CGRectMake(0, 0, 30, 30));
    sub->setBackgroundColor(UIColor::blackColor()->CGColor());
    faded->layer()->addSublayer(sub);
    root->addSubview(faded);

    auto bitmap = vb::renderView(root);
    struct Probe {
        size_t x, y;
        vb::RGBA want;
        const char* what;
    } probes[] = {
        {11, 11, kWhite, "rounded corner of the card"},
        {20, 20, kRed, "card inside"},
        {30, 10, kBlack, "border on the top edge"},
        {40, 40, kBlue, "child inside the card"},
        {55, 55, kWhite, "child clipped to the card"},
        {48, 48, kWhite, "child clipped at the card's rounded corner"},
        {49, 30, kBlack, "border drawn above the child"},
    };
    for (const auto& p : probes) EXPECT_EQ(vb::pixelAt(bitmap, p.x, p.y), p.want) << p.what;
    // A black sublayer in a view at alpha 0.5 over white blends to about 128 in each channel.
    const vb::RGBA grey = vb::pixelAt(bitmap, 75, 25);
    EXPECT_NEAR(grey.r, 128, 2) << "sublayer painted at its view's alpha";
}

// Both children cover the whole root. Without zPosition the later subview wins both paint and
// touch, and raising the earlier one reverses that for both.
TEST(ViewLayer, ZPositionOrdersSiblingsForPaintAndTouch) {
    auto root = box(CGRectMake(0, 0, 40, 40), UIColor::whiteColor());
    auto raised = box(CGRectMake(0, 0, 40, 40), UIColor::greenColor());
    auto later = box(CGRectMake(0, 0, 40, 40), UIColor::blueColor());
    root->addSubview(raised);
    root->addSubview(later);
    EXPECT_EQ(vb::pixelAt(vb::renderView(root), 5, 5), kBlue);
    EXPECT_EQ(root->hitTest(CGPointMake(5, 5), nullptr), later);
    raised->layer()->setZPosition(1);
    EXPECT_EQ(vb::pixelAt(vb::renderView(root), 5, 5), kGreen);
    EXPECT_EQ(root->hitTest(CGPointMake(5, 5), nullptr), raised);
    EXPECT_EQ(root->subviews().back(), later);  // the order itself is unchanged
}

TEST(ViewLayer, ALayerTransformMovesWhatIsDrawnAndTouched) {
    auto root = box(CGRectMake(0, 0, 60, 60), UIColor::whiteColor());
    auto card = box(CGRectMake(20, 20, 20, 20), UIColor::redColor());
    root->addSubview(card);
    // Scaling 2 about the card's centre (30,30) stretches its 20-point side to 40, covering
    // 10..50.
    card->layer()->setTransform(CATransform3DMakeScale(2, 2, 1));  // now covers 10..50
    auto bitmap = vb::renderView(root);
    EXPECT_EQ(vb::pixelAt(bitmap, 12, 12), kRed);
    EXPECT_EQ(vb::pixelAt(bitmap, 8, 8), kWhite);
    EXPECT_EQ(root->hitTest(CGPointMake(12, 12), nullptr), card);
    EXPECT_EQ(root->hitTest(CGPointMake(8, 8), nullptr), root);
}

// The layer's geometry is the view's: a change made on either side lays the view out and resizes its
// autoresizing subviews alike.
TEST(ViewLayer, ABoundsChangeMadeOnTheLayerReachesTheView) {
    // The child is flexible in both directions, so growing the parent by 20×10 grows the child
    // from 20×10 to 40×20. A bounds change that moves only the origin marks layout but resizes
    // nothing, while a position change or an unchanged rect marks nothing.
    const CGRect childFrame = CGRectMake(10, 10, 20, 10);
    struct Case {
        const char* what;
        std::function<void(UIView&)> change;
        bool laidOut;
        CGRect child;  // after the parent grows from 40 x 30 to 60 x 40 (flexible width and height)
    } cases[] = {
        {"layer bounds, new size", [](UIView& v) { v.layer()->setBounds(CGRectMake(0, 0, 60, 40)); }, true, CGRectMake(10, 10, 40, 20)},
        {"layer frame, new size", [](UIView& v) { v.layer()->setFrame(CGRectMake(0, 0, 60, 40)); }, true, CGRectMake(10, 10, 40, 20)},
        {"layer bounds, new origin only", [](UIView& v) { v.layer()->setBounds(CGRectMake(5, 5, 40, 30)); }, true, childFrame},
        {"layer position only", [](UIView& v) { v.layer()->setPosition(CGPointMake(90, 90)); }, false, childFrame},
        {"view frame, new size", [](UIView& v) { v.setFrame(CGRectMake(0, 0, 60, 40)); }, true, CGRectMake(10, 10, 40, 20)},
        {"view bounds, same rect", [](UIView& v) { v.setBounds(CGRectMake(0, 0, 40, 30)); }, false, childFrame},
    };
    for (const auto& c : cases) {
        auto parent = UIView::initWithFrame(CGRectMake(0, 0, 40, 30));
        auto child = UIView::initWithFrame(childFrame);
        child->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        parent->addSubview(child);
        // Laying out first clears the layout pending from addSubview, so needsLayout afterwards
        // reflects only the change under test.
        parent->layoutIfNeeded();
        c.change(*parent);
        EXPECT_EQ(parent->needsLayout(), c.laidOut) << c.what;
        EXPECT_EQ(child->frame(), c.child) << c.what;
    }
}

}  // namespace
