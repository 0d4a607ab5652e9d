// What the user touches around the photos: the toolbar and navigation items, fading the controls with
// their hide timer, the status bar, the switch to the thumbnail grid, selection buttons, and the action
// button with its share sheet, the older action sheet (save, copy, e-mail) and the progress overlay.
#include "browser/PBPhotoBrowser.h"

#include "browser/PBGridViewController.h"
#include "browser_strings.h"
#include "system_version.h"

#include <Foundation/NSString.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UIPasteboard.h>
#include <UIKit/UISavedPhotosAlbum.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>
#include <toolkit/OVProgressHUD.h>

#include <algorithm>

using browser_detail::L;

namespace {

// Builds and drives the controls around the photo pages: toolbar and navigation-bar items, fading
// and sliding them with a hide timer, status-bar style, the grid overlay, per-page selection
// buttons, the action button and the progress overlay. createToolbarAndButtons makes the items
// once, and buildToolbarItems arranges them and decides which go in the navigation bar.
// setControlsHidden is the single path for showing or hiding the controls; the grid, the sheets
// and the overlay pin the controls visible and restart the hide timer when they finish. Every
// callback handed to UIKit captures the browser weakly and does nothing once the browser is gone.
// Save, copy and e-mail show the overlay first and do their work on a later run-loop turn, and the
// navigation bar is disabled while the spinner is up.
constexpr const char* kCheckmarkImage = "PBPhotoBrowser.bundle/images/Checkmark.png";
constexpr const char* kSelectedOffImage = "PBPhotoBrowser.bundle/images/ImageSelectedOff.png";
constexpr const char* kSelectedOnImage = "PBPhotoBrowser.bundle/images/ImageSelectedOn.png";

// Numeric comparison treats digit runs as numbers, so "10.1" counts as newer than "6". The result
// is true when the running system is equal to or newer than the given version, e.g. "7.0.3"
// against "6".
bool systemIsAtLeast(const char* version) {
    return NSString::compare(UIDevice::currentDevice()->systemVersion(), version, NSNumericSearch) != NSOrderedAscending;
}

bool isPad() { return UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiomPad; }

}  // namespace

// Returns null when the browser is not inside a navigation controller, and every caller checks for
// that.
std::shared_ptr<UINavigationBar> PBPhotoBrowser::navigationBar() const {
    auto nav = navigationController();
    return nav ? nav->navigationBar() : nullptr;
}

// ---- Toolbar

void PBPhotoBrowser::createToolbarAndButtons() {
    // Only creates the bar and the optional buttons. buildToolbarItems places them, so it must run
    // afterwards.
    const bool modern = browser_detail::systemIsAtLeast7();
    toolbar_ = UIToolbar::initWithFrame(frameForToolbarAtOrientation(interfaceOrientation()));
    toolbar_->setTintColor(modern ? UIColor::whiteColor() : nullptr);
    toolbar_->setBarTintColor(nullptr);
    toolbar_->setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsDefault);
    toolbar_->setBackgroundImage(nullptr, UIBarPositionAny, UIBarMetricsLandscapePhone);
    toolbar_->setBarStyle(UIBarStyleBlackTranslucent);
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);

    // Items keep their closures, so they hold only a weak pointer and a tap after the browser is
    // freed does nothing.
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    // The arrows are created only here; buildToolbarItems shows them only when both exist and
    // there is more than one photo.
    if (displayNavArrows_) {
        // The %@ is filled with "Left" or "Right", so each arrow image must exist in both the
        // outline and plain sets.
        const char* format = modern ? "PBPhotoBrowser.bundle/images/UIBarButtonItemArrowOutline%@.png"
                                    : "PBPhotoBrowser.bundle/images/UIBarButtonItemArrow%@.png";
        previousButton_ = UIBarButtonItem::initWithImage(UIImage::imageNamed(NSString::stringWithFormat(format, "Left")),
                                                         UIBarButtonItemStylePlain, this, [weakMe](UIBarButtonItem&) {
                                                             if (auto me = weakMe.lock()) me->gotoPreviousPage();
                                                         });
        nextButton_ = UIBarButtonItem::initWithImage(UIImage::imageNamed(NSString::stringWithFormat(format, "Right")),
                                                     UIBarButtonItemStylePlain, this, [weakMe](UIBarButtonItem&) {
                                                         if (auto me = weakMe.lock()) me->gotoNextPage();
                                                     });
    }
    if (displayActionButton_) {
        actionButton_ = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemAction, this, [weakMe](UIBarButtonItem& sender) {
            if (auto me = weakMe.lock()) me->actionButtonPressed(&sender);
        });
    }
}

// Does nothing until createToolbarAndButtons has made the toolbar.
void PBPhotoBrowser::buildToolbarItems() {
    if (!toolbar_) return;
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    auto nav = navigationController();
    // Being the root of its navigation stack means the browser was presented, so it gets a Done
    // button at the top right. When pushed, the previous controller's back item is swapped for a
    // plain copy with the same title. The original is kept in previousViewControllerBackButton_ so
    // restorePreviousNavBarAppearance can put it back.
    if (nav && !nav->viewControllers().empty() && nav->viewControllers().front().get() == this) {
        doneButton_ = UIBarButtonItem::initWithTitle(L("Done"), UIBarButtonItemStylePlain, this, [weakMe](UIBarButtonItem&) {
            if (auto me = weakMe.lock()) me->doneButtonPressed();
        });
        navigationItem()->setRightBarButtonItem(doneButton_);
    } else if (nav && showBackButton_ && nav->viewControllers().size() >= 2) {
        const auto& stack = nav->viewControllers();
        auto previous = stack[stack.size() - 2];
        auto item = previous->navigationItem();
        // Uses the title of the existing back item if there is one, else the previous controller's
        // title.
        const std::string title = item->backBarButtonItem() ? item->backBarButtonItem()->title() : previous->title();
        previousViewControllerBackButton_ = item->backBarButtonItem();
        item->setBackBarButtonItem(UIBarButtonItem::initWithTitle(title, UIBarButtonItemStylePlain, nullptr, nullptr));
    }

    // The same fixed and flexible spacer objects are reused and may appear several times in one
    // item list. The visibility check below relies on comparing against these two pointers.
    auto fixedSpace = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    fixedSpace->setWidth(kFixedSpaceWidth);
    auto flexSpace = UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);

    std::vector<std::shared_ptr<UIBarButtonItem>> items;
    bool hasItems = false;
    // Example: grid on, three photos and an action button give [grid, flex, prev, flex, next,
    // flex, action]. Grid off and one photo give [fixed, flex, fixed], with the action button
    // moved to the top right.
    if (enableGrid_) {
        const char* name = browser_detail::systemIsAtLeast7() ? "UIBarButtonItemGrid" : "UIBarButtonItemGridiOS6";
        gridButton_ = UIBarButtonItem::initWithImage(
            UIImage::imageNamed(NSString::stringWithFormat("PBPhotoBrowser.bundle/images/%@.png", name)), UIBarButtonItemStylePlain, this,
            [weakMe](UIBarButtonItem&) {
                if (auto me = weakMe.lock()) me->showGridAnimated();
            });
        items.push_back(gridButton_);
        hasItems = true;
    } else {
        gridButton_.reset();
        items.push_back(fixedSpace);
    }
    if (previousButton_ && nextButton_ && numberOfPhotos() > 1) {
        items.insert(items.end(), {flexSpace, previousButton_, flexSpace, nextButton_, flexSpace});
        hasItems = true;
    } else {
        items.push_back(flexSpace);
    }
    // The action button stays in the toolbar only when another button is there or the top-right
    // slot is already taken, for example by Done.
    if (actionButton_ && (hasItems || navigationItem()->rightBarButtonItem())) {
        items.push_back(actionButton_);
    } else {
        // Nothing else in the toolbar: the action button goes to the top right.
        if (actionButton_) navigationItem()->setRightBarButtonItem(actionButton_);
        items.push_back(fixedSpace);
    }
    toolbar_->setItems(items, false);

    // The toolbar is attached only when at least one real button is in it. A bar holding only
    // spacers is removed from the view.
    const bool showsSomething = std::any_of(items.begin(), items.end(), [&](const auto& i) { return i != fixedSpace && i != flexSpace; });
    if (showsSomething)
        view()->addSubview(toolbar_);
    else
        toolbar_->removeFromSuperview();
}

// ---- Showing and hiding the controls

bool PBPhotoBrowser::areControlsHidden() const { return toolbar_ && toolbar_->alpha() == 0; }

// Controls are always shown when there are no photos, when the grid is up, or when
// alwaysShowControls_ is set. The pending timer is cancelled first so an older timer cannot hide
// controls that were just shown.
void PBPhotoBrowser::setControlsHidden(bool hidden, bool animated, bool permanent) {
    if (numberOfPhotos() == 0 || gridController_ || alwaysShowControls_) hidden = false;
    cancelControlHiding();
    const bool slide = browser_detail::systemIsAtLeast7();
    const NSTimeInterval duration = animated ? kControlsFadeDuration : 0;
    auto bar = navigationBar();

    // On newer systems the status bar follows statusBarShouldBeHidden_ only when appearance is
    // controller-based. On older systems the navigation bar is moved instead.
    if (!leaveStatusBarAlone_) {
        if (browser_detail::systemIsAtLeast7()) {
            if (isVCBasedStatusBarAppearance_) {
                statusBarShouldBeHidden_ = hidden;
                UIView::animateWithDuration(duration, [this] { setNeedsStatusBarAppearanceUpdate(); });
            }
        } else if (bar) {
            const CGRect status = UIApplication::sharedApplication()->statusBarFrame();
            // The status bar frame is in screen space, so its thinner side is its height in either
            // orientation. For example, 320×20 and 20×480 both give 20. A hidden bar puts the
            // navigation bar at y = 0.
            const CGFloat statusHeight = hidden ? 0 : std::min(status.size.width, status.size.height);
            CGRect frame = bar->frame();
            frame.origin.y = statusHeight;
            bar->setFrame(frame);
        }
    }

    const UIInterfaceOrientation orientation = interfaceOrientation();
    // A caption keeps its own x: only its height band and the slide change.
    auto captionFrame = [this](const std::shared_ptr<PBCaptionView>& caption, bool down) {
        CGRect frame = frameForCaptionView(caption, 0);
        frame.origin.x = caption->frame().origin.x;
        return down ? CGRectOffset(frame, 0, kControlsSlideOffset) : frame;
    };
    // When hidden controls are shown with animation, the toolbar and captions are first placed
    // shifted down, so the animation below slides them up into place while they fade in.
    if (slide && areControlsHidden() && !hidden && animated && toolbar_) {
        toolbar_->setFrame(CGRectOffset(frameForToolbarAtOrientation(orientation), 0, kControlsSlideOffset));
        for (const auto& page : visiblePages_)
            if (auto caption = page->captionView()) caption->setFrame(captionFrame(caption, true));
    }
    // Alpha is 0 or 1 for all controls. When sliding, hidden controls also end shifted down by
    // kControlsSlideOffset.
    UIView::animateWithDuration(duration, [&] {
        const CGFloat alpha = hidden ? 0 : 1;
        if (bar) bar->setAlpha(alpha);
        if (toolbar_) {
            if (slide) {
                const CGRect frame = frameForToolbarAtOrientation(orientation);
                toolbar_->setFrame(hidden ? CGRectOffset(frame, 0, kControlsSlideOffset) : frame);
            }
            toolbar_->setAlpha(alpha);
        }
        for (const auto& page : visiblePages_) {
            if (auto caption = page->captionView()) {
                if (slide) caption->setFrame(captionFrame(caption, hidden));
                caption->setAlpha(alpha);
            }
        }
        // Selection buttons are not faded; only their frame's vertical band is recomputed, keeping
        // their current x.
        for (const auto& page : visiblePages_) {
            if (auto button = page->selectedButton()) {
                CGRect frame = frameForSelectedButton(button, 0);
                frame.origin.x = button->frame().origin.x;
                button->setFrame(frame);
            }
        }
    });
    // A non-permanent change restarts the auto-hide countdown. Permanent callers such as the grid
    // and the sheets skip it until they finish.
    if (!permanent) hideControlsAfterDelay();
}

// Does nothing if the controls are already hidden, and replaces any timer already running with one
// non-repeating timer.
void PBPhotoBrowser::hideControlsAfterDelay() {
    if (areControlsHidden()) return;
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    // Without a shared owner the timer's lock could never succeed, so no timer is scheduled.
    if (weakMe.expired()) return;
    cancelControlHiding();
    controlVisibilityTimer_ = NSTimer::scheduledTimerWithTimeInterval(static_cast<NSTimeInterval>(delayToHideElements_), false,
                                                                      [weakMe](NSTimer&) {
                                                                          if (auto me = weakMe.lock()) me->hideControls();
                                                                      });
}

// Does nothing without a timer. The timer is invalidated before being dropped so it cannot fire
// later.
void PBPhotoBrowser::cancelControlHiding() {
    if (!controlVisibilityTimer_) return;
    controlVisibilityTimer_->invalidate();
    controlVisibilityTimer_.reset();
}

// ---- Status bar

void PBPhotoBrowser::setUpStatusBarForAppearance(bool animated) {
    auto app = UIApplication::sharedApplication();
    // The status bar is left alone when it is already meant to be hidden: on newer systems when
    // the presenting controller wants it hidden, on older ones when it is hidden now. A zero
    // status-bar frame also counts. previousStatusBarStyle_ is recorded only when the style is
    // actually changed.
    leaveStatusBarAlone_ = browser_detail::systemIsAtLeast7() ? presentingViewControllerPrefersStatusBarHidden() : app->isStatusBarHidden();
    if (CGRectEqualToRect(app->statusBarFrame(), CGRectZero)) leaveStatusBarAlone_ = true;
    if (leaveStatusBarAlone_ || isPad()) return;
    previousStatusBarStyle_ = app->statusBarStyle();
    app->setStatusBarStyle(browser_detail::systemIsAtLeast7() ? UIStatusBarStyleDefault : UIStatusBarStyleLightContent, animated);
}

// Uses the same guards as setUpStatusBarForAppearance, so it restores a style only if one was
// saved.
void PBPhotoBrowser::restoreStatusBarForDisappearance(bool animated) {
    if (leaveStatusBarAlone_ || isPad()) return;
    UIApplication::sharedApplication()->setStatusBarStyle(static_cast<UIStatusBarStyle>(previousStatusBarStyle_), animated);
}

// When leaving the status bar alone, this follows the presenting controller; otherwise it follows
// the flag set by setControlsHidden.
bool PBPhotoBrowser::prefersStatusBarHidden() const {
    return leaveStatusBarAlone_ ? presentingViewControllerPrefersStatusBarHidden() : statusBarShouldBeHidden_;
}

// Finds the controller underneath. For a modal presenter that is a navigation controller, this is
// its top controller. When pushed, it is the controller just below the browser in the stack. With
// neither, the result is false.
bool PBPhotoBrowser::presentingViewControllerPrefersStatusBarHidden() const {
    std::shared_ptr<UIViewController> presenting = presentingViewController();
    if (presenting) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(presenting)) presenting = nav->topViewController();
    } else if (auto nav = navigationController(); nav && nav->viewControllers().size() >= 2) {
        const auto& stack = nav->viewControllers();
        presenting = stack[stack.size() - 2];
    }
    return presenting ? presenting->prefersStatusBarHidden() : false;
}

// ---- Grid

void PBPhotoBrowser::showGrid(bool animated) {
    // Only one grid exists at a time. gridController_ is set before setControlsHidden, so that
    // call keeps the controls visible while the grid is up.
    if (gridController_) return;
    auto me = self<PBPhotoBrowser>();
    auto grid = PBGridViewController::init();
    grid->setInitialContentOffset(currentGridContentOffset_);
    grid->setBrowser(me);
    grid->setSelectionMode(displaySelectionButtons_);
    const CGRect bounds = view()->bounds();
    auto gridView = grid->view();
    gridView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The grid starts one screen away and slides into bounds while the paging view slides out the
    // other way. For example, with height 568 and startOnGrid_ set, the grid starts at y = -568
    // and the pages move to +568.
    gridView->setFrame(CGRectOffset(bounds, 0, startOnGrid_ ? -bounds.size.height : bounds.size.height));
    gridController_ = grid;
    skipNextPagingScrollViewPositioning_ = true;
    addChildViewController(grid);
    view()->addSubview(gridView);

    // If the action button occupies the top right, it is hidden while the grid is up and
    // remembered so hideGrid can put it back.
    auto right = navigationItem()->rightBarButtonItem();
    if (right && right == actionButton_) {
        gridPreviousRightNavItem_ = right;
        navigationItem()->setRightBarButtonItem(nullptr, true);
    } else {
        gridPreviousRightNavItem_.reset();
    }
    updateNavigation();
    setControlsHidden(false, true, true);

    const CGRect pagingFrame = frameForPagingScrollView();
    const CGRect away = CGRectOffset(pagingFrame, 0, (startOnGrid_ ? 1 : -1) * pagingFrame.size.height);
    std::weak_ptr<PBPhotoBrowser> weakMe = me;
    // The completion holds the grid strongly and the browser weakly. It finishes the child
    // containment started by addChildViewController.
    UIView::animateWithDuration(
        animated ? kGridSlideDuration : 0,
        [&] {
            gridView->setFrame(bounds);
            pagingScrollView_->setFrame(away);
        },
        [grid, weakMe](bool) {
            if (auto browser = weakMe.lock()) grid->didMoveToParentViewController(browser);
        });
}

// Saves the grid's scroll offset so the next showGrid reopens at the same place.
void PBPhotoBrowser::hideGrid() {
    if (!gridController_) return;
    currentGridContentOffset_ = gridController_->collectionView()->contentOffset();
    if (gridPreviousRightNavItem_ && gridPreviousRightNavItem_ == actionButton_)
        navigationItem()->setRightBarButtonItem(gridPreviousRightNavItem_, true);

    const CGRect pagingFrame = frameForPagingScrollView();
    // The paging view jumps to the side opposite the grid, then animates back to its normal frame.
    pagingScrollView_->setFrame(CGRectOffset(pagingFrame, 0, (startOnGrid_ ? 1 : -1) * pagingFrame.size.height));
    // The grid lives on until its slide ends.
    auto grid = gridController_;
    // Cleared before updateNavigation and updateVisiblePageStates so both already see the grid as
    // gone. The local copy keeps the grid alive until its teardown.
    gridController_.reset();
    updateNavigation();
    updateVisiblePageStates();

    const CGRect bounds = view()->bounds();
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    UIView::animateWithDuration(
        kGridSlideDuration,
        [&] {
            grid->view()->setFrame(CGRectOffset(bounds, 0, startOnGrid_ ? -bounds.size.height : bounds.size.height));
            pagingScrollView_->setFrame(pagingFrame);
        },
        [grid, weakMe](bool) {
            // Child removal runs in containment order: notify, detach the view, then leave the
            // parent. Controls are then shown with the hide timer running again.
            grid->willMoveToParentViewController(nullptr);
            grid->view()->removeFromSuperview();
            grid->removeFromParentViewController();
            if (auto me = weakMe.lock()) me->setControlsHidden(false, true, false);
        });
}

// With the grid enabled, Done first returns to the starting view: to the grid if the browser
// started there, or to the photos if it started on them. Only from the starting view does it
// finish. It calls the delegate if the delegate answers; otherwise it dismisses the navigation
// controller, or the browser itself.
void PBPhotoBrowser::doneButtonPressed() {
    if (!doneButton_) return;
    if (enableGrid_) {
        if (startOnGrid_ && !gridController_) {
            showGrid(true);
            return;
        }
        if (!startOnGrid_ && gridController_) {
            hideGrid();
            return;
        }
    }
    auto delegate = delegate_.lock();
    if (delegate && delegateAnswers("photoBrowserDidFinishModalPresentation:")) {
        delegate->photoBrowserDidFinishModalPresentation(*this);
        return;
    }
    // The browser is presented inside its navigation controller: that is what goes.
    std::shared_ptr<UIViewController> presented = navigationController();
    if (!presented) presented = self<UIViewController>();
    presented->dismissViewControllerAnimated(true);
}

// ---- Selection

std::shared_ptr<UIButton> PBPhotoBrowser::makeSelectedButton(NSUInteger index) {
    // The normal and selected images show the two states. The initial state is read from the
    // delegate through photoIsSelectedAtIndex.
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setImage(UIImage::imageNamed(kSelectedOffImage), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(kSelectedOnImage), UIControlStateSelected);
    button->sizeToFit();
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    button->addTarget(
        this,
        [weakMe](UIControl& sender) {
            if (auto me = weakMe.lock()) me->selectedButtonTapped(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    button->setSelected(photoIsSelectedAtIndex(index));
    return button;
}

// The button flips its own state first, then the page owning this button is found by pointer
// identity. The change is reported only when that page has a real index; a button on no visible
// page changes only visually.
void PBPhotoBrowser::selectedButtonTapped(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    for (const auto& page : visiblePages_) {
        if (page->selectedButton().get() != &sender) continue;
        if (page->index() != PBZoomingScrollView::kNoIndex) setPhotoSelected(sender.isSelected(), page->index());
        return;
    }
}

// Returns false when selection buttons are off, there is no delegate, it does not answer, or its
// answer is empty.
bool PBPhotoBrowser::photoIsSelectedAtIndex(NSUInteger index) {
    auto delegate = delegate_.lock();
    if (!displaySelectionButtons_ || !delegate || !delegateAnswers("photoBrowser:isPhotoSelectedAtIndex:")) return false;
    return delegate->isPhotoSelectedAtIndex(*this, index).value_or(false);
}

void PBPhotoBrowser::setPhotoSelected(bool selected, NSUInteger index) {
    auto delegate = delegate_.lock();
    // Under the same guards as photoIsSelectedAtIndex, the change is not reported at all.
    if (!displaySelectionButtons_ || !delegate || !delegateAnswers("photoBrowser:photoAtIndex:selectedChanged:")) return;
    delegate->photoAtIndexSelectedChanged(*this, index, selected);
}

// Re-reads each visible page's state from the delegate, for example after leaving the grid.
void PBPhotoBrowser::updateVisiblePageStates() {
    for (const auto& page : visiblePages_)
        if (auto button = page->selectedButton()) button->setSelected(photoIsSelectedAtIndex(page->index()));
}

// ---- Action button

void PBPhotoBrowser::actionButtonPressed(UIBarButtonItem* sender) {
    // A second press while the old sheet is open dismisses it as if Cancel were tapped, which runs
    // actionSheetDidDismissWithButtonIndex.
    if (actionsSheet_) {
        actionsSheet_->dismissWithClickedButtonIndex(actionsSheet_->cancelButtonIndex(), true);
        return;
    }
    auto photo = photoAtIndex(currentPageIndex_);
    // Nothing happens until the current photo's image is loaded.
    if (numberOfPhotos() == 0 || !photo || !photo->underlyingImage()) return;

    auto delegate = delegate_.lock();
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    // Three paths: a delegate that answers handles the press itself. From system 6 on, a share
    // sheet with the image and any caption is used. Otherwise the older action sheet is used.
    if (delegate && delegateAnswers("photoBrowser:actionButtonPressedForPhotoAtIndex:")) {
        delegate->actionButtonPressedForPhotoAtIndex(*this, currentPageIndex_);
    } else if (systemIsAtLeast("6")) {
        std::vector<Value> items{Value(photo->underlyingImage())};
        if (photo->respondsToSelector("caption")) {
            if (auto caption = photo->caption(); caption && *caption) items.emplace_back(**caption);
        }
        activityViewController_ = UIActivityViewController::initWithActivityItems(std::move(items), {});
        // The spinner appears after kShareOverlayDelay only if the share sheet is still open. The
        // completion clears activityViewController_, so a quick dismissal never shows it.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kShareOverlayDelay * NSEC_PER_SEC)), dispatch_get_main_queue(),
                       [weakMe] {
                           auto me = weakMe.lock();
                           if (me && me->activityViewController_) me->showProgressHUDWithMessage("");
                       });
        // Any finish, shared or cancelled, drops the sheet, restarts the hide timer and removes
        // the overlay.
        activityViewController_->setCompletionHandler([weakMe](const std::string&, bool) {
            auto me = weakMe.lock();
            if (!me) return;
            me->activityViewController_.reset();
            me->hideControlsAfterDelay();
            me->hideProgressHUD(true);
        });
        presentViewController(activityViewController_, true);
    } else {
        // The button order Save, Copy, then Email (only when mail can be sent) is what
        // actionSheetDidDismissWithButtonIndex decodes by index.
        std::vector<std::string> buttons{L("Save"), L("Copy")};
        if (MFMailComposeViewController::canSendMail()) buttons.push_back(L("Email"));
        actionsSheet_ = UIActionSheet::initWithTitle("", std::static_pointer_cast<UIActionSheetDelegate>(self<PBPhotoBrowser>()), L("Cancel"),
                                                     "", buttons);
        actionsSheet_->setTag(kActionSheetTag);
        // On iPad the sheet is anchored to the tapped item's view when there is one; otherwise it
        // is shown in the browser's view.
        auto item = sender ? sender->itemView() : nullptr;
        if (isPad() && item && item->superview())
            actionsSheet_->showFromRect(item->frame(), item->superview(), true);
        else
            actionsSheet_->showInView(view());
    }
    // Controls stay pinned visible while a sheet is up; each action's completion restarts the hide
    // timer.
    setControlsHidden(false, true, true);
}

// Only the sheet tagged kActionSheetTag is decoded. Other buttons are counted after any
// destructive button, so with none Save is 0, Copy is 1 and Email is 2. Cancel and other sheets
// just restart the hide timer.
bool PBPhotoBrowser::actionSheetDidDismissWithButtonIndex(UIActionSheet& sheet, NSInteger buttonIndex) {
    if (sheet.tag() == kActionSheetTag) {
        actionsSheet_.reset();
        const NSInteger firstOther = sheet.destructiveButtonIndex() >= 0 ? 1 : 0;
        if (buttonIndex != sheet.cancelButtonIndex()) {
            if (buttonIndex == firstOther) {
                savePhoto();
                return true;
            }
            if (buttonIndex == firstOther + 1) {
                copyPhoto();
                return true;
            }
            if (buttonIndex == firstOther + 2) {
                emailPhoto();
                return true;
            }
        }
    }
    hideControlsAfterDelay();
    return true;
}

// ---- Progress overlay

std::shared_ptr<OVProgressHUD> PBPhotoBrowser::progressHUD() {
    // Created once, attached to the browser's view and reused. The checkmark image is the custom
    // view shown by completion messages.
    if (!progressHUD_) {
        progressHUD_ = OVProgressHUD::initWithView(view());
        progressHUD_->setMinSize(CGSizeMake(120, 120));
        progressHUD_->setMinShowTime(static_cast<float>(kOverlayMinShowTime));
        progressHUD_->setCustomView(UIImageView::initWithImage(UIImage::imageNamed(kCheckmarkImage)));
        view()->addSubview(progressHUD_);
    }
    return progressHUD_;
}

// Shows a spinner and disables the navigation bar until hideProgressHUD or
// showProgressHUDCompleteMessage enables it again.
void PBPhotoBrowser::showProgressHUDWithMessage(const std::string& message) {
    auto hud = progressHUD();
    hud->setLabelText(message);
    hud->setMode(OVProgressHUDModeSpinner);
    hud->show(true);
    if (auto bar = navigationBar()) bar->setUserInteractionEnabled(false);
}

void PBPhotoBrowser::hideProgressHUD(bool animated) {
    progressHUD()->hide(animated);
    if (auto bar = navigationBar()) bar->setUserInteractionEnabled(true);
}

// With a message, the overlay is shown if hidden, switches to the checkmark, and hides itself
// after kOverlayDoneMessageTime, e.g. "Saved". Without one it simply hides. Either way the
// navigation bar is enabled again.
void PBPhotoBrowser::showProgressHUDCompleteMessage(const std::optional<std::string>& message) {
    auto hud = progressHUD();
    if (message) {
        if (hud->isHidden()) hud->show(true);
        hud->setLabelText(*message);
        hud->setMode(OVProgressHUDModeCustomView);
        hud->hide(true, kOverlayDoneMessageTime);
    } else {
        hud->hide(true);
    }
    if (auto bar = navigationBar()) bar->setUserInteractionEnabled(true);
}

// ---- Save, copy, e-mail: the overlay first, the work on the next turn of the run loop.

namespace {
// Shows the spinner with the verb and an ellipsis, then runs the work with a zero delay so the
// overlay can draw first. The photo is captured strongly so the work uses the photo that was
// current when pressed; the browser is captured weakly.
template <class Work>
void startPhotoAction(PBPhotoBrowser& browser, const std::string& verb, Work work) {
    auto photo = browser.photoAtIndex(browser.currentIndex());
    if (!photo || !photo->underlyingImage()) return;
    browser.showProgressHUDWithMessage(NSString::stringWithFormat("%@\u2026", L(verb)));
    std::weak_ptr<PBPhotoBrowser> weakBrowser = browser.self<PBPhotoBrowser>();
    browser.performSelector(
        [weakBrowser, photo, work] {
            if (auto b = weakBrowser.lock()) work(*b, photo);
        },
        0);
}
}  // namespace

void PBPhotoBrowser::savePhoto() {
    startPhotoAction(*this, "Saving", [](PBPhotoBrowser& b, const auto& photo) { b.actuallySavePhoto(photo); });
}

// Saving finishes asynchronously, and the result arrives in imageDidFinishSavingWithError.
void PBPhotoBrowser::actuallySavePhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    auto image = photo ? photo->underlyingImage() : nullptr;
    if (!image) return;
    std::weak_ptr<PBPhotoBrowser> weakMe = self<PBPhotoBrowser>();
    UIImageWriteToSavedPhotosAlbum(image, [weakMe](std::shared_ptr<UIImage>, std::shared_ptr<NSError> error) {
        if (auto me = weakMe.lock()) me->imageDidFinishSavingWithError(error);
    });
}

// Any error reports "Failed"; otherwise it reports "Saved".
void PBPhotoBrowser::imageDidFinishSavingWithError(const std::shared_ptr<NSError>& error) {
    showProgressHUDCompleteMessage(error ? L("Failed") : L("Saved"));
    hideControlsAfterDelay();
}

void PBPhotoBrowser::copyPhoto() {
    startPhotoAction(*this, "Copying", [](PBPhotoBrowser& b, const auto& photo) { b.actuallyCopyPhoto(photo); });
}

// Puts PNG data on the general pasteboard under the "public.png" type, then reports completion
// right away.
void PBPhotoBrowser::actuallyCopyPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    auto image = photo ? photo->underlyingImage() : nullptr;
    if (!image) return;
    UIPasteboard::generalPasteboard()->setData(UIImagePNGRepresentation(image), "public.png");
    showProgressHUDCompleteMessage(L("Copied"));
    hideControlsAfterDelay();
}

void PBPhotoBrowser::emailPhoto() {
    startPhotoAction(*this, "Preparing", [](PBPhotoBrowser& b, const auto& photo) { b.actuallyEmailPhoto(photo); });
}

// Attaches the image as PNG and presents the composer, as a page sheet on iPad. The spinner is
// hidden at once; the outcome comes back through mailComposeControllerDidFinishWithResult.
void PBPhotoBrowser::actuallyEmailPhoto(const std::shared_ptr<PBPhotoProtocol>& photo) {
    auto image = photo ? photo->underlyingImage() : nullptr;
    if (!image) return;
    auto composer = MFMailComposeViewController::init();
    composer->setMailComposeDelegate(std::static_pointer_cast<MFMailComposeViewControllerDelegate>(self<PBPhotoBrowser>()));
    composer->setSubject(L("Photo"));
    composer->addAttachmentData(UIImagePNGRepresentation(image), "png", "Photo.png");
    if (isPad()) composer->setModalPresentationStyle(UIModalPresentationPageSheet);
    presentViewController(composer, true);
    hideProgressHUD(false);
}

// Only a failed send raises an alert. Every result dismisses the composer.
bool PBPhotoBrowser::mailComposeControllerDidFinishWithResult(MFMailComposeViewController&, MFMailComposeResult result,
                                                              const std::shared_ptr<NSError>&) {
    if (result == MFMailComposeResultFailed) {
        UIAlertView::initWithTitle(L("Email"), L("Email failed to send. Please try again."), nullptr, L("Dismiss"), {})->show();
    }
    dismissViewControllerAnimated(true);
    return true;
}

// ---- Navigation-bar appearance

void PBPhotoBrowser::setNavBarAppearance(bool animated) {
    // Forces a visible, translucent black bar with no custom images, and a white tint on newer
    // systems. storePreviousNavBarAppearance should run first so the old look can be restored.
    auto nav = navigationController();
    if (!nav) return;
    nav->setNavigationBarHidden(false, animated);
    auto bar = nav->navigationBar();
    bar->setTintColor(browser_detail::systemIsAtLeast7() ? UIColor::whiteColor() : nullptr);
    bar->setBarTintColor(nullptr);
    bar->setShadowImage(nullptr);
    bar->setTranslucent(true);
    bar->setBarStyle(UIBarStyleBlackTranslucent);
    bar->setBackgroundImage(nullptr, UIBarMetricsDefault);
    bar->setBackgroundImage(nullptr, UIBarMetricsLandscapePhone);
}

void PBPhotoBrowser::storePreviousNavBarAppearance() {
    auto nav = navigationController();
    if (!nav) return;
    auto bar = nav->navigationBar();
    // restorePreviousNavBarAppearance does nothing unless this flag was set here.
    didSavePreviousStateOfNavBar_ = true;
    previousNavBarBarTintColor_ = bar->barTintColor();
    previousNavBarTranslucent_ = bar->isTranslucent();
    previousNavBarTintColor_ = bar->tintColor();
    previousNavBarHidden_ = nav->isNavigationBarHidden();
    previousNavBarStyle_ = bar->barStyle();
    previousNavigationBarBackgroundImageDefault_ = bar->backgroundImageForBarMetrics(UIBarMetricsDefault);
    previousNavigationBarBackgroundImageLandscapePhone_ = bar->backgroundImageForBarMetrics(UIBarMetricsLandscapePhone);
}

// Restores each value saved by storePreviousNavBarAppearance. It also puts back the back item
// replaced in buildToolbarItems on whichever controller is then on top, and clears it so it is
// restored only once.
void PBPhotoBrowser::restorePreviousNavBarAppearance(bool animated) {
    auto nav = navigationController();
    if (!didSavePreviousStateOfNavBar_ || !nav) return;
    nav->setNavigationBarHidden(previousNavBarHidden_, animated);
    auto bar = nav->navigationBar();
    bar->setTintColor(previousNavBarTintColor_);
    bar->setTranslucent(previousNavBarTranslucent_);
    bar->setBarTintColor(previousNavBarBarTintColor_);
    bar->setBarStyle(static_cast<UIBarStyle>(previousNavBarStyle_));
    bar->setBackgroundImage(previousNavigationBarBackgroundImageDefault_, UIBarMetricsDefault);
    bar->setBackgroundImage(previousNavigationBarBackgroundImageLandscapePhone_, UIBarMetricsLandscapePhone);
    if (previousViewControllerBackButton_) {
        if (auto top = nav->topViewController()) top->navigationItem()->setBackBarButtonItem(previousViewControllerBackButton_);
        previousViewControllerBackButton_.reset();
    }
}
