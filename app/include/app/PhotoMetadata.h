// The per-photo metadata of a capture after alignment.
//
//   auto all = recordAlignedSize(metadata, set.width, set.height);   // EXIF pixel size = aligned size
//   auto toSave = all[middlePhotoIndex(int32_t(all.size()))];
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class NSDictionary;

namespace app {

// A new list with one new dictionary per photo holding the same entries; in each photo's "{Exif}"
// sub-dictionary "PixelXDimension" and "PixelYDimension" become the aligned size. The sub-dictionary is shared
// with the photo's original record, so the original shows the new size as well. A photo without "{Exif}"
// keeps its entries as they are.
std::vector<std::shared_ptr<NSDictionary>> recordAlignedSize(const std::vector<std::shared_ptr<NSDictionary>>& metadata,
                                                             int32_t width, int32_t height);

}  // namespace app
