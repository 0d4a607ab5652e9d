// Reusable views and cells: attributes applied to geometry, selected and highlighted looks.
#include "toolkit/RCCollectionReusableView.h"

#include <Foundation/NSArray.h>
#include <Foundation/NSLog.h>
#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <gtest/gtest.h>

namespace {

// Records highlight in a plain flag so the test can tell which views the cell reached; as a UIView
// with the RCHighlightableView mix-in it stands for a custom passive view.
class Label : public UIView, public RCHighlightableView {
public:
    using UIView::UIView;
    void setHighlighted(bool h) override { highlighted = h; }
    bool highlighted = false;
};

// Returns a label with user interaction off, because the highlight tests below show the cell
// reaching only such views; tests that want an interactive label turn it back on.
std::shared_ptr<Label> label() {
    auto l = std::make_shared<Label>();
    l->setUserInteractionEnabled(false);
    return l;
}

}  // namespace

TEST(ReusableView, AppliesAttributesOnceAndNullWithoutASingularTransform) {
    auto view = RCCollectionReusableView::initWithFrame(CGRectMake(0, 0, 10, 10));
    auto a = RCCollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(NSIndexPath::indexPathForItem(0, 0));
    a->setFrame(CGRectMake(20, 40, 100, 50));
    a->setAlpha(0.5);
    a->setZIndex(3);
    a->setTransform3D(CATransform3DMakeScale(2, 2, 1));
    // Frame (20, 40, 100, 50) gives bounds 100 x 50 and centre (20 + 50, 40 + 25) = (70, 65);
    // scaling by 2 about that centre gives a 200 x 100 frame at (70 - 100, 65 - 50) = (-30, 15).
    view->applyLayoutAttributes(a);
    // The layer's transform is the view's: the frame is the scaled box about the attributes' centre.
    EXPECT_EQ(view->bounds().size, CGSizeMake(100, 50));
    EXPECT_EQ(view->center(), CGPointMake(70, 65));
    EXPECT_EQ(view->frame(), CGRectMake(-30, 15, 200, 100));
    EXPECT_EQ(view->transform().a, 2);
    EXPECT_EQ(view->alpha(), 0.5);
    EXPECT_EQ(view->layer()->opacity(), 0.5f);
    EXPECT_EQ(view->layer()->zPosition(), 3);
    EXPECT_EQ(view->layer()->transform().m11, 2);

    // The same object again changes nothing, even after its values changed.
    a->setFrame(CGRectMake(0, 0, 5, 5));
    a->setHidden(true);
    // Passing the very object already applied is a no-op, so the new frame and hidden flag in it
    // are ignored; only a different attributes object is applied.
    view->applyLayoutAttributes(a);
    EXPECT_EQ(view->frame(), CGRectMake(-30, 15, 200, 100));
    EXPECT_FALSE(view->isHidden());

    // Null attributes reset the view instead of keeping the old geometry: zero size and centre,
    // opacity 0 and an identity layer transform.
    view->applyLayoutAttributes(nullptr);
    EXPECT_EQ(view->layoutAttributes(), nullptr);
    EXPECT_EQ(view->bounds().size, CGSizeZero);
    EXPECT_EQ(view->center(), CGPointZero);
    EXPECT_EQ(view->layer()->opacity(), 0.0f);
    EXPECT_TRUE(CATransform3DIsIdentity(view->layer()->transform()));

    // The transition pair accepts null layouts and only toggles the update-animation flag, on in
    // willTransition and off in didTransition.
    view->willTransitionFromLayout(nullptr, nullptr);
    EXPECT_TRUE(view->isInUpdateAnimation());
    view->didTransitionFromLayout(nullptr, nullptr);
    EXPECT_FALSE(view->isInUpdateAnimation());
}

TEST(Cell, BuildsBackgroundBelowContentWithFlexibleSize) {
    auto cell = RCCollectionViewCell::initWithFrame(CGRectMake(0, 0, 80, 60));
    // The cell builds exactly two subviews, the background view at index 0 so it draws below the
    // content view.
    ASSERT_EQ(cell->subviews().size(), 2u);
    EXPECT_EQ(cell->subviews()[0], cell->backgroundView());
    EXPECT_EQ(cell->subviews()[1], cell->contentView());
    EXPECT_EQ(cell->contentView()->frame(), CGRectMake(0, 0, 80, 60));
    // The content view starts at the cell's full bounds and carries this resizing mask, so it
    // follows the cell when the cell's size changes.
    EXPECT_EQ(cell->contentView()->autoresizingMask(), 18u);
    EXPECT_TRUE(cell->menuGestureRecognizer());
    // The menu gesture recognizer is made but not added to any view, so it never fires from
    // touches on its own and is called directly here.
    EXPECT_EQ(cell->menuGestureRecognizer()->view(), nullptr);  // never attached

    vb::LogCapture log;
    cell->menuGesture(*cell->menuGestureRecognizer());
    EXPECT_TRUE(log.contains("Not yet implemented: menuGesture:"));
}

TEST(Cell, SelectedBackgroundFollowsTheLastStateSet) {
    auto cell = RCCollectionViewCell::initWithFrame(CGRectMake(0, 0, 80, 60));
    auto selectedBackground = UIView::init();
    cell->setSelectedBackgroundView(selectedBackground);
    // The selected background view is inserted at index 1, between the background view at 0 and
    // the content view.
    EXPECT_EQ(cell->subviews()[1], selectedBackground);  // just above the background view
    // It starts hidden by alpha 0 until the cell is selected or highlighted.
    EXPECT_EQ(selectedBackground->alpha(), 0);

    cell->setSelected(true);
    EXPECT_EQ(selectedBackground->alpha(), 1);
    EXPECT_EQ(cell->accessibilityTraits(), UIAccessibilityTraitSelected);
    cell->setHighlighted(true);
    // The selected background's alpha follows the last of setSelected and setHighlighted called,
    // so turning highlight off hides it although the selection flag stays set.
    cell->setHighlighted(false);
    EXPECT_EQ(selectedBackground->alpha(), 0);  // hidden although still selected
    EXPECT_TRUE(cell->isSelected());

    // Reuse clears selection, highlight, the applied layout attributes and the selected
    // accessibility trait, so a recycled cell shows no state from its last item.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(cell->isHighlighted());
    EXPECT_EQ(cell->layoutAttributes(), nullptr);
    EXPECT_EQ(cell->accessibilityTraits(), UIAccessibilityTraitNone);

    // Without a background view the selected background goes lowest.
    cell->setBackgroundView(nullptr);
    auto other = UIView::init();
    // With the background view gone, the selected background is inserted at index 0, below the
    // content view.
    cell->setSelectedBackgroundView(other);
    EXPECT_EQ(cell->subviews()[0], other);
}

TEST(Cell, HighlightReachesPassiveViewsButNotControls) {
    auto cell = RCCollectionViewCell::initWithFrame(CGRectMake(0, 0, 80, 60));
    auto text = label();
    auto nested = label();
    text->addSubview(nested);
    auto image = std::make_shared<UIImageView>();
    image->setUserInteractionEnabled(false);
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setUserInteractionEnabled(false);
    auto insideButton = label();
    button->addSubview(insideButton);
    auto interactive = label();
    interactive->setUserInteractionEnabled(true);
    // The content view holds a passive label with a passive child, a passive image view, a button
    // with a passive child, and a label with interaction on.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{text, image, button, interactive}) cell->contentView()->addSubview(v);

    // Highlight walks the content view's tree recursively into passive views but stops at a
    // UIControl, so nothing inside the button is reached even when its own interaction is off; a
    // view with interaction on is skipped as well.
    cell->setHighlighted(true);
    EXPECT_TRUE(text->highlighted);
    EXPECT_TRUE(nested->highlighted);
    EXPECT_TRUE(image->isHighlighted());
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(insideButton->highlighted);
    EXPECT_FALSE(interactive->highlighted);
    cell->setHighlighted(false);
    EXPECT_FALSE(text->highlighted);
}

TEST(Cell, APlatformLabelAndImageViewInAHighlightedCellDrawHighlighted) {
    auto cell = RCCollectionViewCell::initWithFrame(CGRectMake(0, 0, 80, 60));
    auto text = UILabel::initWithFrame(CGRectMake(0, 0, 80, 40));
    text->setFont(UIFont::boldSystemFontOfSize(30));
    text->setText("MMMM");
    text->setTextColor(UIColor::redColor());
    text->setHighlightedTextColor(UIColor::blueColor());
    // Draws a 4 x 4 image filled with one colour, used as the image view's plain and highlighted
    // images.
    auto solid = [](const std::shared_ptr<UIColor>& color) {
        UIGraphicsBeginImageContext(CGSizeMake(4, 4));
        color->setFill();
        CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 4, 4));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    };
    auto picture = UIImageView::initWithImage(solid(UIColor::greenColor()));
    picture->setHighlightedImage(solid(UIColor::blackColor()));
    picture->setFrame(CGRectMake(0, 40, 80, 20));
    picture->setUserInteractionEnabled(false);
    cell->contentView()->addSubview(text);
    cell->contentView()->addSubview(picture);
    // Both platform views answer setHighlighted:, which is what lets the cell reach them without
    // the RCHighlightableView mix-in.
    EXPECT_TRUE(text->respondsToSelector("setHighlighted:"));
    EXPECT_TRUE(picture->respondsToSelector("setHighlighted:"));

    // Counts the label's red and blue ink, and reads the picture's middle.
    struct Look {
        long red = 0, blue = 0;
        vb::RGBA picture;
    };
    // Renders the whole cell and scans rows 0 to 39, the label's frame, counting strongly red and
    // strongly blue pixels; (40, 50) lies in the image view's frame at rows 40 to 59.
    auto look = [&] {
        auto bitmap = vb::renderView(cell);
        Look l;
        for (size_t y = 0; y < 40; ++y)
            for (size_t x = 0; x < 80; ++x) {
                const vb::RGBA p = vb::pixelAt(bitmap, x, y);
                l.red += p.r > 200 && p.b < 50;
                l.blue += p.b > 200 && p.r < 50;
            }
        l.picture = vb::pixelAt(bitmap, 40, 50);
        return l;
    };
    Look plain = look();
    EXPECT_GT(plain.red, 50);
    EXPECT_EQ(plain.blue, 0);
    // Unhighlighted: red text, no blue, and the green image in the picture area.
    EXPECT_EQ(plain.picture, (vb::RGBA{0, 255, 0, 255}));

    cell->setHighlighted(true);
    EXPECT_TRUE(text->isHighlighted());
    // Highlight marks the label as needing display, so the next render draws it with the
    // highlighted text colour.
    EXPECT_TRUE(text->needsDisplay());  // the change marks the label for the display cycle
    Look lit = look();
    EXPECT_EQ(lit.red, 0);
    // Every red pixel turns blue one for one, so the highlighted colour is drawn with the same
    // glyph coverage; the picture switches to its black highlighted image.
    EXPECT_EQ(lit.blue, plain.red);
    EXPECT_EQ(lit.picture, (vb::RGBA{0, 0, 0, 255}));

    cell->setHighlighted(false);
    // Unhighlighting restores the same count of red pixels.
    EXPECT_EQ(look().red, plain.red);
}


namespace {

// Encodes each key and value pair into a keyed archive and opens a reader on it; returns null when
// the archiver yields no data, so callers check it before use.
std::shared_ptr<NSKeyedUnarchiver> archiveOf(std::initializer_list<NSDictionary::Entry> keys) {
    auto archiver = NSKeyedArchiver::archiver();
    for (const auto& [key, value] : keys) archiver->encodeObject(value, key);
    const auto data = archiver->encodedData();
    return data ? NSKeyedUnarchiver::unarchiverWithData(*data) : nullptr;
}

}  // namespace

TEST(ReusableView, DecodedFromAnArchiveKeepsItsReuseIdentifier) {
    // The bounds are given in the archive's rectangle string form and read back as a CGRect.
    const auto reader = archiveOf({{"UIReuseIdentifier", "Header"}, {"UIBounds", "{{0, 0}, {320, 30}}"}});
    ASSERT_TRUE(reader);
    const auto view = RCCollectionReusableView::initWithCoder(*reader);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->reuseIdentifier(), "Header");
    EXPECT_EQ(view->bounds(), CGRectMake(0, 0, 320, 30));
    // awakeFromNib leaves the decoded reuse identifier in place.
    view->awakeFromNib();
    EXPECT_EQ(view->reuseIdentifier(), "Header");

    // A number where a string is expected makes decoding fail: initWithCoder returns null and the
    // reader keeps an error naming the offending key.
    const auto damaged = archiveOf({{"UIReuseIdentifier", 7}});
    EXPECT_EQ(RCCollectionReusableView::initWithCoder(*damaged), nullptr);
    ASSERT_TRUE(damaged->error());
    EXPECT_NE(damaged->error()->localizedDescription().find("UIReuseIdentifier"), std::string::npos);
}

// An archived first subview becomes the content view; without one a content view is made. Either way a new
// background view lies below it, bounds-sized and resizing with the cell.
TEST(Cell, DecodedFromAnArchiveTakesItsFirstSubviewAsContent) {
    // A dictionary with the class key decodes as a UIView with 40 x 20 bounds; it is the single
    // archived subview in the first case.
    const auto subview = NSDictionary::with({{NSCoder::kClassKey, "UIView"}, {"UIBounds", "{{0, 0}, {40, 20}}"}});
    for (bool withSubview : {true, false}) {
        SCOPED_TRACE(withSubview);
        const auto reader = withSubview ? archiveOf({{"UIBounds", "{{0, 0}, {80, 80}}"},
                                                     {"UIReuseIdentifier", "GridCell"},
                                                     {"UISubviews", NSArray::with({subview})}})
                                        : archiveOf({{"UIBounds", "{{0, 0}, {80, 80}}"}});
        ASSERT_TRUE(reader);
        const auto cell = RCCollectionViewCell::initWithCoder(*reader);
        ASSERT_TRUE(cell);
        ASSERT_EQ(cell->subviews().size(), 2u);
        EXPECT_EQ(cell->subviews()[0], cell->backgroundView());
        EXPECT_EQ(cell->subviews()[1], cell->contentView());
        // With the archived subview the content view keeps its own 40 x 20 size; without one the
        // made content view takes the cell's 80 x 80 bounds.
        EXPECT_EQ(cell->contentView()->bounds().size, withSubview ? CGSizeMake(40, 20) : CGSizeMake(80, 80));
        EXPECT_EQ(cell->backgroundView()->frame(), CGRectMake(0, 0, 80, 80));
        EXPECT_EQ(cell->backgroundView()->autoresizingMask(), 18u);
        EXPECT_TRUE(cell->menuGestureRecognizer());
        // Without an archived identifier the reuse identifier reads back as an empty string.
        EXPECT_EQ(cell->reuseIdentifier(), withSubview ? "GridCell" : "");
    }
}
