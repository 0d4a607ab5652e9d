// The interior scene: every pixel is a closed-form function of its position, so the map depends on nothing
// but its size. Values are linear radiance; the camera model turns them into exposures.
#include "device/SyntheticScene.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace device {
namespace {

constexpr SceneRect kWindow{0.56, 0.10, 0.90, 0.56};   // glass area, frame excluded
constexpr SceneRect kFrame{0.54, 0.08, 0.92, 0.58};    // wooden frame around the glass
constexpr SceneRect kShelf{0.06, 0.18, 0.36, 0.74};
constexpr SceneRect kPicture{0.40, 0.24, 0.50, 0.38};
constexpr double kFloorTop = 0.76;
constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    float r, g, b;
};

bool inside(const SceneRect& r, double u, double v) { return u >= r.x0 && u < r.x1 && v >= r.y0 && v < r.y1; }

Rgb scaled(Rgb c, double k) {
    return {static_cast<float>(c.r * k), static_cast<float>(c.g * k), static_cast<float>(c.b * k)};
}

// Integer hash for per-book and per-window variation.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
double unit(uint32_t x) { return (hash(x) & 0xffffff) / double(0x1000000); }

// Sky, clouds and the facade across the street, seen through the glass. (wu, wv) are 0..1 across the glass.
Rgb outdoor(double wu, double wv, double aspect) {
    const double horizon = 0.52;
    if (wv < horizon) {
        double sky = 16.0 + 8.0 * (1.0 - wv / horizon);
        double cloud = std::sin(wu * 9.0 + std::sin(wv * 13.0) * 1.5) * std::sin(wv * 17.0 + wu * 4.0);
        cloud = std::max(0.0, cloud);
        sky += 10.0 * cloud * cloud;
        return {static_cast<float>(sky * 0.82), static_cast<float>(sky * 0.92), static_cast<float>(sky * 1.08)};
    }
    // Facade: plaster with brick courses and a grid of windows with frames.
    double fv = (wv - horizon) / (1.0 - horizon);
    double course = 0.5 + 0.5 * std::sin(fv * 2.0 * kPi * 14.0);
    double plaster = 5.0 + 2.2 * course + 0.8 * std::sin(wu * 2.0 * kPi * 31.0 * aspect);
    int col = static_cast<int>(wu * 7.0), row = static_cast<int>(fv * 3.0);
    double cu = wu * 7.0 - col, cv = fv * 3.0 - row;
    if (cu > 0.25 && cu < 0.75 && cv > 0.22 && cv < 0.78) {
        if (cu < 0.29 || cu > 0.71 || cv < 0.27 || cv > 0.73 || std::fabs(cu - 0.5) < 0.025)
            return {9.0f, 9.0f, 8.6f};  // white window frames
        double glass = 1.2 + 2.5 * unit(static_cast<uint32_t>(row * 31 + col));
        return {static_cast<float>(glass * 0.8), static_cast<float>(glass * 0.95), static_cast<float>(glass * 1.1)};
    }
    return {static_cast<float>(plaster * 1.05), static_cast<float>(plaster * 0.86), static_cast<float>(plaster * 0.7)};
}

// Books on three shelves: spines of varying width, tone and colour, with a thin band of lettering.
Rgb shelf(double u, double v) {
    double su = (u - kShelf.x0) / (kShelf.x1 - kShelf.x0), sv = (v - kShelf.y0) / (kShelf.y1 - kShelf.y0);
    double band = sv * 3.0;
    int level = std::min(2, static_cast<int>(band));
    double lv = band - level;
    if (lv > 0.9 || su < 0.03 || su > 0.97) return {0.16f, 0.11f, 0.07f};  // boards and sides
    // Walk the spines left to right; widths come from the hash so the layout is fixed.
    double x = 0.04;
    uint32_t i = static_cast<uint32_t>(level) * 101U;
    while (x < 0.96) {
        double w = 0.018 + 0.03 * unit(i);
        double top = 0.1 + 0.25 * unit(i + 7);
        if (su < x + w) {
            if (lv < top || su > x + w * 0.92) return {0.035f, 0.03f, 0.028f};  // gap behind the books
            double tone = 0.05 + 0.14 * unit(i + 3);
            double hue = unit(i + 5);
            Rgb c{static_cast<float>(tone * (0.6 + 0.8 * hue)), static_cast<float>(tone * (1.2 - 0.6 * hue)),
                  static_cast<float>(tone * (0.5 + 0.5 * unit(i + 9)))};
            double rel = (lv - top) / (0.9 - top);
            if (rel > 0.3 && rel < 0.6) {
                // Lettering: fine light marks across the spine.
                double mark = std::sin(rel * 2.0 * kPi * 12.0) * std::sin((su - x) / w * kPi * 3.0);
                if (mark > 0.35) return scaled(c, 2.6);
            }
            return c;
        }
        x += w;
        ++i;
    }
    return {0.035f, 0.03f, 0.028f};
}

Rgb interior(double u, double v, double aspect) {
    if (inside(kWindow, u, v)) {
        double wu = (u - kWindow.x0) / (kWindow.x1 - kWindow.x0), wv = (v - kWindow.y0) / (kWindow.y1 - kWindow.y0);
        // Glazing bars split the glass into four panes.
        if (std::fabs(wu - 0.5) < 0.018 || std::fabs(wv - 0.5) < 0.02) return {0.09f, 0.07f, 0.05f};
        return outdoor(wu, wv, aspect);
    }
    if (inside(kFrame, u, v)) return {0.12f, 0.09f, 0.06f};
    if (inside(kShelf, u, v)) return shelf(u, v);
    if (v >= kFloorTop) {
        // Tiles with grout lines, and the patch of sunlight the window throws on them.
        double fu = u * 16.0, fv = (v - kFloorTop) * 16.0 / (1.0 - kFloorTop) * 0.5;
        bool dark = (static_cast<int>(fu) + static_cast<int>(fv)) % 2 != 0;
        double base = dark ? 0.10 : 0.22;
        if (fu - std::floor(fu) < 0.06 || fv - std::floor(fv) < 0.08) base = 0.05;
        double skew = (v - kFloorTop) * 0.35;
        if (u > 0.50 + skew && u < 0.82 + skew && v > 0.82) base *= 9.0;
        return {static_cast<float>(base * 1.0), static_cast<float>(base * 0.9), static_cast<float>(base * 0.78)};
    }
    if (inside(kPicture, u, v)) {
        double pu = (u - kPicture.x0) / (kPicture.x1 - kPicture.x0), pv = (v - kPicture.y0) / (kPicture.y1 - kPicture.y0);
        if (pu < 0.08 || pu > 0.92 || pv < 0.08 || pv > 0.92) return {0.05f, 0.04f, 0.03f};
        double a = 0.5 + 0.5 * std::sin(pu * 11.0 + pv * 7.0), b = 0.5 + 0.5 * std::cos(pv * 15.0 - pu * 3.0);
        return {static_cast<float>(0.05 + 0.25 * a), static_cast<float>(0.05 + 0.2 * b), static_cast<float>(0.08 + 0.1 * a * b)};
    }
    // Wallpaper: fine stripes and a small repeating motif, lit more strongly near the window.
    double light = 0.14 + 0.3 * std::exp(-std::pow((u - 0.73) / 0.3, 2.0)) * (1.0 - 0.5 * v);
    double stripe = 1.0 + 0.18 * std::sin(u * 2.0 * kPi * 96.0 * aspect / 1.333);
    double motif = 1.0 + 0.1 * std::sin(u * 2.0 * kPi * 24.0) * std::sin(v * 2.0 * kPi * 18.0);
    double k = light * stripe * motif;
    return {static_cast<float>(k * 0.95), static_cast<float>(k * 0.9), static_cast<float>(k * 0.75)};
}

}  // namespace

RadianceMap makeInteriorScene(int32_t width, int32_t height) {
    if (width < 16 || height < 16) throw std::invalid_argument("scene size must be at least 16 x 16");
    RadianceMap map;
    map.width = width;
    map.height = height;
    map.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const double aspect = static_cast<double>(width) / height;
    float* out = map.rgb.data();
    for (int32_t y = 0; y < height; ++y) {
        const double v = (y + 0.5) / height;
        for (int32_t x = 0; x < width; ++x, out += 3) {
            Rgb c = interior((x + 0.5) / width, v, aspect);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return map;
}

RadianceMap makeFlatScene(int32_t width, int32_t height, float radiance) {
    if (width < 1 || height < 1) throw std::invalid_argument("scene size must be at least 1 x 1");
    RadianceMap map;
    map.width = width;
    map.height = height;
    map.rgb.assign(static_cast<std::size_t>(width) * height * 3, radiance);
    return map;
}

SceneRect interiorWindowRect() { return kWindow; }

SceneRect interiorShelfRect() { return kShelf; }

}  // namespace device
