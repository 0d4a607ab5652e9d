/*
 * Main menu screen. Its view comes from a nib builder registered under kNibName, and that builder
 * hands the four buttons to setButtons, which wires each tap to one action. Whenever the screen
 * appears, saved captures are reconciled; if none remain, the camera screen is pushed on the main
 * queue. Open Photo pushes a photo browser on iPad. Elsewhere it presents an image picker, whose
 * chosen photo's reference URL is looked up among saved capture sets, loaded into a fresh
 * ImageDocument and opened in an editor.
 */
#include "app/EntryScreenViewController.h"

#include <Foundation/NSBundle.h>
#include <UIKit/UIAlertView.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIDevice.h>
#include <UIKit/UILabel.h>
#include <UIKit/UINavigationBar.h>
#include <UIKit/UINavigationController.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>
#include <dispatch/dispatch.h>

#include "app/HelpOverlayViewController.h"
#include "app/PhotoBrowserViewController.h"
#include "app/SavedCapture.h"
#include "app/ScreenOpening.h"
#include "app/VindlebarrViewController.h"

namespace {

// The same name is used to register the nib builder and to initialise the controller, so the two
// must stay equal.
constexpr const char* kNibName = "EntryScreenViewController";

// The screen's layout: the name over four buttons down the middle.
std::vector<std::shared_ptr<NSObject>> buildNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    // If the owner is not this controller, the layout is still built but no button actions are
    // wired.
    auto screen = std::dynamic_pointer_cast<EntryScreenViewController>(owner);
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setBackgroundColor(UIColor::colorWithWhite(0.12, 1));
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // On a 320-point-wide screen, width = min(240, 280) = 240 and left = (320 - 240) / 2 = 40.
    const CGFloat width = std::min<CGFloat>(240, bounds.size.width - 40);
    const CGFloat left = (bounds.size.width - width) / 2;
    auto name = UILabel::initWithFrame(CGRectMake(left, bounds.size.height * 0.18, width, 40));
    name->setText("Vindlebarr");
    name->setTextColor(UIColor::whiteColor());
    name->setTextAlignment(NSTextAlignmentCenter);
    name->setFont(UIFont::boldSystemFontOfSize(28));
    view->addSubview(name);
    std::vector<std::shared_ptr<UIButton>> buttons;
    // Buttons start 80 points below the title's top, each 48 high at a 64-point pitch, which
    // leaves a 16-point gap between them.
    CGFloat y = bounds.size.height * 0.18 + 80;
    for (const char* title : {"Take Photo", "Open Photo", "Settings", "Help"}) {
        auto button = UIButton::buttonWithType(UIButtonTypeCustom);
        button->setFrame(CGRectMake(left, y, width, 48));
        button->setTitle(title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setBackgroundColor(UIColor::colorWithWhite(0.25, 1));
        view->addSubview(button);
        buttons.push_back(button);
        y += 64;
    }
    // The title order in the loop above must match setButtons' parameter order, or taps trigger
    // the wrong actions.
    if (screen) screen->setButtons(buttons[0], buttons[1], buttons[2], buttons[3]);
    return {view};
}

// The message is treated as a localization key, and the alert has a single OK button.
void showAlert(const std::string& message) {
    auto bundle = NSBundle::mainBundle();
    UIAlertView::initWithTitle("", bundle->localizedStringForKey(message, "", ""), nullptr,
                               bundle->localizedStringForKey("OK", "", ""), {})
        ->show();
}

}  // namespace

Class EntryScreenViewController::objcClass() {
    // The static local makes registration happen once, on the first call.
    static Class cls = objc_registerNativeClass<EntryScreenViewController>(
        "EntryScreenViewController", UIViewController::objcClass());
    return cls;
}

EntryScreenViewController::EntryScreenViewController() : UIViewController(kNibName) {
    // The nib builder is registered once, the first time any instance is constructed.
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildNib);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<EntryScreenViewController> EntryScreenViewController::init() {
    // Makes sure the class is registered before the first instance is built.
    objcClass();
    return std::make_shared<EntryScreenViewController>();
}

void EntryScreenViewController::setButtons(const std::shared_ptr<UIButton>& takePhoto, const std::shared_ptr<UIButton>& openPhoto,
                                           const std::shared_ptr<UIButton>& settings, const std::shared_ptr<UIButton>& help) {
    takePhotoButton_ = takePhoto;
    openPhotoButton_ = openPhoto;
    settingsButton_ = settings;
    helpButton_ = help;
    // Button handlers hold the screen weakly, so the buttons do not keep it alive; a tap after it
    // is gone does nothing.
    std::weak_ptr<EntryScreenViewController> weak = self<EntryScreenViewController>();
    // The helper captures by reference but is used only within this call, so nothing it refers to
    // outlives it.
    auto on = [&](const std::shared_ptr<UIButton>& button, std::function<void(EntryScreenViewController&, UIControl&)> act) {
        button->addTarget(this, [weak, act](UIControl& sender) {
            if (auto me = weak.lock()) act(*me, sender);
        }, UIControlEventTouchUpInside);
    };
    on(takePhoto, [](auto& me, auto&) { me.takePhotoClicked(); });
    on(openPhoto, [](auto& me, auto&) { me.openPhotoClicked(); });
    // The tapped button is passed on as a view, so the settings screen knows the sender.
    on(settings, [](auto& me, UIControl& sender) { me.settingsClicked(sender.self<UIView>()); });
    on(help, [](auto& me, auto&) { me.helpClicked(); });
}

void EntryScreenViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    UIApplication::sharedApplication()->setStatusBarHidden(true, false);
    // The navigation bar is styled only on the phone idiom.
    if (app::interfaceIdiom() != UIUserInterfaceIdiomPhone) return;
    if (auto nav = navigationController()) {
        nav->navigationBar()->setBarTintColor(UIColor::blackColor());
        nav->navigationBar()->setTitleTextAttributes(NSDictionary::with({{NSForegroundColorAttributeName, Value(UIColor::whiteColor())}}));
    }
}

void EntryScreenViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
    std::weak_ptr<EntryScreenViewController> weak = self<EntryScreenViewController>();
    // The completion hops to the main queue before touching navigation. Saved captures keep the
    // person on this menu; otherwise the camera opens by itself.
    SavedCapture::syncSavedCapturesWithCompletionBlock([weak] {
        if (SavedCapture::hasSavedCaptures()) return;
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto me = weak.lock()) me->pushCaptureScreen();
        });
    });
}

void EntryScreenViewController::pushCaptureScreen() {
    // The reconcile answers later: when the person has gone on meanwhile, the camera is not pushed over that.
    auto nav = navigationController();
    if (!nav || nav->topViewController().get() != this || presentedViewController()) return;
    nav->pushViewController(VindlebarrViewController::init(), false);
}

void EntryScreenViewController::takePhotoClicked() {
    // Unlike pushCaptureScreen, a direct tap pushes the camera without checking what is on top.
    if (auto nav = navigationController()) nav->pushViewController(VindlebarrViewController::init(), false);
}

void EntryScreenViewController::openPhotoClicked() {
    // iPad pushes the in-app browser, and every other idiom presents the system picker with this
    // screen as its delegate.
    if (app::interfaceIdiom() == UIUserInterfaceIdiomPad) {
        if (auto nav = navigationController()) nav->pushViewController(PhotoBrowserViewController::init(), true);
        return;
    }
    auto picker = UIImagePickerController::init();
    picker->setDelegate(self<EntryScreenViewController>());
    picker->setSourceType(UIImagePickerControllerSourceTypePhotoLibrary);
    presentViewController(picker, true);
}

void EntryScreenViewController::settingsClicked(const std::shared_ptr<UIView>& sender) {
    // The popover is stored only when one is returned; otherwise any earlier one is kept.
    if (auto popover = app::openSettings(*this, sender)) settingsPopoverController_ = popover;
}

void EntryScreenViewController::helpClicked() { HelpOverlayViewController::showOver(self<EntryScreenViewController>()); }

bool EntryScreenViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
    return true;
}

bool EntryScreenViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                                   const std::shared_ptr<NSDictionary>& info) {
    // Only the reference counts: the picked image itself is not used.
    const Value& reference = info ? (*info)[UIImagePickerControllerReferenceURL] : Value();
    std::string url;
    // The reference may come as a URL object or as a string, and either is reduced to its string
    // form.
    if (auto asURL = reference.objectAs<NSURL>()) url = asURL->absoluteString();
    else if (reference.isString()) url = reference.stringValue();
    // A fresh document is made for every pick, even one that will then fail the lookup.
    imageDocument_ = ImageDocument::initWithFileURL(app::newDocumentURL(NSDocumentDirectory));
    // An empty URL skips the lookup and is treated the same as a photo that belongs to no saved
    // set.
    const auto urls = url.empty() ? std::nullopt : SavedCapture::photoSetURLsContainingURL(url);
    if (!urls) {
        // This path shows the alert and leaves the picker on screen.
        showAlert(kPhotoNotInSavedSetMessage);
        return true;
    }
    (void)picker;
    openSavedSet(*urls);
    return true;
}

void EntryScreenViewController::openSavedSet(const std::vector<std::string>& urls) {
    std::weak_ptr<EntryScreenViewController> weak = self<EntryScreenViewController>();
    // The callback keeps the document from this call, so a later pick that replaces imageDocument_
    // does not change what gets opened.
    auto document = imageDocument_;
    SavedCapture::initImageDocument(document, urls, [weak, document](std::shared_ptr<NSError> error) {
        // UI work happens on the main queue, and nothing happens if the screen is gone by then.
        dispatch_async(dispatch_get_main_queue(), [weak, document, error] {
            auto me = weak.lock();
            if (!me) return;
            if (error) {
                showAlert(kSavedSetLoadErrorMessage);
                return;
            }
            auto editor = app::editorForDocument(document);
            auto nav = me->navigationController();
            if (!editor || !nav) {
                showAlert(kSavedSetLoadErrorMessage);
                return;
            }
            nav->pushViewController(editor, true);
            // The editor is pushed first, then the picker presented over this screen is dismissed.
            me->dismissViewControllerAnimated(true);
        });
    });
}
