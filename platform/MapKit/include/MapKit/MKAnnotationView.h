// The view that marks a point on a map. Only its image is kept: no map draws here.
//
//   auto pin = MKAnnotationView::initWithFrame(CGRectMake(0, 0, 32, 32));
//   pin->setImage(marker);   // the view takes the image's size
#pragma once

#include <UIKit/UIImage.h>
#include <UIKit/UIView.h>

#include <memory>

class MKAnnotationView : public UIView {
public:
    static Class objcClass();  // "MKAnnotationView"
    static std::shared_ptr<MKAnnotationView> initWithFrame(CGRect frame) { return std::make_shared<MKAnnotationView>(frame); }
    explicit MKAnnotationView(CGRect frame = CGRectZero) : UIView(frame) {}

    std::shared_ptr<UIImage> image() const { return image_; }
    // Resizes the view to the image (in points) around its centre; none keeps the size.
    void setImage(const std::shared_ptr<UIImage>& image);

private:
    std::shared_ptr<UIImage> image_;
};
