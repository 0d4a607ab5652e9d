// Saving an image to the device's photo library (the folder library of the simulated device).
//
//   UIImageWriteToSavedPhotosAlbum(image, [](std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error) {
//       hud->setLabelText(error ? "Failed" : "Saved");                  // on the main thread
//   });
#pragma once

#include <UIKit/UIImage.h>

#include <functional>
#include <memory>

// image:didFinishSavingWithError:contextInfo: of the completion target.
using UIImageSavedCompletion = std::function<void(std::shared_ptr<UIImage> image, std::shared_ptr<NSError> error)>;

// Writes a JPEG of the image (its orientation as EXIF) into the saved photos on the library's thread; the
// completion (may be null) runs on the main thread with the error, null on success. A null image or refused
// library access is reported as an error.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, UIImageSavedCompletion completion);
