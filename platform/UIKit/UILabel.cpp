#include "UIKit/UILabel.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"

UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void UILabel::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void UILabel::setFont(const std::shared_ptr<UIFont>& font) {
    font_ = font ? font : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UILabel::setTextColor(const std::shared_ptr<UIColor>& color) {
    textColor_ = color ? color : UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(NSInteger n) {
    lines_ = n;
    setNeedsDisplay();
}

std::shared_ptr<UIFont> UILabel::displayedFont() const {
    if (!adjusts_ || lines_ != 1 || text_.empty()) return font_;
    const CGFloat width = font_->widthOfString(text_);
    if (width <= bounds().size.width || width <= 0) return font_;
    const CGFloat scale = std::max(minimumScaleFactor_, bounds().size.width / width);
    return font_->fontWithSize(font_->pointSize() * scale);
}

std::vector<std::string> UILabel::displayedLines() const {
    if (text_.empty()) return {};
    auto font = displayedFont();
    const CGFloat width = bounds().size.width;
    std::vector<std::string> lines =
        lines_ == 1 ? std::vector<std::string>{NSString::componentsSeparatedByString(text_, "\n").front()}
                    : UIStringDrawing::wrap(text_, font, width);
    size_t limit = lines.size();
    if (lines_ > 0) limit = std::min(limit, static_cast<size_t>(lines_));
    const size_t fit = static_cast<size_t>(std::floor(bounds().size.height / font->lineHeight() + 1e-9));
    limit = std::min(limit, std::max<size_t>(fit, 1));
    lines.resize(limit);
    return lines;
}

CGRect UILabel::textRectForBounds(CGRect bounds, NSInteger numberOfLines) const {
    if (text_.empty()) return CGRectMake(bounds.origin.x, bounds.origin.y, 0, 0);
    auto lines = numberOfLines == 1 ? std::vector<std::string>{text_} : UIStringDrawing::wrap(text_, font_, bounds.size.width);
    if (numberOfLines > 0 && lines.size() > static_cast<size_t>(numberOfLines)) lines.resize(static_cast<size_t>(numberOfLines));
    CGFloat width = 0;
    for (const auto& l : lines) width = std::max(width, font_->widthOfString(l));
    return CGRectMake(bounds.origin.x, bounds.origin.y, width, font_->lineHeight() * static_cast<CGFloat>(lines.size()));
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    const CGFloat width = lines_ == 1 ? 0 : size.width;
    return textRectForBounds(CGRectMake(0, 0, width > 0 ? width : 1e9, 1e9), lines_).size;
}

void UILabel::drawRect(CGRect) {
    auto color = highlighted_ && highlightedTextColor_ ? highlightedTextColor_ : textColor_;
    vb::drawTextBlocks(displayedLines(), displayedFont(), color, bounds(), alignment_);
}

void vb::drawTextBlocks(const std::vector<std::string>& lines, const std::shared_ptr<UIFont>& font,
                        const std::shared_ptr<UIColor>& color, CGRect rect, NSTextAlignment alignment) {
    auto ctx = UIGraphicsGetCurrentContext();
    if (!ctx || lines.empty() || !font || !color) return;
    color->setFill();
    const CGFloat lineHeight = font->lineHeight(), charWidth = 0.5 * font->pointSize();
    CGFloat y = rect.origin.y + (rect.size.height - lineHeight * static_cast<CGFloat>(lines.size())) / 2;
    for (const std::string& line : lines) {
        const CGFloat width = font->widthOfString(line);
        CGFloat x = rect.origin.x;
        if (alignment == NSTextAlignmentCenter) x += (rect.size.width - width) / 2;
        if (alignment == NSTextAlignmentRight) x += rect.size.width - width;
        // One block per character: x-height tall, sitting on the baseline, a little narrower than the advance.
        const CGFloat top = y + (lineHeight - font->pointSize()) / 2 + 0.25 * font->pointSize();
        size_t index = 0;
        for (size_t i = 0; i < line.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            if ((c & 0xC0) == 0x80) continue;
            if (c != ' ') CGContextFillRect(ctx, CGRectMake(x + charWidth * index + charWidth * 0.1, top, charWidth * 0.8, font->pointSize() * 0.55));
            ++index;
        }
        y += lineHeight;
    }
}
