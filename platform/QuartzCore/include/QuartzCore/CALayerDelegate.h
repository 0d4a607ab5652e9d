// What a layer asks of the object that owns it (a view, for the view's own layer): its painting when the
// layer displays, and word of every change of its bounds.
//
//   class Swatch : public UIView { void drawRect(CGRect) override { ... } };   // UIView is its layer's delegate
//   view->layer()->setBounds(CGRectMake(0, 0, 80, 40));   // the view lays out, resizes its subviews, redraws
#pragma once

#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGGeometry.h>

class CALayer;

class CALayerDelegate {
public:
    virtual ~CALayerDelegate() = default;
    // drawLayer:inContext: — paints the layer's contents into a context in the layer's bounds coordinates
    // (y down), sized to the bounds at the layer's contentsScale.
    virtual void drawLayer(CALayer& layer, const CGContextRef& context) = 0;
    // After the layer's bounds changed, through setBounds or through setFrame; oldBounds is what they were.
    virtual void layerDidChangeBounds(CALayer& layer, CGRect oldBounds) = 0;
};
