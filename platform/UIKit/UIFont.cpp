// Fixed text metrics.
#include "UIKit/UIFont.h"

#include <cmath>

// The system font is regular. Boldness is carried both by the name and by the flag passed here.
std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size) { return std::make_shared<UIFont>(".SFUIText", size, false); }
std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(".SFUIText-Bold", size, true);
}
std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, CGFloat size) {
    if (name.empty()) return nullptr;
    // An empty name gives nullptr. Otherwise boldness is inferred from the name: any name
    // containing "Bold" (case-sensitive) counts as bold, so "Helvetica-Bold" does and
    // "helvetica-bold" does not.
    return std::make_shared<UIFont>(name, size, name.find("Bold") != std::string::npos);
}
// Keeps the name and boldness, so a bold font stays bold at the new size.
std::shared_ptr<UIFont> UIFont::fontWithSize(CGFloat size) const { return std::make_shared<UIFont>(name_, size, bold_); }

// Line height is 1.2 times the point size, rounded: size 17 gives 20.4, so 20.
CGFloat UIFont::lineHeight() const { return std::round(1.2 * size_); }

// Every code point counts as half an em, whatever the glyph: "Photos" at 17 points is 6 x 0.5 x 17
// = 51.
CGFloat UIFont::widthOfString(const std::string& text) const { return static_cast<CGFloat>(NSString::codePointCount(text)) * 0.5 * size_; }

bool UIFont::isEqual(const NSObject& other) const {
    auto* f = dynamic_cast<const UIFont*>(&other);
    // Equal only to another UIFont with the same name, boldness and exactly the same size; any
    // other object gives false.
    return f && f->name_ == name_ && f->size_ == size_ && f->bold_ == bold_;
}

std::string UIFont::description() const { return NSString::stringWithFormat("<UIFont %@ %g>", name_, size_); }
