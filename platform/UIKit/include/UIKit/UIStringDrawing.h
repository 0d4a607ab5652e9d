// Text measuring at the fixed metrics of UIFont: text wraps greedily at spaces (a word longer than the
// width is broken by characters), and sizes are whole lines. Also the text layout enums labels take.
//
//   auto font = UIFont::boldSystemFontOfSize(17);
//   CGSize one = UIStringDrawing::sizeWithFont("Saving photo to disk...", font);   // {195.5, 20}
//   CGRect r = UIStringDrawing::boundingRectWithSize("a long caption", CGSizeMake(60, 1000), font);
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>
#include <UIKit/UIFont.h>

#include <memory>
#include <string>
#include <vector>

enum NSLineBreakMode : NSInteger {
    NSLineBreakByWordWrapping = 0,
    NSLineBreakByCharWrapping = 1,
    NSLineBreakByClipping = 2,
    NSLineBreakByTruncatingHead = 3,
    NSLineBreakByTruncatingTail = 4,
    NSLineBreakByTruncatingMiddle = 5,
};
enum NSTextAlignment : NSInteger { NSTextAlignmentLeft = 0, NSTextAlignmentCenter = 1, NSTextAlignmentRight = 2 };

// Options of boundingRectWithSize (the measurer always uses line fragments; the flag is kept for callers).
enum NSStringDrawingOptions : NSInteger { NSStringDrawingUsesLineFragmentOrigin = 1 };

// The minimum-scale settings the platform hands to its text measurer; stored, not acted on.
class NSStringDrawingContext : public NSObject {
public:
    CGFloat minimumScaleFactor = 0;
    CGFloat actualScaleFactor = 1;
};

class UIStringDrawing {
public:
    UIStringDrawing() = delete;
    // Lines of text wrapped to width (width <= 0: explicit newlines only).
    static std::vector<std::string> wrap(const std::string& text, const std::shared_ptr<UIFont>& font, CGFloat width);
    // sizeWithAttributes: / sizeWithFont: — one line per explicit newline, no wrapping.
    static CGSize sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font);
    // sizeWithFont:constrainedToSize:lineBreakMode: — wrapped to the width, height cut to whole lines
    // that fit the constraint.
    static CGSize sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font, CGSize constrained,
                               NSLineBreakMode mode);
    // boundingRectWithSize:options:attributes:context: — wrapped to the width; the height is not cut.
    static CGRect boundingRectWithSize(const std::string& text, CGSize size, const std::shared_ptr<UIFont>& font,
                                       NSStringDrawingContext* context = nullptr);
};
