// Greedy wrapping and whole-line sizes at the fixed metrics.
#include "UIKit/UIStringDrawing.h"

#include <algorithm>
#include <cmath>

namespace {

// Splits s after `count` code points.
std::pair<std::string, std::string> splitAt(const std::string& s, size_t count) {
    // A code point starts at each byte that is not a 10xxxxxx continuation byte. The loop stops on
    // the start of code point number count, so splitting "aé" followed by "b" at 2 gives "aé" and
    // "b".
    size_t i = 0, seen = 0;
    while (i < s.size()) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == count) break;
            ++seen;
        }
        ++i;
    }
    return {s.substr(0, i), s.substr(i)};
}

}  // namespace

std::vector<std::string> UIStringDrawing::wrap(const std::string& text, const std::shared_ptr<UIFont>& font, CGFloat width) {
    std::vector<std::string> lines;
    auto f = font ? font : UIFont::systemFontOfSize(17);
    // Each character is taken as half the point size wide, so a 17-point font at width 100 fits
    // floor(100 / 8.5) = 11 code points per line, and never fewer than 1. The epsilon keeps a
    // quotient that should be whole from flooring one short.
    const CGFloat charWidth = 0.5 * f->pointSize();
    const size_t perLine = width > 0 && charWidth > 0 ? std::max<size_t>(1, static_cast<size_t>(std::floor(width / charWidth + 1e-9))) : 0;
    for (const std::string& paragraph : NSString::componentsSeparatedByString(text, "\n")) {
        // A width or character width of 0 or less turns wrapping off, and each paragraph becomes
        // one line as given.
        if (!perLine) {
            lines.push_back(paragraph);
            continue;
        }
        std::string line;
        for (std::string word : NSString::componentsSeparatedByString(paragraph, " ")) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            // Words join the line greedily while it fits; a word that does not fit flushes the
            // line and starts the next one.
            if (NSString::codePointCount(candidate) <= perLine) {
                line = candidate;
                continue;
            }
            if (!line.empty()) lines.push_back(line);
            while (NSString::codePointCount(word) > perLine) {  // a word wider than the line is broken by characters
                auto [head, tail] = splitAt(word, perLine);
                lines.push_back(head);
                word = tail;
            }
            line = word;
        }
        // Always pushed, so an empty paragraph still gives one empty line.
        lines.push_back(line);
    }
    return lines;
}

CGSize UIStringDrawing::sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font) {
    auto f = font ? font : UIFont::systemFontOfSize(17);
    if (text.empty()) return CGSizeZero;
    CGFloat width = 0;
    auto lines = NSString::componentsSeparatedByString(text, "\n");
    for (const auto& l : lines) width = std::max(width, f->widthOfString(l));
    return CGSizeMake(width, f->lineHeight() * static_cast<CGFloat>(lines.size()));
}

CGSize UIStringDrawing::sizeWithFont(const std::string& text, const std::shared_ptr<UIFont>& font, CGSize constrained,
                                     NSLineBreakMode) {
    auto f = font ? font : UIFont::systemFontOfSize(17);
    if (text.empty()) return CGSizeZero;
    auto lines = wrap(text, f, constrained.width);
    size_t fit = lines.size();
    // A positive height caps the count at the whole lines it holds, yet at least one line is
    // measured even if none fits.
    if (constrained.height > 0) {
        // Compare as floating point first: an unbounded height (CGFLOAT_MAX) has no integer line count.
        double lines_in_height = std::floor(constrained.height / f->lineHeight() + 1e-9);
        if (lines_in_height < static_cast<double>(fit)) fit = static_cast<size_t>(lines_in_height);
    }
    fit = std::max<size_t>(fit, 1);
    CGFloat width = 0;
    for (size_t i = 0; i < fit; ++i) width = std::max(width, f->widthOfString(lines[i]));
    // The measured width is capped at a positive constraint, because wrap uses the half-point-size
    // estimate rather than the font's measurement.
    if (constrained.width > 0) width = std::min(width, constrained.width);
    return CGSizeMake(width, f->lineHeight() * static_cast<CGFloat>(fit));
}

CGRect UIStringDrawing::boundingRectWithSize(const std::string& text, CGSize size, const std::shared_ptr<UIFont>& font,
                                             NSStringDrawingContext* context) {
    auto f = font ? font : UIFont::systemFontOfSize(17);
    // The scale factor is set to 1 even for empty text, and the rect always starts at 0,0.
    if (context) context->actualScaleFactor = 1;
    if (text.empty()) return CGRectZero;
    auto lines = wrap(text, f, size.width);
    CGFloat width = 0;
    for (const auto& l : lines) width = std::max(width, f->widthOfString(l));
    return CGRectMake(0, 0, width, f->lineHeight() * static_cast<CGFloat>(lines.size()));
}
