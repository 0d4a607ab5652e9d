/*
 * Builds a modal album picker in code. A builder registered under kNibName makes a dimmed
 * full-screen view holding a centred panel with a picker wheel and Cancel and OK buttons, and
 * wires them to the owning controller. Rows map to albums by modulo, so row numbers past the list
 * wrap back to its start. The selection starts in the kMiddleCopy block and is moved back there
 * whenever it strays into the first block or beyond. OK removes the controller and then reports
 * the chosen album's "id" to the delegate, while Cancel tells the delegate first; dismiss always
 * drops the delegate.
 */
#include "sharing/PopUpViewController.h"

#include <UIKit/UIColor.h>
#include <UIKit/UINib.h>
#include <UIKit/UIScreen.h>

#include "sharing/SharingSupport.h"

namespace {

// A dimmed full-screen layer holding a white panel: the wheel with Cancel and OK under it.
std::vector<std::shared_ptr<NSObject>> buildPopUpNib(const std::shared_ptr<NSObject>& owner, const std::shared_ptr<NSDictionary>&) {
    const CGRect bounds = UIScreen::mainScreen()->bounds();
    auto view = UIView::initWithFrame(bounds);
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto dim = UIView::initWithFrame(bounds);
    dim->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    dim->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    view->addSubview(dim);

    // The panel is the 216-point wheel plus a 52-point row for the buttons. On a 768 by 1024
    // screen it sits at (224, 378). Flexible margins keep it centred on rotation.
    const CGFloat panelWidth = 320, panelHeight = 216 + 52;
    auto panel = UIView::initWithFrame(CGRectMake((bounds.size.width - panelWidth) / 2, (bounds.size.height - panelHeight) / 2,
                                                  panelWidth, panelHeight));
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                               UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
    panel->setBackgroundColor(UIColor::whiteColor());
    view->addSubview(panel);
    auto picker = UIPickerView::initWithFrame(CGRectMake(0, 0, panelWidth, 216));
    panel->addSubview(picker);
    auto cancel = UIButton::buttonWithType(UIButtonTypeSystem);
    cancel->setFrame(CGRectMake(0, 216 + 4, panelWidth / 2, 44));
    cancel->setTitle("Cancel", UIControlStateNormal);
    panel->addSubview(cancel);
    auto ok = UIButton::buttonWithType(UIButtonTypeSystem);
    ok->setFrame(CGRectMake(panelWidth / 2, 216 + 4, panelWidth / 2, 44));
    ok->setTitle("OK", UIControlStateNormal);
    panel->addSubview(ok);

    // Only a PopUpViewController owner is wired to the controls. The button actions capture it
    // weakly, so the buttons do not keep the controller alive.
    if (auto popUp = std::dynamic_pointer_cast<PopUpViewController>(owner)) {
        popUp->setPickerView(picker);
        popUp->setButtons(ok, cancel);
        std::weak_ptr<PopUpViewController> weak = popUp;
        ok->addTarget(popUp.get(), [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->okButtonClicked(sender.self<UIView>());
        }, UIControlEventTouchUpInside);
        cancel->addTarget(popUp.get(), [weak](UIControl& sender) {
            if (auto me = weak.lock()) me->cancelButtonClicked(sender.self<UIView>());
        }, UIControlEventTouchUpInside);
    }
    return {view};
}

}  // namespace

Class PopUpViewController::objcClass() {
    static Class cls = objc_registerNativeClass<PopUpViewController>("PopUpViewController", sharing::platformClass("UIViewController"));
    return cls;
}

PopUpViewController::PopUpViewController() : UIViewController(kNibName) {
    objcClass();
    // The builder is registered once per process, before the first load.
    static const bool registered = [] {
        UINib::registerNib(kNibName, buildPopUpNib);
        return true;
    }();
    (void)registered;
}

std::shared_ptr<PopUpViewController> PopUpViewController::initWithAlbums(const std::shared_ptr<NSArray>& albums) {
    auto popUp = std::make_shared<PopUpViewController>();
    // A null album list becomes an empty array.
    popUp->photoAlbums_ = albums ? albums->mutableCopy() : NSArray::array();
    return popUp;
}

Value PopUpViewController::album(NSInteger row) const {
    const NSInteger count = albumCount();
    // An empty list or a negative row gives an empty value.
    if (count == 0 || row < 0) return Value();
    return photoAlbums_->objectAtIndex(static_cast<NSUInteger>(row % count));
}

void PopUpViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (!pickerView_) return;
    auto me = self<PopUpViewController>();
    pickerView_->setDelegate(me);
    pickerView_->setDataSource(me);
    pickerView_->setShowsSelectionIndicator(true);
    // An empty list has no row to select and no album to report.
    if (albumCount() == 0) return;
    // The first album is the default, so pressing OK without turning the wheel reports its id.
    selectedID_ = album(0)["id"].stringValue();
    pickerView_->selectRow(kMiddleCopy * albumCount(), 0, false);
}

std::optional<std::string> PopUpViewController::titleForRow(UIPickerView&, NSInteger row, NSInteger) {
    return album(row)["name"].stringValue();
}

bool PopUpViewController::didSelectRow(UIPickerView& picker, NSInteger row, NSInteger component) {
    const NSInteger count = albumCount();
    if (count == 0) return true;
    // With 5 albums, a tap on row 3 moves the wheel to row 3 + 5·kMiddleCopy, which shows the same
    // album.
    if (row < count || row >= kMiddleCopy * count) picker.selectRow(row % count + kMiddleCopy * count, component, false);
    // The id is read from the wheel's actual row, after any move.
    selectedID_ = album(picker.selectedRowInComponent(component))["id"].stringValue();
    return true;
}

void PopUpViewController::okButtonClicked(const std::shared_ptr<UIView>&) {
    auto delegate = delegate_;  // dismiss lets go of it
    dismiss();
    if (delegate) delegate->okButtonClicked(selectedID_);
}

void PopUpViewController::cancelButtonClicked(const std::shared_ptr<UIView>&) {
    // Cancel tells the delegate before dismissing, whereas OK tells it after.
    if (auto delegate = delegate_) delegate->cancelButtonClicked();
    dismiss();
}

void PopUpViewController::dismiss() {
    auto keep = self<PopUpViewController>();  // the parent may hold the last reference
    // The child controller is detached in the usual order: announce the move, take the view down,
    // then leave the parent.
    willMoveToParentViewController(nullptr);
    if (isViewLoaded()) view()->removeFromSuperview();
    removeFromParentViewController();
    // Without this the picker and its sharer would keep each other alive for ever.
    delegate_.reset();
}
