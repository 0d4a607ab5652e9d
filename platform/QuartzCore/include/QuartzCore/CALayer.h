// Layers as the toolkit sets them: geometry, transform, opacity, border and corners, sublayers, and
// animations that are recorded (their final values are set by the caller) and removed on the clock.
//
//   auto layer = view->layer();
//   layer->setTransform(CATransform3DMakeScale(1.2, 1.2, 1));  layer->setZPosition(1);
//   layer->addAnimation(CABasicAnimation::animationWithKeyPath("opacity"), "fade");
#pragma once

#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <QuartzCore/CAAnimation.h>
#include <QuartzCore/CALayerDelegate.h>
#include <QuartzCore/CATransform3D.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CALayer : public NSObject {
public:
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    // ---- Geometry: bounds, position (the bounds' centre in the superlayer) and transform are the state;
    // frame is derived, the bounding box of the bounds transformed about the position. Setting the frame
    // keeps the transform: it moves the position and solves the bounds size (the affine part only).
    CGRect frame() const;
    void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    // A change (here or through setFrame) is told to the delegate.
    void setBounds(CGRect bounds);
    CGPoint position() const { return position_; }
    void setPosition(CGPoint position) { position_ = position; }
    CATransform3D transform() const { return transform_; }
    void setTransform(const CATransform3D& t) { transform_ = t; }
    // Front to back among siblings: a higher zPosition paints above and is hit first, whatever the order.
    CGFloat zPosition() const { return zPosition_; }
    void setZPosition(CGFloat z) { zPosition_ = z; }
    float opacity() const { return static_cast<float>(opacity_); }
    void setOpacity(float o) { opacity_ = o; }
    // This layer's coordinates into its superlayer's: the bounds' centre to the position, through the
    // transform's affine part (perspective is not drawn).
    CGAffineTransform transformToSuperlayer() const;
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat r) { cornerRadius_ = r; }
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat w) { borderWidth_ = w; }
    CGColorRef borderColor() const { return borderColor_; }
    void setBorderColor(CGColorRef c) { borderColor_ = std::move(c); }
    CGColorRef backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(CGColorRef c) { backgroundColor_ = std::move(c); }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    CGFloat contentsScale() const { return contentsScale_; }
    void setContentsScale(CGFloat s) { contentsScale_ = s; }
    // Shadows and rasterisation are recorded, not drawn.
    CGColorRef shadowColor() const { return shadowColor_; }
    void setShadowColor(CGColorRef c) { shadowColor_ = std::move(c); }
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize o) { shadowOffset_ = o; }
    CGFloat shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(CGFloat r) { shadowRadius_ = r; }
    float shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(float o) { shadowOpacity_ = o; }
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r) { shouldRasterize_ = r; }
    CGFloat rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(CGFloat s) { rasterizationScale_ = s; }
    bool needsDisplay() const { return needsDisplay_; }
    void setNeedsDisplay() { needsDisplay_ = true; }
    void clearNeedsDisplay() { needsDisplay_ = false; }

    // The object that paints the layer and hears of its bounds changes (a view, for its own layer).
    // Not retained: the owner clears it before it dies.
    CALayerDelegate* delegate() const { return delegate_; }
    void setDelegate(CALayerDelegate* delegate) { delegate_ = delegate; }

    // ---- Self-drawing. A layer draws only once it is marked: display() makes a bitmap of bounds x
    // contentsScale pixels, hands it to drawInContext (y down, in the layer's bounds coordinates) and
    // keeps it as contents, null when nothing was painted. The renderer calls display() for a marked
    // layer before painting it; otherwise it paints what the layer last drew.
    // By default drawInContext asks the delegate (drawLayer:inContext:).
    virtual void drawInContext(const CGContextRef& context);
    void display() { display(CGPointZero); }
    // The same, with the bitmap's pixel grid shifted by pixelPhase (fractions of a pixel, y down): where
    // the bounds' origin falls between the pixels of the picture that will show it, so that a layer
    // drawn where it is shown is copied pixel for pixel instead of resampled.
    void display(CGPoint pixelPhase);
    // A picture painted over the bounds (stretched); null: nothing beyond the background.
    CGImageRef contents() const { return contents_; }
    void setContents(const CGImageRef& image) {
        contents_ = image;
        drawnRect_ = CGRectNull;
    }
    // Which keys redraw the layer when their value changes; a layer class answers for its own keys.
    virtual bool needsDisplayForKey(const std::string&) const { return false; }
    // Values by key, for the animatable properties a layer class adds: setting one whose key needs
    // display marks the layer.
    void setValue(const Value& value, const std::string& key);
    Value valueForKey(const std::string& key) const;

    // ---- Rendering into a UIKit-style context (y down, points), in this layer's coordinates: the
    // background (rounded by cornerRadius), the contents or the layer's own painting, the border, then the
    // sublayers at their frames; clipped to the rounded bounds when masksToBounds. Hidden or transparent
    // layers paint nothing.
    void renderInContext(const CGContextRef& context);
    // The sublayers alone, back to front by zPosition, each through its transformToSuperlayer; alpha is
    // the opacity the caller already paints with (the context's alpha is set, not multiplied).
    void renderSublayersInContext(const CGContextRef& context, CGFloat alpha = 1);
    // The pieces of renderInContext, for a view that paints its own content and subviews between them:
    // the clip to the rounded bounds, the rounded background, and the border (drawn above everything).
    void clipToBoundsInContext(const CGContextRef& context) const;
    void renderBackgroundInContext(const CGContextRef& context) const;
    void renderBorderInContext(const CGContextRef& context) const;
    // The layer's own painting: its contents (after display() when it is marked), or what a layer class
    // paints without a bitmap.
    void renderContentsInContext(const CGContextRef& context) { drawContents(context); }

    // Sublayers, last = front. Adding a layer that has another superlayer moves it.
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    // index is clamped to the number of sublayers.
    void insertSublayer(const std::shared_ptr<CALayer>& layer, NSUInteger index);
    void removeFromSuperlayer();

    // Replaces any animation under key. It is removed when its duration has passed on the clock unless
    // removedOnCompletion is false. A null animation or an empty key raises NSInvalidArgumentException.
    void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    std::vector<std::string> animationKeys() const;

protected:
    // The layer's own painting at the context's resolution; by default the contents, after display()
    // when the layer is marked. A layer that paints itself without a bitmap (gradients) overrides it.
    virtual void drawContents(const CGContextRef& context);

private:
    void renderWithAlpha(const CGContextRef& context, CGFloat inheritedAlpha);
    // A view keeps its alpha, exactly as set, in its layer.
    friend class UIView;
    CGRect bounds_ = CGRectZero;
    CGPoint position_ = CGPointZero;
    CATransform3D transform_ = CATransform3DIdentity;
    CGFloat zPosition_ = 0, cornerRadius_ = 0, borderWidth_ = 0, contentsScale_ = 1;
    CGFloat opacity_ = 1;
    bool hidden_ = false, masksToBounds_ = false, needsDisplay_ = false;
    CGColorRef borderColor_, backgroundColor_;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
    std::map<std::string, std::shared_ptr<CAAnimation>> animations_;
    std::vector<std::string> animationOrder_;
    CGImageRef contents_;
    // Where display() laid its bitmap, relative to the bounds' origin; null: set contents fill the bounds.
    CGRect drawnRect_ = CGRectNull;
    std::map<std::string, Value> values_;
    CGColorRef shadowColor_;
    CGSize shadowOffset_ = CGSizeMake(0, -3);
    CGFloat shadowRadius_ = 3, rasterizationScale_ = 1;
    float shadowOpacity_ = 0;
    bool shouldRasterize_ = false;
    CALayerDelegate* delegate_ = nullptr;
};
