// Photos picked from the library carry an orientation flag instead of upright pixels; the editor takes raw
// pixel bytes, so it redraws them upright first.
//
//   std::shared_ptr<UIImage> upright = fixOrientation(picked);   // orientation up, scale 1
#pragma once

#include <UIKit/UIImage.h>

#include <memory>

// The image itself when its orientation is up (or it is null); otherwise a new image of its displayed size
// whose pixel rows are in display order, orientation up and scale 1.
std::shared_ptr<UIImage> fixOrientation(const std::shared_ptr<UIImage>& image);
