/*
 * Draws text in a view, with font, colour, highlight, shadow, alignment and line limit set through
 * setters that request a redraw. drawRect asks displayedLines for the lines that fit the bounds,
 * which asks displayedFont whether a single line must shrink; drawTextLines then places and draws
 * each line. textRectForBounds and sizeThatFits measure with the set font, not the shrunk one.
 */
#include "UIKit/UILabel.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UIGraphics.h"

// Labels start non-interactive and non-opaque, with 17-point system text in black.
UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void UILabel::setText(const std::string& text) {
    // Setting the same text skips the redraw.
    if (text == text_) return;
    text_ = text;
    setNeedsDisplay();
}

void UILabel::setFont(const std::shared_ptr<UIFont>& font) {
    // A null font or colour falls back to the default, so font_ and textColor_ are never null.
    font_ = font ? font : UIFont::systemFontOfSize(17);
    setNeedsDisplay();
}

void UILabel::setTextColor(const std::shared_ptr<UIColor>& color) {
    textColor_ = color ? color : UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    setNeedsDisplay();
}

void UILabel::setHighlightedTextColor(const std::shared_ptr<UIColor>& c) {
    highlightedTextColor_ = c;
    // The highlighted colour only affects drawing while highlighted, so a redraw is needed only
    // then.
    if (highlighted_) setNeedsDisplay();
}

void UILabel::setShadowColor(const std::shared_ptr<UIColor>& c) {
    shadowColor_ = c;
    setNeedsDisplay();
}

void UILabel::setShadowOffset(CGSize offset) {
    shadowOffset_ = offset;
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
    // Shrinking applies only to non-empty single-line labels that adjust, and the scale never
    // drops below minimumScaleFactor_. For text 200 wide in a 150-wide label with factor 0.5,
    // scale is 0.75, so a 17-point font becomes 12.75.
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
    // A single-line label keeps only the text before the first newline; other labels are wrapped
    // to the bounds width.
    std::vector<std::string> lines =
        lines_ == 1 ? std::vector<std::string>{NSString::componentsSeparatedByString(text_, "\n").front()}
                    : UIStringDrawing::wrap(text_, font, width);
    size_t limit = lines.size();
    if (lines_ > 0) limit = std::min(limit, static_cast<size_t>(lines_));
    // The epsilon keeps an exact fit such as 60 / 20 from rounding down to 2. At least one line is
    // kept even when the height fits none.
    const size_t fit = static_cast<size_t>(std::floor(bounds().size.height / font->lineHeight() + 1e-9));
    limit = std::min(limit, std::max<size_t>(fit, 1));
    lines.resize(limit);
    return lines;
}

CGRect UILabel::textRectForBounds(CGRect bounds, NSInteger numberOfLines) const {
    if (text_.empty()) return CGRectMake(bounds.origin.x, bounds.origin.y, 0, 0);
    // Unlike displayedLines, a single line here is the whole text with its newlines, measured with
    // the set font.
    auto lines = numberOfLines == 1 ? std::vector<std::string>{text_} : UIStringDrawing::wrap(text_, font_, bounds.size.width);
    if (numberOfLines > 0 && lines.size() > static_cast<size_t>(numberOfLines)) lines.resize(static_cast<size_t>(numberOfLines));
    CGFloat width = 0;
    for (const auto& l : lines) width = std::max(width, font_->widthOfString(l));
    return CGRectMake(bounds.origin.x, bounds.origin.y, width, font_->lineHeight() * static_cast<CGFloat>(lines.size()));
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    const CGFloat width = lines_ == 1 ? 0 : size.width;
    // Single-line labels, and a zero width, measure against a width of 1e9, so nothing wraps.
    return textRectForBounds(CGRectMake(0, 0, width > 0 ? width : 1e9, 1e9), lines_).size;
}

void UILabel::drawRect(CGRect) {
    auto color = highlighted_ && highlightedTextColor_ ? highlightedTextColor_ : textColor_;
    const auto lines = displayedLines();
    const auto font = displayedFont();
    // The shadow is drawn first, at the shadow offset, so the text covers it.
    if (shadowColor_)
        vb::drawTextLines(lines, font, shadowColor_, CGRectOffset(bounds(), shadowOffset_.width, shadowOffset_.height), alignment_);
    vb::drawTextLines(lines, font, color, bounds(), alignment_);
}

void vb::drawTextLines(const std::vector<std::string>& lines, const std::shared_ptr<UIFont>& font,
                       const std::shared_ptr<UIColor>& color, CGRect rect, NSTextAlignment alignment) {
    auto ctx = UIGraphicsGetCurrentContext();
    // Nothing is drawn without a current context, lines, a font and a colour.
    if (!ctx || lines.empty() || !font || !color) return;
    color->setFill();
    const CGFloat size = font->pointSize(), lineHeight = font->lineHeight();
    // Lines are centred vertically: three 20-high lines in a 100-high rect start at y 20.
    CGFloat y = rect.origin.y + (rect.size.height - lineHeight * static_cast<CGFloat>(lines.size())) / 2;
    for (const std::string& line : lines) {
        // The box the fixed metrics give this line; the real glyphs are squeezed into it when wider.
        const CGFloat width = font->widthOfString(line);
        CGFloat x = rect.origin.x;
        if (alignment == NSTextAlignmentCenter) x += (rect.size.width - width) / 2;
        if (alignment == NSTextAlignmentRight) x += rect.size.width - width;
        const CGFloat natural = vb::textAdvance(line, size, font->isBold());
        // Glyphs wider than the metric box are squeezed horizontally to fit: 120 natural in a box
        // of 100 gives 0.833. Narrower glyphs keep their size and are centred or right-aligned
        // within the box.
        const CGFloat squeeze = natural > width && natural > 0 ? width / natural : 1;
        const CGFloat drawn = natural * squeeze;
        if (alignment == NSTextAlignmentCenter) x += (width - drawn) / 2;
        if (alignment == NSTextAlignmentRight) x += width - drawn;
        // The em box is centred in the line; the baseline sits at the font's ascender below its top.
        const CGFloat baseline = y + (lineHeight - size) / 2 + font->ascender();
        CGContextSaveGState(ctx);
        CGContextTranslateCTM(ctx, x, baseline);
        CGContextScaleCTM(ctx, squeeze, -1);  // UIKit space grows downwards; glyphs stand up in y-up space
        CGContextShowTextAtPoint(ctx, 0, 0, line, size, font->isBold());
        CGContextRestoreGState(ctx);
        y += lineHeight;
    }
}
