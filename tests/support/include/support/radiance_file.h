// Radiance files made from planar RGBE rows (4 x width bytes per row: R, G, B, E sub-rows), for tests of the
// reader and for the repository's own test file.
//
//   std::string bytes = vb::test::radianceFile(rgbe, w, h, true);   // run-length encoded scanlines
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vb::test {

// The header up to and including the resolution line ("-Y h +X w").
std::string radianceHeader(int width, int height);

// The whole file: header, then each scanline run-length encoded (component by component) or flat.
std::string radianceFile(const std::vector<uint8_t>& rgbe, int width, int height, bool runLength);

}  // namespace vb::test
