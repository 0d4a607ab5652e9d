/*
 * Loads a UIImage first by name from a resource bundle named in the SDK settings. Failing that, it
 * builds one from byte buffers passed in by the caller, choosing the double-scale buffer on retina
 * displays when one is given.
 */
#include "facebook/FBImageResourceLoader.h"

#include "Foundation/NSData.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

std::shared_ptr<UIImage> FBImageResourceLoader::imageNamed(const std::string& name, const unsigned char* bytes,
                                                           size_t length, const unsigned char* retinaBytes,
                                                           size_t retinaLength) {
    if (const std::string bundle = FBSettings::resourceBundleName(); !bundle.empty()) {
        if (auto image = UIImage::imageNamed(bundle + ".bundle/" + name)) return image;
    }
    return imageFromBytes(bytes, length, retinaBytes, retinaLength);
}

std::shared_ptr<UIImage> FBImageResourceLoader::imageFromBytes(const unsigned char* bytes, size_t length,
                                                               const unsigned char* retinaBytes, size_t retinaLength) {
    // A null or empty retina buffer falls back to the normal buffer at scale 1.
    if (FBUtility::isRetinaDisplay() && retinaBytes && retinaLength > 0)
        return loadImageFromBytes(retinaBytes, retinaLength, 2.0);
    return loadImageFromBytes(bytes, length, 1.0);
}

std::shared_ptr<UIImage> FBImageResourceLoader::loadImageFromBytes(const unsigned char* bytes, size_t length,
                                                                   CGFloat scale) {
    // Null or zero-length input gives a null image instead of an image from empty data.
    if (!bytes || length == 0) return nullptr;
    return UIImage::imageWithData(NSData::dataWithBytes(bytes, length), scale);
}
