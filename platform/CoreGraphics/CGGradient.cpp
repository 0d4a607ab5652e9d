/*
 * Builds a gradient with every stop stored as RGBA: three-component colours are copied, and any
 * other space's first value is repeated as grey, followed by its alpha.
 */
#include <CoreGraphics/CGGradient.h>

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, size_t count) {
    if (!space || !components || count == 0) return nullptr;
    auto g = std::make_shared<CGGradient>();
    g->space = space;
    const size_t n = space->numberOfComponents();
    for (size_t i = 0; i < count; ++i) {
        const CGFloat* c = components + i * (n + 1);
        if (n == 3) g->rgba.insert(g->rgba.end(), {c[0], c[1], c[2], c[3]});
        else g->rgba.insert(g->rgba.end(), {c[0], c[0], c[0], c[1]});
        // Without locations, stops are spaced evenly: three stops get 0, 0.5 and 1, and a single
        // stop gets 0.
        g->locations.push_back(locations ? locations[i] : (count == 1 ? 0.0 : double(i) / double(count - 1)));
    }
    return g;
}
