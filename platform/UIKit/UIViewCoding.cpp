// Views from keyed archives: geometry, resizing and subviews.
#include "UIKit/UIGeometryKeyedCoding.h"
#include "UIKit/UIView.h"

std::shared_ptr<UIView> UIView::initWithCoder(const NSCoder& coder) {
    auto view = std::make_shared<UIView>();
    view->didInitWithCoder(coder);
    return coder.error() ? nullptr : view;
}

void UIView::didInitWithCoder(const NSCoder& coder) {
    if (coder.containsValueForKey("UIBounds")) setBounds(decodeCGRectForKey(coder, "UIBounds"));
    if (coder.containsValueForKey("UICenter")) setCenter(decodeCGPointForKey(coder, "UICenter"));
    if (const std::optional<NSNumber> mask = coder.decodeNumberForKey("UIAutoresizingMask"))
        setAutoresizingMask(static_cast<NSUInteger>(mask->integerValue()));
    // Subviews are plain views: an archive names no other view class.
    static const NSCodingClasses kSubviewClasses{{"UIView", &UIView::initWithCoder}};
    for (const auto& subview : coder.decodeArrayOfObjectsOfClasses(kSubviewClasses, "UISubviews"))
        addSubview(std::static_pointer_cast<UIView>(subview));
}
