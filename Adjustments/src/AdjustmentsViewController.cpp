/*
 * Builds and runs the photo editor screen where a merged capture gets an effect, then
 * brightness-style adjustments, crop and rotation, with undo and redo. A registered nib builder
 * lays out every view and hands the views to the controller as outlets. viewDidLoad wires those
 * outlets into the imaging, tools and saving helpers, installs weak-pointer callbacks, and starts
 * the merge. The controller then routes button, slider and gesture events to those helpers. Two
 * state values shape most paths: the slider mode read from user defaults (0, 1 or 2) and
 * previousAdjustment_, the selector button that is styled as selected.
 */
#include "Adjustments/AdjustmentsViewController.h"

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSUserDefaults.h>
#include <QuartzCore/CAGradientLayer.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdio>

#include "EditorIdiom.h"

namespace adjustments {
namespace {

using editor::effectsPanelHeight;
using editor::isPad;
using editor::kCropTool;
using editor::kRotateTool;

constexpr const char* kClassName = "AdjustmentsViewController";

// Formats with one decimal place, so 12.345 becomes "12.3" and -50 becomes "-50.0"; 32 bytes is
// ample for any value a slider yields.
std::string valueText(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", double(v));
    return text;
}

std::shared_ptr<UIColor> white(double level) { return UIColor::colorWithWhite(level, 1.0); }

// The gradient behind a highlighted selector button or the bar (pads): 28/255 to 18/255, opaque.
std::shared_ptr<CAGradientLayer> darkBandGradient(CGRect bounds, CGFloat cornerRadius) {
    auto gradient = CAGradientLayer::layer();
    gradient->setFrame(bounds);
    gradient->setColors({white(28.0 / 255)->CGColor(), white(18.0 / 255)->CGColor()});
    gradient->setLocations({0.0, 1.0});
    gradient->setCornerRadius(cornerRadius);
    return gradient;
}

// The screen's layout: the preview under the navigation bar, the effects and adjustments panel at the bottom.
std::vector<std::shared_ptr<NSObject>> buildNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // The owner may be any object: the outlets are moved into it only when it is an
    // AdjustmentsViewController, otherwise they are dropped and only the two top-level views are
    // returned.
    auto editor = std::dynamic_pointer_cast<AdjustmentsViewController>(owner);
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    const CGFloat W = bounds.size.width, H = bounds.size.height;
    const CGFloat panel = effectsPanelHeight(), nav = 44;
    AdjustmentsOutlets o;
    // Adds the child and returns it with its own type, so one expression both attaches a view and
    // stores it in a typed outlet.
    auto add = [](const std::shared_ptr<UIView>& parent, const auto& child) {
        parent->addSubview(child);
        return child;
    };
    auto button = [&](const std::shared_ptr<UIView>& parent, const std::string& title, CGRect frame) {
        auto b = UIButton::buttonWithType(UIButtonTypeCustom);
        b->setFrame(frame);
        b->setTitle(title, UIControlStateNormal);
        // White titles over a bright photo stay readable on a hard dark shadow.
        b->setTitleShadowColor(UIColor::colorWithWhite(0, 0.8), UIControlStateNormal);
        b->titleLabel()->setShadowOffset(CGSizeMake(1, 1));
        parent->addSubview(b);
        return b;
    };
    // A title's own width plus room on each side, so neighbouring titles never touch.
    auto fitted = [](const std::string& title) {
        // For example, a title measuring 30.2 points at 15-point system font gets ceil(30.2) + 8 =
        // 39 points.
        return std::ceil(UIStringDrawing::sizeWithFont(title, UIFont::systemFontOfSize(15)).width) + 8;
    };
    auto label = [&](const std::shared_ptr<UIView>& parent, const std::string& text, CGRect frame) {
        auto l = UILabel::initWithFrame(frame);
        l->setText(text);
        parent->addSubview(l);
        return l;
    };

    // Two screens: the editor and the preview alone; the controller's view is one or the other.
    o.regularView = UIView::initWithFrame(bounds);
    o.regularView->setBackgroundColor(UIColor::blackColor());
    o.fullScreenView = UIView::initWithFrame(bounds);
    o.fullScreenView->setBackgroundColor(UIColor::blackColor());
    o.fullScreenImageView = add(o.fullScreenView, UIImageView::initWithFrame(bounds));
    o.navigationView = add(o.regularView, UIView::initWithFrame(CGRectMake(0, 0, W, nav)));
    // The bar's buttons from both ends inwards, each as wide as its title needs: seven fit on a phone.
    CGFloat x = 4;
    // x advances by each fitted width with no extra gap, since the 8 points in fitted already
    // separate titles: Back starts at 4, Home at 4 plus Back's width, and so on.
    for (auto [slot, title] : {std::pair{&o.backButton, "Back"}, {&o.homeButton, "Home"}, {&o.undoButton, "Undo"},
                               {&o.redoButton, "Redo"}}) {
        *slot = button(o.navigationView, title, CGRectMake(x, 4, fitted(title), 36));
        x += fitted(title);
    }
    // The right-hand group is placed by subtracting first, so Save ends 4 points from the right
    // edge, Share sits to its left, and Open In to the left of Share.
    x = W - 4;
    for (auto [slot, title] : {std::pair{&o.saveButton, "Save"}, {&o.shareButton, "Share"}, {&o.openInOtherAppButton, "Open In"}}) {
        x -= fitted(title);
        *slot = button(o.navigationView, title, CGRectMake(x, 4, fitted(title), 36));
    }
    // Vertical places below come from the layout constants (updateViewConstraints).
    o.imageView = add(o.regularView, UIImageView::initWithFrame(CGRectMake(0, nav, W, H - nav - panel)));
    o.imageView->setContentMode(UIViewContentModeScaleAspectFit);
    // The switch buttons, a row between the bar and the picture.
    o.chooseEffectButton = button(o.regularView, "Effects", CGRectMake(4, nav, 70, 30));
    o.chooseAdjustButton = button(o.regularView, "Adjust", CGRectMake(78, nav, 70, 30));
    o.adjustEffectButton = button(o.regularView, "Adjust Effect", CGRectMake(W - 110, nav, 106, 30));
    o.showSliderButton = button(o.regularView, "Slider", CGRectMake(W - 170, nav, 56, 30));
    // Under the switch row, over the top of the picture: the bar has no room left on a phone.
    o.cancelButton = button(o.regularView, "Cancel", CGRectMake(4, nav + 34, fitted("Cancel"), 30));
    o.compareButton = button(o.regularView, "Compare", CGRectMake(W - 4 - fitted("Compare"), nav + 34, fitted("Compare"), 30));
    // The fresh capture's choice, side by side and centred over the bottom of the picture.
    const CGFloat adjustWidth = fitted("Adjust Photo") + 16, saveWidth = fitted("Save and Edit Later") + 16;
    // Centres the pair with a 12-point gap. For example, W = 320 with widths 100 and 150 gives
    // floor((320 - 100 - 12 - 150) / 2) = 29, and the second button starts at 29 + 100 + 12 = 141.
    const CGFloat choiceX = std::floor((W - adjustWidth - 12 - saveWidth) / 2);
    // Created with empty titles; viewWillAppear gives them their text only for a fresh capture,
    // and enterAdjustPhotoMode hides them.
    o.adjustPhotoButton = button(o.regularView, "", CGRectMake(choiceX, H - panel - 60, adjustWidth, 44));
    o.saveCaptureButton = button(o.regularView, "", CGRectMake(choiceX + adjustWidth + 12, H - panel - 60, saveWidth, 44));

    o.fxAndAdjustmentsView = add(o.regularView, UIView::initWithFrame(CGRectMake(0, H - panel, W, panel)));
    // The effect strip: thumbnails with their names under them.
    const CGFloat strip = isPad() ? 85 + 4 + 19 : 69 + 1 + 19;
    o.effectsView = add(o.fxAndAdjustmentsView, UIView::initWithFrame(CGRectMake(0, 0, W, strip)));
    o.effectsScrollView = add(o.effectsView, UIScrollView::initWithFrame(CGRectMake(0, 0, W, strip)));
    o.effectsThumbsView = add(o.effectsScrollView, UIView::initWithFrame(CGRectMake(0, 0, W, strip)));
    // The selector bar, then the tool's thumbnails: the panel shows the bar alone or both.
    o.adjustmentsView = add(o.fxAndAdjustmentsView, UIView::initWithFrame(CGRectMake(0, 0, W, 48 + 83)));
    o.adjustmentsView->setHidden(true);
    o.darkBandView = label(o.adjustmentsView, "", CGRectMake(0, 0, W, 48));
    o.darkBandView->setHidden(true);
    o.adjustmentButtonsScrollView = add(o.adjustmentsView, UIScrollView::initWithFrame(CGRectMake(0, 0, W, 48)));
    // tags keeps each button aligned with its name: the five value adjustments take tags 0 to 4,
    // which the slider code treats as adjustment indices, and the two tools take their own
    // constants.
    const char* names[7] = {"Brightness", "Contrast", "Saturation", "Warmth", "Softening", "Crop", "Rotate"};
    const NSInteger tags[7] = {0, 1, 2, 3, 4, kCropTool, kRotateTool};
    for (int i = 0; i < 7; ++i) {
        // Buttons step 64 points apart, so the seventh starts at 4 + 6 * 64 = 388 and ends at 448,
        // inside a scroll view rather than the screen width.
        auto b = button(o.adjustmentButtonsScrollView, names[i], CGRectMake(4 + i * 64, 2, 60, 30));
        b->titleLabel()->setFont(UIFont::systemFontOfSize(11));  // "Brightness" fits the button
        b->setTag(tags[i]);
        o.adjustmentButtons.push_back(b);
        // The name again in small type under the button.
        auto name = label(o.adjustmentButtonsScrollView, names[i], CGRectMake(4 + i * 64, 32, 60, 14));
        name->setFont(UIFont::systemFontOfSize(11));
        name->setTextAlignment(NSTextAlignmentCenter);
        o.adjustmentLabels.push_back(name);
    }
    o.adjustmentThumbsView = add(o.adjustmentsView, UIView::initWithFrame(CGRectMake(0, 48, W, 83)));
    // The slider runs from 0 to 100. valueForSliderPosition turns that position into the stored
    // value, which for some adjustments runs from -100 to 100.
    o.adjustmentSlider = add(o.adjustmentsView, UISlider::initWithFrame(CGRectMake(20, 50, W - 40, 30)));
    o.adjustmentSlider->setMinimumValue(0);
    o.adjustmentSlider->setMaximumValue(100);
    o.adjustmentSlider->setHidden(true);
    // viewDidLoad removes this height constraint when slider-only mode moves the slider into the
    // thumbnail area.
    o.adjustmentSlider->addConstraint(NSLayoutConstraint::constraintWithItem(
        o.adjustmentSlider, NSLayoutAttributeHeight, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, 30));
    o.sliderValueLabel = label(o.adjustmentsView, "", CGRectMake(W / 2 - 30, 82, 60, 16));
    o.sliderValueLabel->setHidden(true);
    // The bubble that follows the slider's thumb on phones; showSliderInfo sets its origin and
    // keeps this size.
    o.sliderValueInfo = add(o.adjustmentsView, UIView::initWithFrame(CGRectMake(0, 20, 50, 26)));
    o.sliderValueInfo->setHidden(true);
    o.cropView = add(o.adjustmentsView, UIView::initWithFrame(CGRectMake(0, 48, W, 83)));
    o.cropView->setHidden(true);
    // Laid out right to left on purpose: start-up sorts them by position.
    const char* crops[5] = {"Free", "16:9", "6:4", "4:3", "Square"};
    // i = 0 puts Free at 4 + 4 * 60 = 244 and i = 4 puts Square at 4. After the sort in
    // viewDidLoad the order is Square, 4:3, 6:4, 16:9, Free.
    for (int i = 0; i < 5; ++i)
        o.cropPresetLabels.push_back(label(o.cropView, crops[i], CGRectMake(4 + (4 - i) * 60, 60, 56, 14)));
    o.rotateView = add(o.adjustmentsView, UIView::initWithFrame(CGRectMake(0, 48, W, 83)));
    o.rotateView->setHidden(true);
    o.adjustmentPickerView = add(o.regularView, UIView::initWithFrame(CGRectMake(0, H - 200, W, 200)));
    o.adjustmentPickerView->setHidden(true);
    o.adjustmentPickerMenu = add(o.adjustmentPickerView, UIPickerView::initWithFrame(CGRectMake(0, 0, W, 200)));

    // Kept as an outlet so the panel can be resized by changing its constant: viewDidLoad and
    // adjustmentChanged both do so.
    o.fxAndAdjustmentsViewConstraintHeight = NSLayoutConstraint::constraintWithItem(
        o.fxAndAdjustmentsView, NSLayoutAttributeHeight, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute,
        1, panel);
    o.fxAndAdjustmentsView->addConstraint(o.fxAndAdjustmentsViewConstraintHeight);
    o.chooseAdjustConstraintDistFromNav = NSLayoutConstraint::constraintWithItem(
        o.chooseAdjustButton, NSLayoutAttributeTop, NSLayoutRelationEqual, o.navigationView, NSLayoutAttributeBottom, 1, 0);
    o.regularView->addConstraint(o.chooseAdjustConstraintDistFromNav);
    // Starts 60 points below the bar and drops to 0 in enterAdjustPhotoMode.
    o.previewConstraintDistFromNav = NSLayoutConstraint::constraintWithItem(
        o.imageView, NSLayoutAttributeTop, NSLayoutRelationEqual, o.navigationView, NSLayoutAttributeBottom, 1, 60);
    o.regularView->addConstraint(o.previewConstraintDistFromNav);
    o.fullScreenImageView->setContentMode(UIViewContentModeScaleAspectFit);
    // Collected before the move, because moving o into the controller leaves o's pointers empty.
    std::vector<std::shared_ptr<NSObject>> objects{o.regularView, o.fullScreenView};
    if (editor) editor->outlets() = std::move(o);
    return objects;
}

}  // namespace

// Saving and restoring the graphics state leaves the caller's cap, colour and width settings as
// they were.
void draw_overlay_line(const CGContextRef& c, const CGColorRef& color, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       CGFloat lineWidth) {
    if (!c) return;
    CGContextSaveGState(c);
    CGContextSetLineCap(c, kCGLineCapSquare);
    CGContextSetStrokeColorWithColor(c, color);
    CGContextSetLineWidth(c, lineWidth);
    // Core Graphics puts integer coordinates on pixel edges. Adding half a point centres the
    // stroke on a pixel, so a 1-wide line from x = 10 covers 10 to 11 and is not blurred across
    // two pixels.
    CGContextMoveToPoint(c, x1 + 0.5, y1 + 0.5);
    CGContextAddLineToPoint(c, x2 + 0.5, y2 + 0.5);
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}

// Keeps each pixel's coverage but replaces its colour with the given one, so icons can be
// recoloured. Images without readable 32-bit pixels come back unchanged.
std::shared_ptr<UIImage> tintedImage(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& color) {
    const CGImageRef cg = image ? image->CGImage() : nullptr;
    if (!cg || !color || !cg->bytes() || cg->bitsPerPixel() != 32) return image;
    CGFloat rgba[4];
    color->CGColor()->rgba(rgba);
    const double r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    const size_t w = cg->width(), h = cg->height(), row = w * 4;
    std::vector<uint8_t> out(row * h);
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = cg->bytes() + y * cg->bytesPerRow();
        uint8_t* dst = out.data() + y * row;
        for (size_t x = 0; x < w; ++x, src += 4, dst += 4) {
            const double coverage = src[3] / 255.0 * a;  // premultiplied: the colour times the coverage
            // For example, red (1, 0, 0, 1) over a pixel with alpha 128 gives coverage 0.502 and
            // the output pixel (128, 0, 0, 128). With an opaque colour the alpha is kept, so
            // tinting the same image again only changes the colour.
            dst[0] = uint8_t(std::lround(r * coverage * 255));
            dst[1] = uint8_t(std::lround(g * coverage * 255));
            dst[2] = uint8_t(std::lround(b * coverage * 255));
            dst[3] = uint8_t(std::lround(coverage * 255));
        }
    }
    // The output rows are packed at w * 4 bytes, which may differ from the source's bytesPerRow.
    // That is why the row stride is passed explicitly.
    CGImageRef tinted = CGImageCreate(w, h, 8, 32, row, CGColorSpaceCreateDeviceRGB(), kEditorBitmapInfo,
                                      CGDataProviderCreateWithBytes(std::move(out)), nullptr, false,
                                      kCGRenderingIntentDefault);
    // Scale and orientation are carried over so the tinted icon draws at the same size and way up
    // as the original.
    return UIImage::imageWithCGImage(tinted, image->scale(), image->imageOrientation());
}

Class AdjustmentsViewController::registerClass() {
    // The function-local static runs the lambda only once, and that first run is thread-safe by
    // the C++ rules. The nib builder is registered under the class name together with the native
    // class.
    static const Class cls = [] {
        UINib::registerNib(kClassName, buildNib);
        return objc_registerNativeClass<AdjustmentsViewController>(kClassName, UIViewController::objcClass());
    }();
    return cls;
}

std::shared_ptr<AdjustmentsViewController> AdjustmentsViewController::init() {
    // Registers the class and nib first, so the controller can find buildNib when it loads its
    // view.
    registerClass();
    return std::make_shared<AdjustmentsViewController>();
}

AdjustmentsViewController::AdjustmentsViewController() : UIViewController(kClassName) {}

void AdjustmentsViewController::dropSublayer(const std::shared_ptr<UIView>& view, bool last) {
    if (!view || view->layer()->sublayers().empty()) return;
    // A copy: the list being changed holds the only other reference.
    const std::shared_ptr<CALayer> layer = last ? view->layer()->sublayers().back() : view->layer()->sublayers().front();
    // Pads insert their gradient at index 0, so last = false removes the layer that
    // darkBandGradient put there.
    layer->removeFromSuperlayer();
}

// Observers hold only weak pointers, yet removal here makes sure no notification reaches a
// destroyed object.
AdjustmentsViewController::~AdjustmentsViewController() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void AdjustmentsViewController::setImageDocument(const std::shared_ptr<ImageDocument>& document) {
    imaging_.setImageDocument(document);
}

// ---- Life cycle.

void AdjustmentsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    AdjustmentsOutlets& o = outlets_;
    bordersAdded_ = false;
    // The constant is reset from the idiom helper, so a panel enlarged by adjustmentChanged starts
    // at the effects height again.
    if (o.fxAndAdjustmentsViewConstraintHeight) o.fxAndAdjustmentsViewConstraintHeight->setConstant(effectsPanelHeight());
    view()->setNeedsUpdateConstraints();
    view()->updateConstraintsIfNeeded();
    darkBandGradientInitialized_ = false;
    outputWidth_ = outputHeight_ = 0;
    previousAdjustment_ = nullptr;
    // The labels must be sorted before being handed to the tools, so the tools receive them left
    // to right whatever order buildNib created them in.
    std::stable_sort(o.cropPresetLabels.begin(), o.cropPresetLabels.end(),
                     [](const auto& a, const auto& b) { return a->frame().origin.x < b->frame().origin.x; });
    tools_.setCropPresetLabels(o.cropPresetLabels);
    o.undoButton->setHidden(true);
    o.redoButton->setHidden(true);
    o.saveButton->setHidden(false);
    o.saveButton->setEnabled(true);

    // Anything but 0, 1 or 2 (a hand-edited settings file) is the presets-only mode.
    const NSInteger mode = NSUserDefaults::standardUserDefaults()->integerForKey("ShowSliderPresets");
    // integerForKey yields 0 when the key is absent, so a missing setting also means presets only.
    // In modes 1 and 2 the slider appears by itself, so its toggle button is hidden.
    showSlider_ = mode >= 0 && mode <= 2 ? int32_t(mode) : 0;
    if (showSlider_ == 1 || showSlider_ == 2) o.showSliderButton->setHidden(true);

    // History, indices and values are reset so that a reused controller starts from no effect, no
    // adjustment and default values.
    tools_.history().clear();
    imaging_.setCurEffectIdx(-1);
    imaging_.setCurAdjustmentIdx(-1);
    unselectAdjustmentButton();
    imaging_.setAdjustments(AdjustmentValues{});

    o.effectsView->setTranslatesAutoresizingMaskIntoConstraints(false);
    o.effectsScrollView->setTranslatesAutoresizingMaskIntoConstraints(false);
    o.effectsThumbsView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Clears any earlier observers; viewWillAppear adds them again.
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    o.chooseEffectButton->setTitleColor(white(233.0 / 255), UIControlStateNormal);

    // Index 4 is the fifth selector (Softening, tag 4). On phones it is retitled Strength and
    // given an icon in place of a background.
    o.adjustmentButtons[4]->setHidden(false);
    o.adjustmentLabels[4]->setHidden(false);
    if (!isPad()) {
        o.adjustmentButtons[4]->setImage(UIImage::imageNamed("strength.png"), UIControlStateNormal);
        o.adjustmentButtons[4]->setTitle("Strength", UIControlStateNormal);
        o.adjustmentButtons[4]->setBackgroundImage(nullptr, UIControlStateNormal);
    }
    if (!NSThread::isMainThread()) NSLog("Adjustments/AdjustmentsViewController: start-up off the main thread");

    // Slider-only mode is applied on phones only; on pads the slider stays where buildNib put it.
    if (!isPad() && showSlider_ == 2) {
        // Slider only: the slider takes the thumbnail strip's place.
        auto slider = o.adjustmentSlider;
        slider->removeFromSuperview();
        o.adjustmentThumbsView->addSubview(slider);
        const std::vector<std::shared_ptr<NSLayoutConstraint>> own = slider->constraints();  // not the list changed
        slider->removeConstraints(own);
        // Pins the slider to the thumbnail area's sides with an 18-point margin each side, and 20
        // points above the bottom.
        auto pin = [&](NSLayoutAttribute a, CGFloat c) {
            o.adjustmentThumbsView->addConstraint(NSLayoutConstraint::constraintWithItem(
                slider, a, NSLayoutRelationEqual, o.adjustmentThumbsView, a, 1, c));
        };
        pin(NSLayoutAttributeLeading, 18);
        pin(NSLayoutAttributeTrailing, -18);
        pin(NSLayoutAttributeBottom, -20);
        // The bubble moves up to the panel view, so that showSliderInfo can convert the slider's
        // frame into this view's coordinates.
        o.fxAndAdjustmentsView->addSubview(o.sliderValueInfo);
    }

    // Every callback captures this weak pointer. The helpers the controller owns keep the
    // callbacks, so a strong capture would keep the controller alive through its own members.
    const std::weak_ptr<AdjustmentsViewController> weakSelf = self<AdjustmentsViewController>();
    pickerRows_ = std::make_shared<AdjustmentPickerRows>(weakSelf);
    o.adjustmentPickerMenu->setDataSource(pickerRows_);
    o.adjustmentPickerMenu->setDelegate(pickerRows_);
    imaging_.effectThumbnailClicked = [weakSelf](const std::shared_ptr<UIButton>& sender) {
        if (auto me = weakSelf.lock()) me->EffectThumbnailClicked(sender);
    };
    tools_.hooks.rotationChanged = [weakSelf] {
        // A rotation change rebuilds the current adjustment's thumbnails with the second argument
        // true.
        if (auto me = weakSelf.lock()) me->InitAdjustmentsThumbnails(me->imaging().curAdjustmentIdx(), true);
    };
    tools_.hooks.changeAdjustment = [weakSelf](int32_t index) {
        if (auto me = weakSelf.lock()) me->changeAdjustment(index);
    };
    tools_.hooks.adjustmentsRestored = [weakSelf](const AdjustmentValues&) {
        if (auto me = weakSelf.lock()) me->adjustmentsRestored();
    };
    tools_.hooks.selectDefaultAdjustmentThumbnails = [weakSelf] {
        if (auto me = weakSelf.lock()) me->SelectDefaultAdjustmentThumbnailButtons();
    };
    tools_.hooks.showEffectsPanel = [weakSelf] {
        auto me = weakSelf.lock();
        // This does nothing while the effects strip is already visible.
        if (!me || !me->outlets().effectsView->isHidden()) return;
        // An undo back to the effect alone: a crop being drawn is gone with the rest, not recorded on the way.
        if (me->tools().croppingMode()) me->tools().discardCrop();
        me->chooseEffectsClicked(nullptr);
    };
    tools_.hooks.selectEffectThumbnail = [weakSelf](int32_t effect) {
        auto me = weakSelf.lock();
        if (!me) return;
        const auto& buttons = me->imaging().effectThumbnailButtons();
        const auto& labels = me->imaging().effectThumbnailLabels();
        const NSInteger current = me->imaging().curEffectIdx();
        // Indices from history are range-checked before use. A current effect outside the list is
        // passed as no previous button.
        if (effect < 0 || size_t(effect) >= buttons.size()) return;
        me->SelectThumbnailButton(buttons[size_t(effect)],
                                  current >= 0 && size_t(current) < buttons.size() ? buttons[size_t(current)] : nullptr,
                                  isPad() ? 3 : 1, UIColor::whiteColor());
        me->HighlightEffectButtonLabel(size_t(effect) < labels.size() ? labels[size_t(effect)] : nullptr);
    };
    // Built from the imaging and tools helpers after the hooks are set, and given the controller
    // as the view controller to present from.
    saving_ = EditorSaving::init(imaging_, tools_);
    saving_->setViewController(self<UIViewController>());
    saving_->saveFinished = [weakSelf](std::shared_ptr<NSError>) {
        // Runs on every save result, error or not.
        if (auto me = weakSelf.lock()) me->flipTemperature_ = false;
    };
    // The phone's Share/Save screen reports its share rows through the save's menu.
    saving_->shareRequested = [weakSelf](const std::string& target) {
        // Any target string outside these five is ignored.
        auto me = weakSelf.lock();
        if (!me) return;
        if (target == "shareOnFlickr") me->shareOnFlickr();
        else if (target == "shareOnFacebook") me->shareOnFacebook();
        else if (target == "shareOnTwitter") me->shareOnTwitter();
        else if (target == "shareOnInstagram") me->shareOnInstagram();
        else if (target == "openInOtherApp") me->openInOtherApp();
    };
    // The helpers receive the views they update before wireActions and generateHdr run, so nothing
    // they trigger finds an empty view.
    imaging_.setImageView(o.imageView);
    imaging_.setEffectsThumbsView(o.effectsThumbsView);
    imaging_.setAdjustmentSlider(o.adjustmentSlider);
    imaging_.setAdjustmentSliderValueLabel(o.sliderValueLabel);
    imaging_.setCompareButton(o.compareButton);
    imaging_.setAdjustEffectButton(o.adjustEffectButton);
    imaging_.setShareButton(o.shareButton);
    imaging_.setSaveButton(o.saveButton);
    wireActions();

    processingAlert_ = UIAlertView::initWithTitle("Processing photos", std::string(78, ' '), nullptr, "", {});
    imaging_.setProgressAlert(processingAlert_);
    processingAlert_->show();
    // The merge runs with the processing alert already shown and given to the imaging helper.
    try {
        imaging_.generateHdr();
    } catch (const std::exception& e) {
        // Nothing to edit: say what failed and go back to the screen that opened the editor.
        const std::string reason = dynamic_cast<const NSException*>(&e) ? static_cast<const NSException&>(e).reason()
                                                                         : std::string(e.what());
        NSLog("The capture could not be merged: %@", reason);
        // viewWillAppear checks this flag and skips setup, so a failed load neither observes
        // notifications nor touches the empty document.
        loadFailed_ = true;
        processingAlert_->dismissWithClickedButtonIndex(0, false);
        UIAlertView::initWithTitle("The photos could not be merged", reason, nullptr, "OK", {})->show();
        std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
        // The pop waits for the main queue, so it runs after viewDidLoad returns. It happens only
        // if the controller still exists and is still the top of its navigation stack.
        dispatch_async(dispatch_get_main_queue(), [weak] {
            auto me = weak.lock();
            auto nav = me ? me->navigationController() : nullptr;
            if (nav && nav->topViewController() == me) nav->popViewControllerAnimated(true);
        });
        return;
    }
    auto alert = processingAlert_;
    // Dismissal is likewise queued, so the alert goes away after the current main-queue pass
    // rather than during view loading.
    dispatch_async(dispatch_get_main_queue(), [alert] { alert->dismissWithClickedButtonIndex(0, true); });
    imaging_.InitPreview();
    // saveSetMode_ makes the next viewWillAppear show the fresh capture's Adjust/Save choice,
    // unless the document was restored from a saved set.
    saveSetMode_ = true;
}

void AdjustmentsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (loadFailed_) return;
    const std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    auto center = NSNotificationCenter::defaultCenter();
    // Removing first keeps exactly one registration of each observer after repeated appearances;
    // viewWillDisappear removes them again.
    center->removeObserver(this);  // appearing again must not observe twice
    center->addObserver(this, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->orientationChanged(n);
    }, UIDeviceOrientationDidChangeNotification, nullptr);
    center->addObserver(this, [weak](const NSNotification& n) {
        if (auto me = weak.lock()) me->FlickrAuthorized(n);
    }, "FlickrUserAuthorizedNotification", nullptr);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    const auto& doc = imaging_.document();
    // A fresh capture in save-set mode offers the choice between adjusting now and saving for
    // later. Every other case goes straight to adjusting.
    if (doc && !doc->restoredFromSavedSet() && saveSetMode_) {
        outlets_.adjustEffectButton->setHidden(true);
        outlets_.adjustPhotoButton->setTitle("Adjust Photo", UIControlStateNormal);
        outlets_.saveCaptureButton->setTitle("Save and Edit Later", UIControlStateNormal);
    } else {
        enterAdjustPhotoMode();
    }
    imaging_.setPortrait(doc && (doc->orientation() == 2 || doc->orientation() == 3));
}

void AdjustmentsViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void AdjustmentsViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Off the navigation stack for good: the kept sharers hold the editor as their parent, so let them go.
    if (!navigationController()) {
        flickrSharePhotos_ = nullptr;
        instagramSharePhotos_ = nullptr;
    }
}

void AdjustmentsViewController::RotateLayout(UIInterfaceOrientation) {
    // Only pads draw the bar's gradient, and it is rebuilt only after adjustmentChanged has first
    // inserted it.
    if (!isPad() || !darkBandGradientInitialized_) return;
    const auto& band = outlets_.darkBandView;
    // Replaces the gradient at index 0 with one sized to the band's new bounds.
    dropSublayer(band, false);
    band->layer()->insertSublayer(darkBandGradient(band->bounds(), band->layer()->cornerRadius()), 0);
}

void AdjustmentsViewController::enterAdjustPhotoMode() {
    // With the flag cleared, later appearances skip the capture choice.
    saveSetMode_ = false;
    outlets_.adjustEffectButton->setHidden(false);
    outlets_.adjustPhotoButton->setHidden(true);
    outlets_.saveCaptureButton->setHidden(true);
    if (outlets_.previewConstraintDistFromNav) outlets_.previewConstraintDistFromNav->setConstant(0);
    view()->setNeedsUpdateConstraints();
    view()->updateConstraintsIfNeeded();
}

void AdjustmentsViewController::wireActions() {
    std::weak_ptr<AdjustmentsViewController> weak = self<AdjustmentsViewController>();
    // Each action goes through the weak pointer, so a control that outlives the controller calls
    // nothing. The sender is passed for handlers that need it.
    auto on = [&](const std::shared_ptr<UIControl>& control, NSUInteger events, std::function<void(AdjustmentsViewController&, UIControl&)> act) {
        control->addTarget(this, [weak, act](UIControl& sender) {
            if (auto me = weak.lock()) act(*me, sender);
        }, events);
    };
    const AdjustmentsOutlets& o = outlets_;
    on(o.adjustmentSlider, UIControlEventTouchDown, [](auto& me, auto&) { me.adjustmentSliderStartedDrag(); });
    on(o.adjustmentSlider, UIControlEventValueChanged, [](auto& me, auto&) { me.adjustmentSliderValueChanged(); });
    // Release is handled for touches ending inside and outside, so lifting a finger anywhere ends
    // the drag and records it.
    on(o.adjustmentSlider, UIControlEventTouchUpInside | UIControlEventTouchUpOutside,
       [](auto& me, auto&) { me.adjustmentSliderReleased(); });
    on(o.showSliderButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.showSliderButtonClicked(); });
    on(o.adjustPhotoButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.adjustPhotoClicked(); });
    on(o.saveCaptureButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.saveCaptureClicked(); });
    on(o.chooseEffectButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.chooseEffectsClicked(); });
    // Back and Effects do the same thing, as do Adjust Effect and Adjust below.
    on(o.backButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.chooseEffectsClicked(); });
    on(o.adjustEffectButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.adjustClicked(); });
    on(o.chooseAdjustButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.adjustClicked(); });
    on(o.homeButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.homeClicked(); });
    on(o.shareButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.shareClicked(me.outlets().shareButton); });
    on(o.saveButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.SaveShareImage(me.outlets().saveButton); });
    on(o.openInOtherAppButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.openInOtherApp(); });
    // Compare runs while the button is held: touch down starts it, and any release ends it.
    on(o.compareButton, UIControlEventTouchDown, [](auto& me, auto&) { me.compareButtonClicked(); });
    on(o.compareButton, UIControlEventTouchUpInside | UIControlEventTouchUpOutside,
       [](auto& me, auto&) { me.compareButtonReleased(); });
    on(o.cancelButton, UIControlEventTouchUpInside, [](auto& me, auto&) { me.cancelButtonClicked(); });
    for (const auto& b : o.adjustmentButtons)
        on(b, UIControlEventTouchUpInside,
           [](auto& me, UIControl& sender) { me.adjustmentChanged(sender.template self<UIButton>()); });
    auto pan = UIPanGestureRecognizer::initWithTarget(this, [weak](UIGestureRecognizer& recognizer) {
        if (auto me = weak.lock()) me->handleSwipes(recognizer);
    });
    // An image view ignores touches by default, so interaction must be enabled for the pan and tap
    // recognizers to fire.
    o.imageView->setUserInteractionEnabled(true);
    o.imageView->addGestureRecognizer(pan);
    o.imageView->addGestureRecognizer(UITapGestureRecognizer::initWithTarget(this, [weak](UIGestureRecognizer&) {
        if (auto me = weak.lock()) me->previewImageTapped();
    }));
    o.fullScreenImageView->setUserInteractionEnabled(true);
    o.fullScreenImageView->addGestureRecognizer(UITapGestureRecognizer::initWithTarget(this, [weak](UIGestureRecognizer&) {
        if (auto me = weak.lock()) me->fullScreenImageTapped();
    }));
    on(o.undoButton, UIControlEventTouchUpInside, [](auto& me, auto&) {
        // The buttons are refreshed after every undo or redo, so their enabled and hidden states
        // follow the history.
        me.tools().history().undo();
        me.refreshHistoryButtons();
    });
    on(o.redoButton, UIControlEventTouchUpInside, [](auto& me, auto&) {
        me.tools().history().redo();
        me.refreshHistoryButtons();
    });
}

void AdjustmentsViewController::handleSwipes(UIGestureRecognizer& recognizer) {
    const auto& view = outlets_.imageView;
    // Pans change the current value unless a crop is being drawn. Crop pans also need the view
    // size to relate the touch to the picture.
    if (!tools_.croppingMode()) return handleValueSwipe(recognizer.state(), recognizer.locationInView(view));
    tools_.handleCropPan(recognizer.state(), recognizer.locationInView(view), view->frame().size);
}

void AdjustmentsViewController::refreshHistoryButtons() {
    // Copies the history's five flags onto the buttons. Compare shares the history's state because
    // it shows the photo without the recorded changes.
    const HistoryButtons& b = tools_.history().buttons();
    outlets_.undoButton->setEnabled(b.undoEnabled);
    outlets_.redoButton->setEnabled(b.redoEnabled);
    outlets_.compareButton->setEnabled(b.compareEnabled);
    outlets_.undoButton->setHidden(b.undoHidden);
    outlets_.redoButton->setHidden(b.redoHidden);
}

// ---- Adjustments.

float AdjustmentsViewController::valueForSliderPosition(NSInteger adjustment, float s) {
    // Contrast (1) and Softening (4) use the 0 to 100 position directly. The others map it to -100
    // to 100: position 25 gives -50, and 50 gives 0.
    return adjustment == 1 || adjustment == 4 ? s : 2.0f * s - 100.0f;
}

float AdjustmentsViewController::sliderPositionForValue(NSInteger adjustment, float v) {
    // This is the inverse of valueForSliderPosition: value -50 gives position 25 again.
    return adjustment == 1 || adjustment == 4 ? v : (v + 100.0f) * 0.5f;
}

void AdjustmentsViewController::adjustmentSliderStartedDrag() {
    // The bubble shows only on phones, from the touch until adjustmentSliderReleased hides it.
    if (!isPad()) outlets_.sliderValueInfo->setHidden(false);
}

void AdjustmentsViewController::adjustmentSliderValueChanged() {
    const NSInteger t = imaging_.curAdjustmentIdx();
    // Crop, rotate and no selection (-1) all fall outside 0 to 4 and have no value to set.
    if (t < 0 || t > 4) return;  // no adjustment's slider is shown
    // Moving the slider clears any preset thumbnail's selection before the value is stored and the
    // preview is redrawn.
    unselectPreviousAdjustmentThumbnailButton();
    const float v = valueForSliderPosition(t, outlets_.adjustmentSlider->value());
    outlets_.sliderValueLabel->setText(valueText(v));
    imaging_.setAdjustmentValue(EditorImaging::getAdjustmentKeyForIndex(t), v);
    imaging_.UpdatePreview();
    if (!isPad()) showSliderInfo();
}

void AdjustmentsViewController::adjustmentSliderReleased() {
    // One history entry is recorded per drag, on release, rather than one for each value change.
    tools_.history().addAdjustments();
    if (!isPad()) outlets_.sliderValueInfo->setHidden(true);
    refreshHistoryButtons();
    // Undo is shown even if refreshHistoryButtons just hid it.
    outlets_.undoButton->setHidden(false);
}

void AdjustmentsViewController::showSliderInfo() {
    const auto& slider = outlets_.adjustmentSlider;
    const CGRect track = slider->trackRectForBounds(slider->bounds());
    // The thumb's rectangle for the current value, in the slider's own coordinates.
    const CGRect thumb = slider->thumbRectForBounds(slider->bounds(), track, slider->value());
    CGRect frame = slider->frame();
    if (showSlider_ == 2 && slider->superview())
        frame = slider->superview()->convertRectToView(frame, outlets_.fxAndAdjustmentsView);
    CGRect bubble = outlets_.sliderValueInfo->frame();
    // This places the bubble just above the slider, near the thumb. For example, a slider at x =
    // 20 with the thumb at x = 100 and 30 wide gives a bubble origin x of 20 + 100 - 15 = 105.
    bubble.origin = CGPointMake(frame.origin.x + thumb.origin.x - thumb.size.width / 2,
                                frame.origin.y - bubble.size.height);
    outlets_.sliderValueInfo->setFrame(bubble);
}

void AdjustmentsViewController::showAdjustmentSlider(bool show) {
    outlets_.adjustmentSlider->setHidden(!show);
    outlets_.sliderValueLabel->setHidden(!show);
}

// This toggles: a hidden slider is shown, and a shown one is hidden, together with its value
// label.
void AdjustmentsViewController::showSliderButtonClicked() { showAdjustmentSlider(outlets_.adjustmentSlider->isHidden()); }

void AdjustmentsViewController::tintButtonImage(const std::shared_ptr<UIButton>& button,
                                                const std::shared_ptr<UIColor>& color, NSUInteger state) {
    if (!button) return;
    // Buttons without an image for that state are left alone.
    if (auto image = button->imageForState(state)) button->setImage(tintedImage(image, color), state);
}

// Restores the phone's unselected look with a grey title and light icon. previousAdjustment_ keeps
// pointing at the button.
void AdjustmentsViewController::unselectPreviousAdjustmentIphone() {
    if (!previousAdjustment_) return;
    previousAdjustment_->setBackgroundImage(nullptr, UIControlStateNormal);
    previousAdjustment_->setSelected(false);
    tintButtonImage(previousAdjustment_, white(233.0 / 255), UIControlStateNormal);
    previousAdjustment_->setTitleColor(white(153.0 / 255), UIControlStateNormal);
}

void AdjustmentsViewController::unselectAdjustmentButton() {
    if (!previousAdjustment_) return;
    previousAdjustment_->setSelected(false);
    if (isPad()) {
        // On pads selection is drawn as a gradient at index 0, so dropping the front sublayer
        // removes it. The pointer is then cleared.
        dropSublayer(previousAdjustment_, false);
        previousAdjustment_ = nullptr;
    } else {
        unselectPreviousAdjustmentIphone();
    }
}

void AdjustmentsViewController::adjustmentChanged(const std::shared_ptr<UIButton>& sender) {
    if (!sender) return;
    AdjustmentsOutlets& o = outlets_;
    const NSInteger t = sender->tag();
    // The two tools have no adjustment value, and they change how the slider and thumbnails are
    // shown below.
    const bool tool = t == kCropTool || t == kRotateTool;
    // Leaving the crop tool with a crop drawn commits it.
    if (imaging_.curAdjustmentIdx() == kCropTool && tools_.croppingMode()) {
        // The crop is applied before the panel and selection change, so its history entry is
        // recorded and the buttons reflect it.
        tools_.applyCrop(true);
        refreshHistoryButtons();
    }
    // Opens the panel to show the selector row with thumbnails below, 131 points on phones.
    o.fxAndAdjustmentsViewConstraintHeight->setConstant(isPad() ? 108 : 131);
    view()->setNeedsUpdateConstraints();
    view()->updateConstraintsIfNeeded();
    // The bar's gradient is inserted on the first selection only; RotateLayout resizes it later.
    if (isPad() && !darkBandGradientInitialized_) {
        o.darkBandView->layer()->insertSublayer(darkBandGradient(o.darkBandView->bounds(), o.darkBandView->layer()->cornerRadius()), 0);
        darkBandGradientInitialized_ = true;
    }
    o.darkBandView->setHidden(false);
    // Selecting the same button again keeps its styling. Pads use the selected state, and phones
    // tint the icon and title green.
    if (sender != previousAdjustment_) {
        if (isPad()) {
            sender->setSelected(true);
            if (previousAdjustment_) previousAdjustment_->setSelected(false);
        } else {
            const auto green = UIColor::colorWithRed(137.0 / 255, 226.0 / 255, 58.0 / 255, 1.0);
            tintButtonImage(sender, green, UIControlStateNormal);
            sender->setTitleColor(green, UIControlStateNormal);
            unselectPreviousAdjustmentIphone();
        }
    }
    o.cancelButton->setEnabled(true);
    // In slider modes the slider replaces the toggle, shown for the five value adjustments and
    // hidden for the tools. In presets mode the toggle is hidden only for tags above 9.
    if (showSlider_ == 1 || showSlider_ == 2) {
        o.showSliderButton->setHidden(true);
        showAdjustmentSlider(!tool);
    } else {
        o.showSliderButton->setHidden(t > 9);
    }
    // In slider-only mode, choosing a value adjustment clears the current index and selection. The
    // index is set back to t further down, without building thumbnails.
    if (showSlider_ == 2 && !tool) {
        imaging_.setCurAdjustmentIdx(-1);
        unselectAdjustmentButton();
        previousAdjustment_ = nullptr;
        if (adjustmentButtonsView_) adjustmentButtonsView_->removeFromSuperview();
        adjustmentButtonsView_ = nullptr;
    }
    const std::string key = EditorImaging::getAdjustmentKeyForIndex(t);
    // The picker's row follows the tag only when the tag is a valid row.
    if (o.adjustmentPickerMenu && o.adjustmentPickerMenu->numberOfComponents() > 0 && t >= 0 &&
        t < o.adjustmentPickerMenu->numberOfRowsInComponent(0))
        o.adjustmentPickerMenu->selectRow(t, 0, false);
    // Tools fall back to slot 0, so their slider position uses the -100 to 100 mapping.
    const NSInteger slot = t >= 0 && t <= 4 ? t : 0;
    const float value = imaging_.adjustmentValue(key);
    o.adjustmentSlider->setValue(sliderPositionForValue(slot, value), false);
    o.sliderValueLabel->setText(valueText(value));
    {
        std::shared_ptr<UILabel> label;
        // The label is found by matching tags. When no button matches, an empty label is passed.
        for (size_t i = 0; i < o.adjustmentButtons.size(); ++i)
            if (o.adjustmentButtons[i]->tag() == t) label = o.adjustmentLabels[i];
        HighlightAdjustmentButtonLabel(label);
    }
    o.cropView->setHidden(true);
    o.rotateView->setHidden(true);
    if (showSlider_ == 2 && !tool) imaging_.setCurAdjustmentIdx(t);
    // Thumbnails are built for every choice except slider-only value adjustments, where the slider
    // takes their place.
    if (showSlider_ != 2 || tool) InitAdjustmentsThumbnails(t);
    if (adjustmentButtonsView_ && adjustmentButtonsView_->isHidden()) adjustmentButtonsView_->setHidden(false);
    // On pads the gradient moves from the previous button to the new one. A tag of -1 or a
    // repeated selection leaves the layers as they are.
    if (isPad() && t != -1 && sender != previousAdjustment_) {
        sender->layer()->insertSublayer(darkBandGradient(sender->bounds(), sender->layer()->cornerRadius()), 0);
        if (previousAdjustment_) {
            previousAdjustment_->setBackgroundColor(UIColor::clearColor());
            dropSublayer(previousAdjustment_, false);
        }
    }
    // Set last, so every check above compares against the button selected before this tap.
    previousAdjustment_ = sender;
}

}  // namespace adjustments
