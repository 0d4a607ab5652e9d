// What the presented controllers tell the device's presenter about a rectangle.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSDictionary.h>

#include <memory>

namespace vb {
inline std::shared_ptr<NSDictionary> rectDetails(CGRect r) {
    return NSDictionary::with({{"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}});
}
}  // namespace vb
