// Fonts over fixed metrics, so every layout number can be worked out by hand: each character (UTF-8
// code point) is 0.5 x size wide and a line is round(1.2 x size) high. UIStringDrawing measures text
// with them.
//
//   auto font = UIFont::boldSystemFontOfSize(17);   // lineHeight 20
//   font->widthOfString("Saving");                   // 51
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <string>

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
