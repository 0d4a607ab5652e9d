// The image picker: shown by presentation (or in a popover), answered through the device's presenter with
// an info dictionary or a cancel.
//
//   picker->setSourceType(UIImagePickerControllerSourceTypePhotoLibrary);  picker->setDelegate(me);
//   controller->presentViewController(picker, true);
//   device::Presenter::shared().pick(NSDictionary::with({{UIImagePickerControllerReferenceURL, url}}));
#pragma once

#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>

enum UIImagePickerControllerSourceType : NSInteger {
    UIImagePickerControllerSourceTypePhotoLibrary = 0,
    UIImagePickerControllerSourceTypeCamera = 1,
    UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

inline constexpr const char* UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* UIImagePickerControllerEditedImage = "UIImagePickerControllerEditedImage";
inline constexpr const char* UIImagePickerControllerCropRect = "UIImagePickerControllerCropRect";
inline constexpr const char* UIImagePickerControllerReferenceURL = "UIImagePickerControllerReferenceURL";
inline constexpr const char* UIImagePickerControllerMediaMetadata = "UIImagePickerControllerMediaMetadata";

class UIImagePickerController;

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // imagePickerController:didFinishPickingMediaWithInfo:
    virtual bool imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                    const std::shared_ptr<NSDictionary>&) {
        return false;
    }
    // imagePickerControllerDidCancel: — without it the picker dismisses itself.
    virtual bool imagePickerControllerDidCancel(UIImagePickerController&) { return false; }
};

class UIImagePickerController : public UIViewController {
public:
    static std::shared_ptr<UIImagePickerController> init() { return std::make_shared<UIImagePickerController>(); }
    // The library and saved photos always; the camera while the device has a back camera.
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType type);

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    // Raises NSInvalidArgumentException for a source that is not available.
    void setSourceType(UIImagePickerControllerSourceType type);
    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool a) { allowsEditing_ = a; }
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& d) { delegate_ = d; }
    uint64_t presentationId() const { return presentation_; }

    // Appearing draws the library as it is now (the albums, or the saved photos' grid, under a bar with
    // Cancel) and records the picker with the presenter; disappearing takes the record away. After a pick
    // the picker is recorded again, below what its delegate shows, until the delegate dismisses it.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    // Shows the picker through the device's presenter, unless it is shown already.
    void record();
    void showLibrary();

    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceTypePhotoLibrary;
    bool allowsEditing_ = false;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
    uint64_t presentation_ = 0;
};
