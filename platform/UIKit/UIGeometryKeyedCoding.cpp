// Geometry as archive text: numbers in their shortest exact form, read back through a fixed shape.
#include "UIKit/UIGeometryKeyedCoding.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace {

std::string number(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// Reads `text` against `shape`, where '#' stands for a finite number and every other character must appear
// as it is; spaces may come before any part. False when the text has another shape.
bool parse(std::string_view text, std::string_view shape, double* out) {
    size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ') ++i;
    };
    for (const char part : shape) {
        skipSpaces();
        if (part != '#') {
            if (i >= text.size() || text[i] != part) return false;
            ++i;
            continue;
        }
        double v = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v);
        if (ec != std::errc() || !std::isfinite(v)) return false;
        i = static_cast<size_t>(end - text.data());
        *out++ = v;
    }
    skipSpaces();
    return i == text.size();
}

// The numbers of the key's text of the given shape; false (the coder failed when the key is present) otherwise.
bool decodeShape(const NSCoder& coder, const std::string& key, std::string_view shape, double* out) {
    const std::optional<std::string> text = coder.decodeStringForKey(key);
    if (!text) return false;
    if (parse(*text, shape, out)) return true;
    coder.failDamaged(key, "is not geometry of the form " + std::string(shape));
    return false;
}

}  // namespace

void encodeCGPoint(NSCoder& coder, CGPoint point, const std::string& key) {
    coder.encodeObject("{" + number(point.x) + ", " + number(point.y) + "}", key);
}

void encodeCGSize(NSCoder& coder, CGSize size, const std::string& key) {
    coder.encodeObject("{" + number(size.width) + ", " + number(size.height) + "}", key);
}

void encodeCGRect(NSCoder& coder, CGRect rect, const std::string& key) {
    coder.encodeObject("{{" + number(rect.origin.x) + ", " + number(rect.origin.y) + "}, {" +
                           number(rect.size.width) + ", " + number(rect.size.height) + "}}",
                       key);
}

void encodeUIEdgeInsets(NSCoder& coder, UIEdgeInsets insets, const std::string& key) {
    coder.encodeObject("{" + number(insets.top) + ", " + number(insets.left) + ", " + number(insets.bottom) + ", " +
                           number(insets.right) + "}",
                       key);
}

CGPoint decodeCGPointForKey(const NSCoder& coder, const std::string& key) {
    double v[2];
    return decodeShape(coder, key, "{#,#}", v) ? CGPointMake(v[0], v[1]) : CGPointZero;
}

CGSize decodeCGSizeForKey(const NSCoder& coder, const std::string& key) {
    double v[2];
    return decodeShape(coder, key, "{#,#}", v) ? CGSizeMake(v[0], v[1]) : CGSizeZero;
}

CGRect decodeCGRectForKey(const NSCoder& coder, const std::string& key) {
    double v[4];
    return decodeShape(coder, key, "{{#,#},{#,#}}", v) ? CGRectMake(v[0], v[1], v[2], v[3]) : CGRectZero;
}

UIEdgeInsets decodeUIEdgeInsetsForKey(const NSCoder& coder, const std::string& key) {
    double v[4];
    return decodeShape(coder, key, "{#,#,#,#}", v) ? UIEdgeInsetsMake(v[0], v[1], v[2], v[3]) : UIEdgeInsetsZero;
}
