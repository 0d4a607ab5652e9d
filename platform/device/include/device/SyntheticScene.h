// The built-in scene the virtual camera photographs: a room with a bright window, made in code.
//
//   RadianceMap scene = makeInteriorScene(1024, 768);
//   float r = scene.at(x, y)[0];            // linear radiance, arbitrary units
//   SceneRect window = interiorWindowRect(); // where the outdoor view is, as fractions of the frame
//
// The room spans about six stops from its darkest shelf to the sky, more than one exposure holds. Both the
// room (shelf, wallpaper, floor tiles) and the view through the window (building facade, clouds) carry fine
// detail, so a merge that loses either end is easy to measure. The map is a pure function of its size.
#pragma once

#include <cstdint>
#include <vector>

namespace device {

// Linear RGB radiance, rows packed, 3 floats per pixel.
struct RadianceMap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> rgb;

    const float* at(int32_t x, int32_t y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// A rectangle as fractions (0..1) of the frame's width and height.
struct SceneRect {
    double x0, y0, x1, y1;
};

// The interior at width x height pixels (both at least 16). Deterministic: same size, same bytes.
RadianceMap makeInteriorScene(int32_t width, int32_t height);

// A scene of one radiance everywhere (at least 1 x 1), for the single-still cases.
RadianceMap makeFlatScene(int32_t width, int32_t height, float radiance);

// The outdoor view inside the window frame (sky and facade), as fractions of the frame.
SceneRect interiorWindowRect();

// A dark part of the room rich in detail (the book shelf), as fractions of the frame.
SceneRect interiorShelfRect();

}  // namespace device
