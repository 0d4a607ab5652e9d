// Device colour spaces and colours; values are carried, never converted between spaces.
#include <CoreGraphics/CGColorSpace.h>

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() {
    // The function-local static is created on first use, and every call returns that same shared
    // object.
    static const CGColorSpaceRef rgb = std::make_shared<CGColorSpace>(kCGColorSpaceModelRGB);
    return rgb;
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray() {
    static const CGColorSpaceRef gray = std::make_shared<CGColorSpace>(kCGColorSpaceModelMonochrome);
    return gray;
}

// A null space reports zero components and the unknown model.
size_t CGColorSpaceGetNumberOfComponents(const CGColorSpaceRef& space) {
    return space ? space->numberOfComponents() : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(const CGColorSpaceRef& space) {
    return space ? space->model() : kCGColorSpaceModelUnknown;
}
