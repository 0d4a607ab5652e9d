/*
 * Saves an image to the device photo library by encoding it as JPEG on the library's own queue and
 * writing it with its EXIF orientation. Refused access, a null or unencodable image and a failed
 * write each become an NSError from saveError. The completion, when given, runs on the main queue
 * with the image and that error, which is null on success.
 */
#include <UIKit/UISavedPhotosAlbum.h>

#include "device/FolderPhotoLibrary.h"

namespace {

constexpr double kJpegQuality = 0.9;
constexpr NSInteger kWriteFailed = -3300;  // the photo library's write-failed code

std::shared_ptr<NSError> saveError(const std::string& why) {
    return NSError::errorWithDomain("ALAssetsLibraryErrorDomain", kWriteFailed,
                                    NSDictionary::with({{NSLocalizedDescriptionKey, why}}));
}

}  // namespace

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, UIImageSavedCompletion completion) {
    auto& library = device::FolderPhotoLibrary::shared();
    dispatch_async(library.queue(), [image, completion, &library] {
        std::shared_ptr<NSError> error;
        if (library.faults().accessRefused) {
            error = saveError("User denied access");
        } else if (auto jpeg = image ? UIImageJPEGRepresentation(image, kJpegQuality) : nullptr) {
            const int exif = UIImageOrientationToEXIF(image->imageOrientation());
            std::string why;
            // writeAsset signals failure by returning an empty result and putting the reason in
            // why.
            if (library.writeAsset(jpeg->vector(), "JPG", NSDictionary::with({{"Orientation", exif}}),
                                   device::FolderPhotoLibrary::assetOrientationFromEXIF(exif), &why)
                    .empty())
                error = saveError(why);
        } else {
            error = saveError("There is no image to save");
        }
        if (completion) dispatch_async(dispatch_get_main_queue(), [completion, image, error] { completion(image, error); });
    });
}
