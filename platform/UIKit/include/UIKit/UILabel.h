// Labels: text state plus drawing at the positions the fixed text metrics give (real glyphs, squeezed
// horizontally into the width the metrics measured, so layouts stay exact and text never overflows its box).
//
//   auto label = UILabel::initWithFrame(CGRectMake(0, 0, 200, 20));
//   label->setText("Saving photo to disk...");  label->setFont(UIFont::boldSystemFontOfSize(16));
//   label->setNumberOfLines(0);  label->sizeToFit();
#pragma once

#include <UIKit/UIStringDrawing.h>
#include <UIKit/UIView.h>

#include <memory>
#include <string>

class UILabel : public UIView {
public:
    static Class objcClass();  // "UILabel"
    static std::shared_ptr<UILabel> initWithFrame(CGRect frame) { return std::make_shared<UILabel>(frame); }
    explicit UILabel(CGRect frame = CGRectZero);

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    std::shared_ptr<UIFont> font() const { return font_; }
    void setFont(const std::shared_ptr<UIFont>& font);
    std::shared_ptr<UIColor> textColor() const { return textColor_; }
    void setTextColor(const std::shared_ptr<UIColor>& color);
    NSTextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(NSTextAlignment a);
    // 0: as many lines as the text needs.
    NSInteger numberOfLines() const { return lines_; }
    void setNumberOfLines(NSInteger n);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode m) { lineBreakMode_ = m; }
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
    CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(CGFloat f) { minimumScaleFactor_ = f; }
    // Highlighted, the label draws in highlightedTextColor when it has one (a highlighted cell sets it).
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);
    std::shared_ptr<UIColor> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(const std::shared_ptr<UIColor>& c);
    // A hard shadow: the text drawn once more under itself, in shadowColor moved by shadowOffset (x right,
    // y down). None while shadowColor is null, the default.
    std::shared_ptr<UIColor> shadowColor() const { return shadowColor_; }
    void setShadowColor(const std::shared_ptr<UIColor>& c);
    CGSize shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(CGSize offset);

    // The lines the label shows in its bounds (wrapped, cut to numberOfLines and to the height).
    std::vector<std::string> displayedLines() const;
    // The font actually drawn: shrunk down to the minimum scale to fit one line when adjusting.
    std::shared_ptr<UIFont> displayedFont() const;
    CGRect textRectForBounds(CGRect bounds, NSInteger numberOfLines) const;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;

private:
    std::string text_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_, highlightedTextColor_, shadowColor_;
    CGSize shadowOffset_ = CGSizeMake(0, -1);
    NSTextAlignment alignment_ = NSTextAlignmentLeft;
    NSInteger lines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakByTruncatingTail;
    bool adjusts_ = false, highlighted_ = false;
    CGFloat minimumScaleFactor_ = 0;
};

namespace vb {
// Draws text lines into the current UIKit context in the font's face and colour, each line in the box the
// fixed metrics give it, aligned in rect and the block of lines centred vertically.
void drawTextLines(const std::vector<std::string>& lines, const std::shared_ptr<UIFont>& font,
                   const std::shared_ptr<UIColor>& color, CGRect rect, NSTextAlignment alignment);
}  // namespace vb
