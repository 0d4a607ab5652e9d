/*
 * Formats points, sizes, rects and addresses as text through printf-style formats; a rect nests
 * the point and size forms.
 */
#include "text_forms.h"

#include <Foundation/NSString.h>

// %g drops trailing zeros, so 320.0 prints as 320.
std::string RCTextOfPoint(CGPoint point) { return NSString::stringWithFormat("{%g, %g}", point.x, point.y); }

std::string RCTextOfSize(CGSize size) { return NSString::stringWithFormat("{%g, %g}", size.width, size.height); }

std::string RCTextOfRect(CGRect rect) {
    return "{" + RCTextOfPoint(rect.origin) + ", " + RCTextOfSize(rect.size) + "}";
}

std::string RCTextOfAddress(const void* object) { return NSString::stringWithFormat("%p", object); }
