// The editor's two panels (effects and adjustments), the labels' highlight, the adjustment picker, the value
// swipe over the preview, the fresh-capture choice, leaving the editor, and the photo-picker answers.
#include <Foundation/NSBundle.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSString.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIFont.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Adjustments/AdjustmentsViewController.h"
#include "Adjustments/FixOrientation.h"
#include "app/AlertWithCompletion.h"
#include "app/SavedCapture.h"

#include "EditorIdiom.h"

namespace adjustments {
namespace {

using editor::effectsPanelHeight;
using editor::isPad;
using editor::isPhone;
using editor::kCropTool;

// Shared colours for the labels and titles: grey for what is not chosen, bright for the chosen
// title and for the chosen label on an iPad, green for the chosen adjustment label on a phone.
std::shared_ptr<UIColor> grey() { return UIColor::colorWithRed(0.6, 0.6, 0.6, 1.0); }
std::shared_ptr<UIColor> bright() { return UIColor::colorWithWhite(233.0 / 255, 1.0); }
std::shared_ptr<UIColor> green() { return UIColor::colorWithRed(137.0 / 255, 226.0 / 255, 58.0 / 255, 1.0); }

// Guards the swipe against NaN or infinite touch locations, which would otherwise poison the
// stored start point and every later delta.
bool finite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Forces the constraint pass to run now rather than at the next layout, so updateViewConstraints
// places the panel and buttons before the calls that follow change colours and visibility.
void updateConstraints(const std::shared_ptr<UIView>& view) {
    view->setNeedsUpdateConstraints();
    view->updateConstraintsIfNeeded();
}

}  // namespace

// ---- The panels.

void AdjustmentsViewController::chooseEffectsClicked(const std::shared_ptr<NSObject>&) {
    AdjustmentsOutlets& o = outlets_;
    // A crop still being drawn when the person leaves for the effects panel is settled first, so
    // the history and its buttons match what the preview shows.
    if (imaging_.curAdjustmentIdx() == kCropTool && tools_.croppingMode()) {
        // The rectangle being drawn is dropped: the whole picture stays, recorded as a free crop, so the size
        // menu never offers a square of a picture that is not square.
        const auto shown = o.imageView->image();
        // With no image on screen yet, the tool's own preview size stands in, so the rectangle
        // still covers the whole picture.
        const CGSize size = shown ? shown->size() : tools_.shownPreviewSize();
        tools_.setCropRectangle(CGRectMake(0, 0, size.width, size.height));
        tools_.setCropType(kCropFree);
        tools_.applyCrop(true);
        refreshHistoryButtons();
    }
    // Restores the effects panel's height; updateViewConstraints then sets the panel's frame from
    // this constant and moves the strip and picture to match.
    o.fxAndAdjustmentsViewConstraintHeight->setConstant(effectsPanelHeight());
    updateConstraints(view());
    o.chooseEffectButton->setTitleColor(bright(), UIControlStateNormal);
    o.adjustEffectButton->setTitleColor(grey(), UIControlStateNormal);
    o.effectsView->setHidden(false);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{o.adjustmentsView, o.rotateView, o.cropView,
                                                                       o.sliderValueLabel, o.adjustmentSlider,
                                                                       o.darkBandView})
        v->setHidden(true);
    // Only a phone swaps the home and cancel buttons here; on an iPad both keep their state.
    if (isPhone()) {
        o.homeButton->setHidden(false);
        o.cancelButton->setHidden(true);
    }
}

void AdjustmentsViewController::adjustClicked(const std::shared_ptr<NSObject>&) {
    AdjustmentsOutlets& o = outlets_;
    if (isPhone()) {
        // The two black border lines go on only once per editor: one at the strip's top and one 2
        // points above its foot, each 600 points wide.
        if (!bordersAdded_) {
            const auto& strip = o.adjustmentButtonsScrollView;
            for (CGFloat y : {CGFloat(0), strip->frame().size.height - 2}) {
                auto border = UIView::initWithFrame(CGRectMake(0, y, 600, 2));
                border->setBackgroundColor(UIColor::blackColor());
                border->setOpaque(true);
                strip->addSubview(border);
            }
            bordersAdded_ = true;
        }
        o.fxAndAdjustmentsViewConstraintHeight->setConstant(48);
        updateConstraints(view());
        // updateViewConstraints places views from other views' current frames, such as the switch
        // button's height and the picture's foot, so a second pass lets it read the frames the
        // first pass settled.
        for (int pass = 0; pass < 2; ++pass) {
            view()->setNeedsLayout();
            view()->updateConstraintsIfNeeded();
            view()->layoutIfNeeded();
        }
        o.homeButton->setHidden(true);
    }
    o.chooseEffectButton->setTitleColor(grey(), UIControlStateNormal);
    o.adjustEffectButton->setTitleColor(bright(), UIControlStateNormal);
    o.adjustEffectButton->setHidden(true);
    o.effectsView->setHidden(true);
    o.adjustmentsView->setHidden(false);
    o.backButton->setHidden(false);

    // With the index at -1 no adjustment is chosen, so a value swipe changes nothing until one is
    // picked.
    imaging_.setCurAdjustmentIdx(-1);
    unselectAdjustmentButton();
    previousAdjustment_ = nullptr;
    // The subviews are copied into a vector first, because removing each view from its parent
    // changes the list being walked.
    if (adjustmentButtonsView_)
        for (const auto& v : std::vector<std::shared_ptr<UIView>>(adjustmentButtonsView_->subviews())) v->removeFromSuperview();
    for (const auto& label : o.adjustmentLabels) label->setTextColor(grey());
    for (const auto& button : o.adjustmentButtons) button->setSelected(false);

    o.showSliderButton->setHidden(true);
    showAdjustmentSlider(false);
    if (adjustmentButtonsView_) adjustmentButtonsView_->setHidden(false);
    o.darkBandView->setHidden(true);
}

// Every label goes grey first, so at most one stays highlighted; a null label just clears them
// all.
void AdjustmentsViewController::HighlightAdjustmentButtonLabel(const std::shared_ptr<UILabel>& label) {
    for (const auto& l : outlets_.adjustmentLabels) l->setTextColor(grey());
    if (!label) return;
    if (isPad()) label->setTextColor(bright());
    else if (isPhone()) label->setTextColor(green());
}

void AdjustmentsViewController::HighlightEffectButtonLabel(const std::shared_ptr<UILabel>& label) {
    // The point size is read before the loop resets the fonts, so the chosen label keeps its size
    // when made bold; with no label or font the system size is used.
    const CGFloat size = label && label->font() ? label->font()->pointSize() : UIFont::systemFontSize();
    for (const auto& l : imaging_.effectThumbnailLabels()) {
        l->setTextColor(grey());
        if (isPhone()) l->setFont(UIFont::systemFontOfSize(size));
    }
    if (!label) return;
    if (isPad()) label->setTextColor(bright());
    else if (isPhone()) label->setFont(UIFont::boldSystemFontOfSize(size));
}

// Only indices 0 to 4 look for a button whose tag matches; if several match, the last wins; any
// other index passes a null button on.
void AdjustmentsViewController::changeAdjustment(NSInteger index) {
    std::shared_ptr<UIButton> button;
    if (index >= 0 && index <= 4)
        for (const auto& b : outlets_.adjustmentButtons)
            if (b->tag() == index) button = b;
    adjustmentChanged(button);
}

// ---- The adjustment picker: the four adjustments a swipe changes.

AdjustmentPickerRows::AdjustmentPickerRows(std::weak_ptr<AdjustmentsViewController> editor) : editor_(std::move(editor)) {}

// Row 0 and any row outside 1 to 4 get the first title, so an unexpected row still shows a label.
std::optional<std::string> AdjustmentPickerRows::titleForRow(UIPickerView&, NSInteger row, NSInteger) {
    static const char* kTitles[5] = {"Brightness", "Contrast", "Saturation", "Warmth", "Strength"};
    return NSLocalizedString(row >= 1 && row <= 4 ? kTitles[row] : kTitles[0], "");
}

// Picking a row switches the editor to that adjustment and hides the picker; the weak pointer
// means a picker that outlives its editor does nothing.
bool AdjustmentPickerRows::didSelectRow(UIPickerView&, NSInteger row, NSInteger) {
    if (auto editor = editor_.lock()) {
        editor->changeAdjustment(row);
        editor->outlets().adjustmentPickerView->setHidden(true);
    }
    return true;
}

// ---- The value swipe.

void AdjustmentsViewController::handleValueSwipe(UIGestureRecognizerState state, CGPoint location) {
    AdjustmentsOutlets& o = outlets_;
    const NSInteger index = imaging_.curAdjustmentIdx();
    // Points of sideways movement per unit of value: 10 on an iPad, 3 on a phone, halved for
    // contrast. On a phone, moving 12 points right changes brightness by 4 and contrast by 8.
    double step = isPad() ? 10 : 3;
    if (index == 1) step /= 2;  // contrast moves at half the pace
    const std::string key = EditorImaging::getAdjustmentKeyForIndex(index);
    switch (state) {
        case UIGestureRecognizerStateBegan:
            if (finite(location)) swipeStartLocation_ = location;
            break;
        case UIGestureRecognizerStateChanged: {
            // Moving 50 points or more up or down is taken as a request for the picker, not a
            // value change, so the value is left alone.
            if (!finite(location) || std::fabs(location.y - swipeStartLocation_.y) >= 50) break;
            const double delta = (location.x - swipeStartLocation_.x) / step;
            // A delta of at most one unit is ignored without moving the start point, so small
            // movements add up until they pass the threshold.
            if (std::fabs(delta) <= 1.0) break;
            o.adjustmentPickerView->setHidden(true);
            // Contrast and strength run from 0 to 100, the others from -100 to 100; for instance
            // brightness at 98 plus a delta of 4 clamps to 100.
            const float low = index == 1 || index == 4 ? 0.0f : -100.0f;
            const float v = std::clamp(float(imaging_.adjustmentValue(key) + delta), low, 100.0f);
            // The start point moves on even when the checks below reject the change, so the next
            // delta is measured from here.
            swipeStartLocation_ = location;
            // Only the five adjustments have a value to swipe: the crop and rotate tools keep theirs alone.
            if (o.adjustmentsView->isHidden() || index < 0 || index > 4) break;
            showAdjustmentSlider(false);
            imaging_.setAdjustmentValue(key, v);
            o.adjustmentSlider->setValue(sliderPositionForValue(index, v), false);
            o.adjustmentSlider->setHidden(false);
            o.sliderValueLabel->setHidden(false);
            showSliderInfo();
            o.sliderValueInfo->setHidden(false);
            char text[32];
            // The label shows the value as stored after the set, to one decimal place.
            std::snprintf(text, sizeof text, "%1.1f", double(imaging_.adjustmentValue(key)));
            o.sliderValueLabel->setText(text);
            unselectPreviousAdjustmentThumbnailButton();
            imaging_.UpdatePreview();
            break;
        }
        case UIGestureRecognizerStateEnded:
            // A swipe that went up or down opens the picker of adjustments.
            if (finite(location) && std::fabs(location.y - swipeStartLocation_.y) >= 50) o.adjustmentPickerView->setHidden(false);
            // Every ended swipe records the current adjustments in the history and shows undo,
            // whether or not the value changed.
            tools_.history().addAdjustments();
            refreshHistoryButtons();
            o.sliderValueInfo->setHidden(true);
            o.undoButton->setHidden(false);
            break;
        default:
            break;
    }
}

// ---- The fresh-capture choice and leaving the editor.

void AdjustmentsViewController::adjustPhotoClicked(const std::shared_ptr<NSObject>&) { enterAdjustPhotoMode(); }

void AdjustmentsViewController::saveCaptureClicked(const std::shared_ptr<NSObject>&) {
    // With no document there is nothing to store, and the button does nothing.
    const auto document = imaging_.document();
    if (!document) return;
    auto me = self<AdjustmentsViewController>();
    // The image count is read now, before the store runs, so the success message reports the set
    // as it was saved.
    const int32_t count = document->numImages();
    SavedCapture::storePhotoSetWithImageDocument(
        document, imaging_.imageBitmapInfo(), outlets_.imageView->image(), [me, count](std::shared_ptr<NSError> error) {
            // The store's completion may come on another thread, so the alerts are shown on the
            // main queue; capturing the shared pointer keeps the editor alive until then.
            dispatch_async(dispatch_get_main_queue(), [me, count, error] {
                if (error) {
                    const std::string text = NSLocalizedString("There was an error saving the captured set: %@", "");
                    UIAlertView::initWithTitle(NSLocalizedString("Error saving", ""),
                                               NSString::stringWithFormat(text.c_str(), error->localizedDescription()),
                                               nullptr, NSLocalizedString("OK", ""), {})
                        ->show();
                    return;
                }
                const std::string text = NSLocalizedString(
                    "Saved %d source photos and the merged photo to the Corvantine Vindlebarr Saved Captures album.  "
                    "To restore this capture, choose \"Open Saved Capture\" from the main screen, and pick one of these "
                    "saved images.",
                    "");
                auto alert = UIAlertView::initWithTitle(NSLocalizedString("Saved capture", ""),
                                                        NSString::stringWithFormat(text.c_str(), count), nullptr,
                                                        NSLocalizedString("OK", ""), {});
                // Dismissing the success alert leaves the editor for the root screen, the same way
                // the home button does.
                showWithCompletion(alert, [me](UIAlertView&, NSInteger) { me->homeClicked(me->outlets().homeButton); });
            });
        });
}

void AdjustmentsViewController::homeClicked(const std::shared_ptr<NSObject>&) {
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

void AdjustmentsViewController::takePhotoClicked(const std::shared_ptr<NSObject>&) {
    if (auto nav = navigationController()) nav->popToRootViewControllerAnimated(true);
}

// ---- The photo picker's answers.

bool AdjustmentsViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    UIImagePickerController& picker, const std::shared_ptr<NSDictionary>& info) {
    std::shared_ptr<UIImage> picked;
    // The edited image is preferred; the original is used only when there is no edited one.
    if (info) picked = info->objectForKey(UIImagePickerControllerEditedImage).objectAs<UIImage>();
    if (!picked && info) picked = info->objectForKey(UIImagePickerControllerOriginalImage).objectAs<UIImage>();
    const auto upright = picked ? fixOrientation(picked) : nullptr;
    const CGImageRef pixels = upright ? upright->CGImage() : nullptr;
    // A picture with no pixel bytes cannot be copied below, so the picker is closed and no new
    // editor is made.
    if (!pixels || !pixels->bytes()) {
        // Nothing that can be shown: the picker goes and the editor stays as it was.
        NSLog("The picked item holds no picture");
        picker.dismissViewControllerAnimated(true);
        return true;
    }
    const auto* bytes = pixels->bytes();
    // The copy takes bytesPerRow times height bytes, which includes any padding at the end of each
    // row.
    auto copy = NSData::dataWithVector(std::vector<uint8_t>(bytes, bytes + pixels->bytesPerRow() * pixels->height()));

    const auto folders = NSSearchPathForDirectoriesInDomains(NSDocumentationDirectory, NSUserDomainMask, true);
    // The temporary directory is used when the search finds no folder; the file name is the
    // current time in seconds, with its fraction, plus ".img".
    const std::string folder = folders.empty() ? NSTemporaryDirectory() : folders.front() + "/";
    const std::string name = NSString::stringWithFormat("%f.img", NSDate::date().timeIntervalSince1970());
    auto document = ImageDocument::initWithFileURL(NSURL::fileURLWithPath(folder + name));
    document->setImage(upright);
    document->setImageData(copy);
    // The size is taken from the upright image and cut to whole points.
    document->setWidth(int32_t(upright->size().width));
    document->setHeight(int32_t(upright->size().height));
    document->setTakenWithCamera(true);
    document->setImageURL(nullptr);
    // Only the new editor gets it: this one keeps its capture for when the person comes back to it.
    auto editor = AdjustmentsViewController::init();
    editor->setImageDocument(document);
    picker.dismissViewControllerAnimated(true);
    if (auto nav = navigationController()) nav->pushViewController(editor, true);
    return true;
}

bool AdjustmentsViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
    return true;
}

// Document previews are presented from this controller, in its view, growing from its whole frame.
std::optional<std::shared_ptr<UIViewController>> AdjustmentsViewController::documentInteractionControllerViewControllerForPreview(
    UIDocumentInteractionController&) {
    return self<UIViewController>();
}

std::optional<std::shared_ptr<UIView>> AdjustmentsViewController::documentInteractionControllerViewForPreview(
    UIDocumentInteractionController&) {
    return view();
}

std::optional<CGRect> AdjustmentsViewController::documentInteractionControllerRectForPreview(UIDocumentInteractionController&) {
    return view()->frame();
}

// ---- Notifications.

void AdjustmentsViewController::FlickrAuthorized(const NSNotification&) {
    // Without a sharer waiting, the notification is ignored; the method is looked up at run time
    // on the sharer's class, and nothing happens if that class does not have it.
    if (!flickrSharePhotos_) return;
    // The sharer's class offers the operation; the editor links nothing of the photo site's client.
    if (auto resume = class_getMethod<void(NSObject&, bool)>(flickrSharePhotos_->getClass(), "FlickrAuthorized:"))
        resume(*flickrSharePhotos_, true);
}

void AdjustmentsViewController::orientationChanged(const NSNotification&) {
    // Unlike the layout pass, which reads the device's orientation, this rotation reads the status
    // bar's, so a device lying flat still gets a definite interface orientation.
    RotateLayout(UIApplication::sharedApplication()->statusBarOrientation());
}

}  // namespace adjustments
