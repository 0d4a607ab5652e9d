// The image picker's presentation: recorded with the device's presenter, the answer turned into delegate calls.
#include <UIKit/UIImagePickerController.h>

#include "device/Presenter.h"
#include "device/SimulatedCamera.h"

using device::PresentationAnswer;
using device::Presenter;

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType type) {
    // Camera availability follows the simulated camera's fault setting. The library and the saved
    // album are always available; any other type is not.
    if (type == UIImagePickerControllerSourceTypeCamera) return !device::SimulatedCamera::shared().faults().noBackCamera;
    return type == UIImagePickerControllerSourceTypePhotoLibrary || type == UIImagePickerControllerSourceTypeSavedPhotosAlbum;
}

void UIImagePickerController::setSourceType(UIImagePickerControllerSourceType type) {
    if (!isSourceTypeAvailable(type))
        NSException::raise(NSInvalidArgumentException, "Source type %d not available", static_cast<int>(type));
    sourceType_ = type;
}

void UIImagePickerController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Each appearance rebuilds the library view, then records the presentation.
    showLibrary();
    record();
}

void UIImagePickerController::record() {
    // At most one presentation is open at a time; zero means none.
    if (presentation_) return;
    device::Presentation p;
    p.kind = device::PresentationKind::ImagePicker;
    p.title = sourceType_ == UIImagePickerControllerSourceTypeCamera ? "Camera" : "Photos";
    p.buttons = {"Cancel"};
    p.cancelButtonIndex = 0;
    p.details = NSDictionary::with({{"sourceType", static_cast<NSInteger>(sourceType_)}, {"allowsEditing", allowsEditing_}});
    std::weak_ptr<UIImagePickerController> weak = self<UIImagePickerController>();
    presentation_ = Presenter::shared().show(p, [weak](const PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        // Cleared before any delegate call, so record() below can open a fresh presentation.
        me->presentation_ = 0;
        auto d = me->delegate();
        if (a.kind == PresentationAnswer::Kind::Pick) {
            // The picker stays up, under whatever the delegate shows, for another choice until the delegate
            // dismisses it (the disappearance takes the record away).
            me->record();
            if (d) d->imagePickerControllerDidFinishPickingMediaWithInfo(*me, a.info);
            return;
        }
        // Any answer other than a pick dismisses the picker, unless a delegate exists and returns
        // true from the cancel call.
        if (!d || !d->imagePickerControllerDidCancel(*me)) me->dismissViewControllerAnimated(true);
    });
}

void UIImagePickerController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Withdraws the open presentation from the presenter and forgets it, so the next appearance
    // records anew.
    if (presentation_) Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}
