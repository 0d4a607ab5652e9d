/*
 * Registers the annotation view under its runtime name and sizes it to each image it is given.
 */
#include "MapKit/MKAnnotationView.h"

#include <runtime/runtime.h>

Class MKAnnotationView::objcClass() {
    static Class cls = objc_registerNativeClass<MKAnnotationView>("MKAnnotationView", UIView::objcClass());
    return cls;
}

void MKAnnotationView::setImage(const std::shared_ptr<UIImage>& image) {
    image_ = image;
    // Clearing the image keeps the current size; otherwise the bounds take the image's size and
    // keep their origin.
    if (!image) return;
    const CGRect bounds = this->bounds();
    setBounds(CGRectMake(bounds.origin.x, bounds.origin.y, image->size().width, image->size().height));
}
