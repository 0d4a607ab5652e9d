// Where an EXIF-oriented image stores the pixel that is shown upright at (x, y).
//
//   const auto [sx, sy] = vb::test::storedPixel(6, W, H, x, y);   // W x H as stored; (x, y) as shown
#pragma once

#include <cstddef>

namespace vb::test {

struct StoredPixel {
    size_t x, y;
};

// exif is the orientation tag 1..8 (anything else counts as 1); W and H are the stored width and height.
inline StoredPixel storedPixel(int exif, size_t W, size_t H, size_t x, size_t y) {
    switch (exif) {
    case 2: return {W - 1 - x, y};
    case 3: return {W - 1 - x, H - 1 - y};
    case 4: return {x, H - 1 - y};
    case 5: return {y, x};
    case 6: return {y, H - 1 - x};
    case 7: return {W - 1 - y, H - 1 - x};
    case 8: return {W - 1 - y, x};
    default: return {x, y};
    }
}

}  // namespace vb::test
