/*
 * Returns a copy of each metadata record, in the same order, with its Exif pixel width and height
 * set to the given size; a null record becomes an empty dictionary.
 */
#include "app/PhotoMetadata.h"

#include "Foundation/NSDictionary.h"

namespace app {

std::vector<std::shared_ptr<NSDictionary>> recordAlignedSize(const std::vector<std::shared_ptr<NSDictionary>>& metadata,
                                                             int32_t width, int32_t height) {
    std::vector<std::shared_ptr<NSDictionary>> out;
    out.reserve(metadata.size());
    for (const auto& record : metadata) {
        auto copy = record ? record->mutableCopy() : NSDictionary::dictionary();
        // Records without an {Exif} dictionary are copied unchanged.
        if (std::shared_ptr<NSDictionary> exif = copy->objectForKey("{Exif}").dictionary()) {
            exif->setObject(NSNumber(width), "PixelXDimension");
            exif->setObject(NSNumber(height), "PixelYDimension");
        }
        out.push_back(copy);
    }
    return out;
}

}  // namespace app
