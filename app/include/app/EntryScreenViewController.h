// The first screen, the navigation root for the whole run: take a photo, open a saved capture, the settings
// and the help overlay. Each time it is about to be shown it reconciles the saved captures and, when none is
// left, goes straight on to the capture screen, so a person without saved captures lands on the camera.
//
//   auto entry = EntryScreenViewController::init();            // nib "EntryScreenViewController" builds the buttons
//   auto nav = UINavigationController::initWithRootViewController(entry);
//   entry->openPhotoClicked();                                 // the gallery on pads, the library picker on phones
//
// Main thread, except the reconcile's and the restore's completions, which only decide and post to main.
#pragma once

#include <UIKit/UIButton.h>
#include <UIKit/UIControl.h>
#include <UIKit/UIImagePickerController.h>
#include <UIKit/UIGeometry.h>
#include <UIKit/UIPopoverController.h>
#include <UIKit/UIViewController.h>

#include <memory>

#include "app/ImageDocument.h"

inline constexpr const char* kPhotoNotInSavedSetMessage = "This photo does not belong to a saved set";
inline constexpr const char* kSavedSetLoadErrorMessage = "There was an error loading one of the photos";

class EntryScreenViewController : public UIViewController, public UIImagePickerControllerDelegate {
public:
    static Class objcClass();  // "EntryScreenViewController"
    // initWithNibName:bundle: with the screen's own nib.
    static std::shared_ptr<EntryScreenViewController> init();
    EntryScreenViewController();

    void viewDidLoad() override;
    // Hides the bar and reconciles; with no saved capture left the capture screen is pushed, not animated.
    void viewWillAppear(bool animated) override;

    // The four actions of the screen's buttons.
    void takePhotoClicked();
    void openPhotoClicked();
    void settingsClicked(const std::shared_ptr<UIView>& sender);
    void helpClicked();

    // The library picker's answers: a photo of a saved set opens the set in the editor; any other photo, or a
    // set that cannot be loaded, is told in an alert and the picker stays open.
    bool imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                            const std::shared_ptr<NSDictionary>& info) override;
    bool imagePickerControllerDidCancel(UIImagePickerController& picker) override;

    std::shared_ptr<ImageDocument> imageDocument() const { return imageDocument_; }
    void setImageDocument(const std::shared_ptr<ImageDocument>& d) { imageDocument_ = d; }
    std::shared_ptr<UIPopoverController> settingsPopoverController() const { return settingsPopoverController_; }
    void setSettingsPopoverController(const std::shared_ptr<UIPopoverController>& p) { settingsPopoverController_ = p; }

    // Outlets (the nib sets them).
    std::shared_ptr<UIButton> takePhotoButton() const { return takePhotoButton_.lock(); }
    std::shared_ptr<UIButton> openPhotoButton() const { return openPhotoButton_.lock(); }
    std::shared_ptr<UIButton> settingsButton() const { return settingsButton_.lock(); }
    std::shared_ptr<UIButton> helpButton() const { return helpButton_.lock(); }
    void setButtons(const std::shared_ptr<UIButton>& takePhoto, const std::shared_ptr<UIButton>& openPhoto,
                    const std::shared_ptr<UIButton>& settings, const std::shared_ptr<UIButton>& help);

private:
    void pushCaptureScreen();
    void openSavedSet(const std::vector<std::string>& urls);

    std::shared_ptr<ImageDocument> imageDocument_;
    std::shared_ptr<UIPopoverController> settingsPopoverController_;
    std::weak_ptr<UIButton> takePhotoButton_, openPhotoButton_, settingsButton_, helpButton_;
};
