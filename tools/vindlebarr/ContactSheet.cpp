#include "ContactSheet.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "app/SourceSet.h"

namespace cli {
namespace {

constexpr int kMargin = 16;
constexpr int kLabelBand = 26;
constexpr int kGlyphScale = 2;
constexpr uint8_t kBackground = 34;
constexpr uint8_t kInk = 225;

// 5 x 7 glyphs, one byte per row, bit 4 leftmost. Labels are drawn in capitals.
struct Glyph {
    char c;
    uint8_t rows[7];
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

const Glyph* glyphFor(char c) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : kFont)
        if (g.c == c) return &g;
    return nullptr;  // spaces and anything unknown leave a gap
}

void drawText(std::vector<uint8_t>& sheet, int sheetWidth, int x, int y, int maxWidth, const std::string& text) {
    const int advance = 6 * kGlyphScale;
    for (char c : text) {
        if (x + 5 * kGlyphScale > maxWidth) break;
        if (const Glyph* g = glyphFor(c))
            for (int r = 0; r < 7; ++r)
                for (int b = 0; b < 5; ++b)
                    if (g->rows[r] & (0x10 >> b))
                        for (int dy = 0; dy < kGlyphScale; ++dy)
                            for (int dx = 0; dx < kGlyphScale; ++dx) {
                                uint8_t* p = &sheet[((static_cast<std::size_t>(y) + r * kGlyphScale + dy) * sheetWidth +
                                                     x + b * kGlyphScale + dx) * 3];
                                p[0] = p[1] = p[2] = kInk;
                            }
        x += advance;
    }
}

}  // namespace

std::vector<uint8_t> composeContactSheet(const std::vector<SheetEntry>& entries, int thumbLongSide, int* width,
                                         int* height) {
    int cellW = 0, cellH = 0;
    for (const SheetEntry& e : entries) {
        app::SourceSize s = app::sourceSetSize(e.image->width, e.image->height, thumbLongSide);
        cellW = std::max(cellW, s.width);
        cellH = std::max(cellH, s.height);
    }
    const int count = static_cast<int>(entries.size());
    const int columns = std::max(1, std::min(3, count));
    const int rows = (count + columns - 1) / columns;
    *width = kMargin + columns * (cellW + kMargin);
    *height = kMargin + rows * (cellH + kLabelBand + kMargin);
    std::vector<uint8_t> sheet(static_cast<std::size_t>(*width) * *height * 3, kBackground);

    for (int i = 0; i < count; ++i) {
        const adjustments::EditorImage& img = *entries[i].image;
        app::SourceSize s = app::sourceSetSize(img.width, img.height, thumbLongSide);
        std::vector<uint8_t> thumb(static_cast<std::size_t>(s.width) * s.height * 3);
        app::scaleToRgb({img.bytes.data(), img.width, img.height, img.stride, 4}, s.width, s.height, thumb.data());
        const int x0 = kMargin + (i % columns) * (cellW + kMargin) + (cellW - s.width) / 2;
        const int y0 = kMargin + (i / columns) * (cellH + kLabelBand + kMargin) + (cellH - s.height) / 2;
        for (int y = 0; y < s.height; ++y)
            std::copy_n(&thumb[static_cast<std::size_t>(y) * s.width * 3], s.width * 3,
                        &sheet[(static_cast<std::size_t>(y0 + y) * *width + x0) * 3]);
        const int labelX = kMargin + (i % columns) * (cellW + kMargin);
        const int labelY = kMargin + (i / columns) * (cellH + kLabelBand + kMargin) + cellH + 6;
        drawText(sheet, *width, labelX, labelY, labelX + cellW, entries[i].name);
    }
    return sheet;
}

}  // namespace cli
