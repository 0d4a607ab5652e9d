/*
 * Registers the base sharer and its subclasses with the runtime. In the base class and in
 * FiveHundredPxPhotoSharer, SharePhoto accepts the call and does nothing. TwiterPhotoSharer hands
 * the image to the system Twitter compose sheet.
 */
#include "sharing/PhotoSharer.h"

#include <Social/SLComposeViewController.h>

namespace {
constexpr const char* kShareSelector = "SharePhoto:description:withInitBlock:withCompletionBlock:";
}

Class PhotoSharer::objcClass() {
    static Class cls = objc_registerNativeClass<PhotoSharer>("PhotoSharer", NSObject::objcClass());
    return cls;
}
PhotoSharer::PhotoSharer() { objcClass(); }

void PhotoSharer::SharePhoto(const std::shared_ptr<UIImage>&, const std::string&, InitBlock, CompletionBlock) {}

Class TwiterPhotoSharer::objcClass() {
    static Class cls = objc_registerNativeClass<TwiterPhotoSharer>("TwiterPhotoSharer", PhotoSharer::objcClass());
    return cls;
}
TwiterPhotoSharer::TwiterPhotoSharer() { objcClass(); }

void TwiterPhotoSharer::SharePhoto(const std::shared_ptr<UIImage>& image, const std::string&, InitBlock initBlock,
                                   CompletionBlock completionBlock) {
    // The sheet is null when the service is not available. In that case, or when there is no
    // parent, neither block is ever called.
    auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
    auto parent = parentController();
    if (!sheet || !parent) return;
    sheet->setInitialText("Message");
    sheet->addImage(image);
    // initBlock runs only once the sheet is on screen.
    parent->presentViewController(sheet, true, [initBlock] {
        if (initBlock) initBlock();
    });
    // The handler owns the completion block; the sheet dismisses itself before calling it.
    sheet->setCompletionHandler([completionBlock](SLComposeViewControllerResult result) {
        if (result == SLComposeViewControllerResultDone) NSLog("Posted image to Twitter");
        else if (result == SLComposeViewControllerResultCancelled) NSLog("Posting to Twitter sharing cancelled");
        // The completion gets a null error whether the post was sent or cancelled, so the caller
        // sees no difference between the two.
        if (completionBlock) completionBlock(nullptr);
    });
}

Class FiveHundredPxPhotoSharer::objcClass() {
    static Class cls = objc_registerNativeClass<FiveHundredPxPhotoSharer>("FiveHundredPxPhotoSharer", PhotoSharer::objcClass());
    return cls;
}
FiveHundredPxPhotoSharer::FiveHundredPxPhotoSharer() { objcClass(); }

void FiveHundredPxPhotoSharer::SharePhoto(const std::shared_ptr<UIImage>&, const std::string&, InitBlock, CompletionBlock) {}
