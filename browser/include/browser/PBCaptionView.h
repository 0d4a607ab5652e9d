// The translucent bar under a photo that shows its caption, and tells the browser how tall it must be.
//
//   auto caption = PBCaptionView::initWithPhoto(photo);
//   CGSize size = caption->sizeThatFits(CGSizeMake(pageWidth, 0));   // (pageWidth, text height + 20)
#pragma once

#include "browser/PBPhoto.h"

#include <UIKit/UILabel.h>
#include <UIKit/UIToolbar.h>

#include <memory>

class PBCaptionView : public UIToolbar {
public:
    static std::shared_ptr<PBCaptionView> initWithPhoto(const std::shared_ptr<PBPhotoProtocol>& photo);
    explicit PBCaptionView(std::shared_ptr<PBPhotoProtocol> photo);

    // The given width, and the label's text wrapped at width - 20 plus 20 points of room.
    CGSize sizeThatFits(CGSize size) const override;
    void setupCaption();

    std::shared_ptr<PBPhotoProtocol> photo() const { return photo_; }
    std::shared_ptr<UILabel> label() const { return label_; }

private:
    std::shared_ptr<PBPhotoProtocol> photo_;
    std::shared_ptr<UILabel> label_;
};
