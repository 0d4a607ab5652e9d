// Images the client carries as PNG bytes in the program, or finds in its resource bundle.
//
//   auto close = FBImageResourceLoader::imageNamed("FacebookSDKImages/FBDialogClose.png", png, sizeof png,
//                                                  png2x, sizeof png2x);
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "UIKit/UIImage.h"

class FBImageResourceLoader {
public:
    FBImageResourceLoader() = delete;
    // "<resourceBundleName>.bundle/<name>" when a resource bundle is named and holds it; otherwise the bytes.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name, const unsigned char* bytes, size_t length,
                                               const unsigned char* retinaBytes, size_t retinaLength);
    // The double-density bytes at scale 2 on a double-density screen when given, else the others at 1.
    static std::shared_ptr<UIImage> imageFromBytes(const unsigned char* bytes, size_t length,
                                                   const unsigned char* retinaBytes, size_t retinaLength);
    static std::shared_ptr<UIImage> loadImageFromBytes(const unsigned char* bytes, size_t length, CGFloat scale);
};
