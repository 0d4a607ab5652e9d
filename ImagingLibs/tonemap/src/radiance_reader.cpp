// Radiance .hdr reader: text header, resolution line, then new-style run-length or flat scanlines, each
// split into the four planes of an RGBE row.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/diagnostics.h"
#include "tonemap/input_conversion.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

bool blank_piece(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

// Reads one header line through the 128-byte buffer, however long it is, and says whether it holds only
// blanks (a CR before the line feed counts as one). False at end of file.
bool read_header_line(FILE* f, bool& blank) {
    char piece[128];
    blank = true;
    bool any = false;
    while (std::fgets(piece, sizeof piece, f)) {
        any = true;
        blank = blank && blank_piece(piece);
        const size_t n = std::strlen(piece);
        if (n + 1 < sizeof piece || piece[n - 1] == '\n') return true;  // the line ended (or a NUL cut it)
    }
    return any;
}

// One component of a run-length scanline into `plane` (width bytes).
int32_t read_component(FILE* f, uint8_t* plane, int32_t width) {
    int32_t pos = 0;
    while (pos < width) {
        const int count = std::getc(f);
        if (count == EOF) return -1;
        if (count > 128) {
            const int32_t run = count - 128;
            if (pos + run > width) return -202;
            const int value = std::getc(f);
            if (value == EOF) return -1;
            std::memset(plane + pos, value, static_cast<size_t>(run));
            pos += run;
        } else {
            if (count == 0 || pos + count > width) return -202;
            if (std::fread(plane + pos, 1, static_cast<size_t>(count), f) != static_cast<size_t>(count)) return -1;
            pos += count;
        }
    }
    return 0;
}

}  // namespace

int32_t qv_io_read_rgbe(int32_t width, int32_t height, const char* path, uint8_t* out) {
    std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
    if (!file) {
        imaging_core::diagnostic_err("qv_io_read_rgbe - could not open input Radiance file\n");
        return -1;
    }
    FILE* f = file.get();

    // Header lines up to the first blank one. A line is judged whole: the piece left after a long line
    // fills the buffer (a lone line feed, say) is no blank line of its own.
    for (bool blank = false; !blank;)
        if (!read_header_line(f, blank)) return -1;

    char line[128];
    int32_t foundH = 0, foundW = 0;
    if (!std::fgets(line, sizeof line, f) || std::sscanf(line, "-Y %d +X %d", &foundH, &foundW) != 2) {
        foundH = 0;
        foundW = 0;
    }
    if (foundW != width || foundH != height) {
        imaging_core::diagnostic_err("qv_io_read_rgbe - dim found in Radiance file is %d x %d  while should be %d x %d\n",
                     foundW, foundH, width, height);
        return -200;
    }

    if (width < 1 || height < 1) return -1;  // nothing to read into
    const size_t w = static_cast<size_t>(width);
    uint8_t head[4];
    if (std::fread(head, 1, 4, f) != 4) return -1;
    const bool runLength = head[0] == 2 && head[1] == 2 && head[2] < 128;

    std::unique_ptr<uint8_t[]> flat;
    if (!runLength) {
        flat.reset(new (std::nothrow) uint8_t[4 * w + 4]);
        if (!flat) return -4;
    }

    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = out + 4 * w * static_cast<size_t>(y);
        if (runLength) {
            uint8_t prefix[4];
            if (y == 0) {
                std::memcpy(prefix, head, 4);
            } else if (std::fread(prefix, 1, 4, f) != 4) {
                return -1;
            }
            if (prefix[2] >= 128) return -201;
            if (prefix[0] != 2 || prefix[1] != 2 || ((prefix[2] << 8) | prefix[3]) != width) return -4;
            for (int c = 0; c < 4; ++c) {
                const int32_t rc = read_component(f, row + c * w, width);
                if (rc < 0) return rc;
            }
        } else {
            // Flat pixels R, G, B, E; the first four bytes were already read while looking for a prefix.
            uint8_t* px = flat.get();
            size_t have = 0;
            if (y == 0) {
                std::memcpy(px, head, 4);
                have = 4;
            }
            if (std::fread(px + have, 1, 4 * w - have, f) != 4 * w - have) return -1;
            for (size_t x = 0; x < w; ++x) {
                row[x] = px[4 * x];
                row[w + x] = px[4 * x + 1];
                row[2 * w + x] = px[4 * x + 2];
                row[3 * w + x] = px[4 * x + 3];
            }
        }
    }
    return height;
}
