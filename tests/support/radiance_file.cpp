/*
 * Turns planar RGBE rows into the bytes of a Radiance file, held in memory. radianceFile starts
 * with radianceHeader's text and then writes each scanline in one of two ways. The flat form
 * interleaves the four sub-rows pixel by pixel. The run-length form writes a 2, 2, width-high,
 * width-low marker, then passes the R, G, B and E sub-rows one at a time through encodeComponent.
 */
#include "support/radiance_file.h"

namespace vb::test {

namespace {

// One component of a scanline: repeat runs for three or more equal bytes, literals otherwise.
void encodeComponent(const uint8_t* p, int w, std::string& out) {
    int x = 0;
    while (x < w) {
        int run = 1;
        while (x + run < w && run < 127 && p[x + run] == p[x]) ++run;
        // A run is capped at 127 so that 128 + run fits in one byte. For example, 5 5 5 5 7 8
        // gives the run 132, 5; at the 7 no run starts, so the literal 2, 7, 8 follows.
        if (run >= 3) {
            out += char(128 + run);
            out += char(p[x]);
            x += run;
            continue;
        }
        // A literal stops just before three equal bytes, so the next pass can encode them as a
        // run; it also stops at 128 bytes.
        int lit = 0;
        while (x + lit < w && lit < 128) {
            if (x + lit + 2 < w && p[x + lit] == p[x + lit + 1] && p[x + lit] == p[x + lit + 2]) break;
            ++lit;
        }
        out += char(lit);
        out.append(reinterpret_cast<const char*>(p + x), size_t(lit));
        x += lit;
    }
}

}  // namespace

std::string radianceHeader(int width, int height) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y " + std::to_string(height) + " +X " +
           std::to_string(width) + "\n";
}

std::string radianceFile(const std::vector<uint8_t>& rgbe, int width, int height, bool runLength) {
    std::string s = radianceHeader(width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rgbe.data() + 4 * size_t(width) * y;
        if (runLength) {
            s += char(2);
            s += char(2);
            // The width goes out as two big-endian bytes: 360 gives 1 and 104.
            s += char(width >> 8);
            s += char(width & 255);
            for (int c = 0; c < 4; ++c) encodeComponent(row + size_t(c) * width, width, s);
        } else {
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c) s += char(row[size_t(c) * width + x]);
        }
    }
    return s;
}

}  // namespace vb::test
