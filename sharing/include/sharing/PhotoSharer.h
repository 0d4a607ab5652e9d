// The sharers the editor hands a finished photo to, one class per service, made by class name:
//
//   auto sharer = std::dynamic_pointer_cast<PhotoSharer>(class_createInstance(NSClassFromString("TwiterPhotoSharer")));
//   sharer->setParentController(editor);
//   sharer->SharePhoto(image, "Test", [=] { showHUD(); }, [=](const std::shared_ptr<NSError>&) { hideHUD(); });
//
// A sharer calls the init block once the share has visibly started and the completion block once it has
// ended (nil for success or cancellation). A block that was not given is never called.
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIImage.h>
#include <UIKit/UIViewController.h>

#include <functional>
#include <memory>
#include <string>

class PhotoSharer : public NSObject {
public:
    using InitBlock = std::function<void()>;
    using CompletionBlock = std::function<void(const std::shared_ptr<NSError>&)>;

    static Class objcClass();  // "PhotoSharer"
    PhotoSharer();

    // SharePhoto:description:withInitBlock:withCompletionBlock:. The base shares nothing and calls neither block.
    virtual void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                            CompletionBlock completionBlock);

    // Presents the sharer's own screens. Held weakly: the controller that sets itself here owns the sharer.
    std::shared_ptr<UIViewController> parentController() const { return parentController_.lock(); }
    void setParentController(const std::shared_ptr<UIViewController>& c) { parentController_ = c; }
    // Where a menu that points at a control is anchored.
    std::shared_ptr<UIView> parentView() const { return parentView_; }
    void setParentView(const std::shared_ptr<UIView>& v) { parentView_ = v; }

private:
    std::weak_ptr<UIViewController> parentController_;
    std::shared_ptr<UIView> parentView_;
};

// Twitter through the system compose sheet, with the text "Message" and the photo. Posted and
// cancelled both end in completion(nil): the editor only hides its overlay.
class TwiterPhotoSharer : public PhotoSharer {
public:
    static Class objcClass();  // "TwiterPhotoSharer"
    TwiterPhotoSharer();
    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                    CompletionBlock completionBlock) override;
};

// 500px: nothing is sent and neither block is called.
class FiveHundredPxPhotoSharer : public PhotoSharer {
public:
    static Class objcClass();  // "FiveHundredPxPhotoSharer"
    FiveHundredPxPhotoSharer();
    void SharePhoto(const std::shared_ptr<UIImage>& image, const std::string& description, InitBlock initBlock,
                    CompletionBlock completionBlock) override;
};

inline const bool kPhotoSharerOperations =
    objc_declareRequiredOperation<PhotoSharer>("SharePhoto:description:withInitBlock:withCompletionBlock:");
