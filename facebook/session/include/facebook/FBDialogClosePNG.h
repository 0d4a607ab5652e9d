// The close button image of the web dialogs (29 x 29 points; a 58 x 59 image on double-density screens).
#pragma once

#include <memory>

#include "UIKit/UIImage.h"

class FBDialogClosePNG {
public:
    FBDialogClosePNG() = delete;
    static std::shared_ptr<UIImage> image();
};
