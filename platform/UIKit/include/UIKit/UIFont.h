// Fonts and text measuring over fixed metrics, so every layout number can be worked out by hand:
// each character (UTF-8 code point) is 0.5 x size wide, a line is round(1.2 x size) high, and text
// wraps greedily at spaces (a word longer than the width is broken by characters).
//
//   auto font = UIFont::boldSystemFontOfSize(17);           // lineHeight 20
//   CGSize one = UIStringDrawing::sizeWithFont("Saving photo to disk...", font);   // {195.5, 20}
//   CGRect r = UIStringDrawing::boundingRectWithSize("a long caption", CGSizeMake(60, 1000), font);
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>
#include <vector>

class UIFont : public NSObject {
public:
    UIFont(std::string name, CGFloat size, bool bold) : name_(std::move(name)), size_(size), bold_(bold) {}
    static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> fontWithName(const std::string& name, CGFloat size);  // null for an empty name
    static CGFloat systemFontSize() { return 17; }
    std::shared_ptr<UIFont> fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return name_; }
    CGFloat pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    CGFloat lineHeight() const;
    CGFloat ascender() const { return size_ * 0.8; }
    CGFloat descender() const { return -size_ * 0.2; }
    CGFloat leading() const { return lineHeight(); }
    // Width of one line of text at this font.
    CGFloat widthOfString(const std::string& text) const;

    bool isEqual(const NSObject& other) const override;
    std::string description() const override;

private:
    std::string name_;
    CGFloat size_;
    bool bold_;
};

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
