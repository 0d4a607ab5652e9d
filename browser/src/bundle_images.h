// Pictures of the browser's bundle that pages and grid cells both show.
#pragma once

#include <UIKit/UIGraphics.h>
#include <UIKit/UIImage.h>

#include <memory>

namespace browser_detail {

inline constexpr const char* kErrorImageName = "PBPhotoBrowser.bundle/images/ImageError.png";

// The bundle's error picture, or a drawn one (a crossed ring) where the bundle has none.
inline std::shared_ptr<UIImage> errorImage() {
    if (auto named = UIImage::imageNamed(kErrorImageName)) return named;
    const CGFloat side = 44;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), false, 0);
    auto ctx = UIGraphicsGetCurrentContext();
    CGContextSetRGBStrokeColor(ctx, 1, 1, 1, 0.6);
    CGContextSetLineWidth(ctx, 3);
    CGContextStrokeEllipseInRect(ctx, CGRectMake(4, 4, side - 8, side - 8));
    const CGPoint cross[] = {{15, 15}, {29, 29}, {29, 15}, {15, 29}};
    CGContextStrokeLineSegments(ctx, cross, 4);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace browser_detail
