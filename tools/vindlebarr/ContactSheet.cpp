#include "ContactSheet.h"

#include <CoreGraphics/CGContext.h>

#include <algorithm>
#include <cstdint>

#include "app/SourceSet.h"

namespace cli {
namespace {

constexpr int kMargin = 16;
constexpr int kLabelBand = 26;
constexpr int kLabelGap = 6;        // between a picture's cell and its name
constexpr double kTextSize = 15;    // pixels to the em
constexpr double kBaseline = 5;     // above the bottom of the label's box, room for descenders
constexpr double kMostSqueeze = 0.7;  // narrower glyphs stop reading; a longer name is cut at its column
constexpr uint8_t kBackground = 34;
constexpr uint8_t kInk = 225;

// Draws `text` into the packed RGB sheet inside the box at (x, y) of width x height (y down), squeezed
// horizontally (down to kMostSqueeze, then cut) when it is wider than the box. The glyphs are drawn as coverage into a grey bitmap of the box
// and mixed into the sheet from there, since the sheet's packed layout is not one a bitmap context draws.
void drawLabel(std::vector<uint8_t>& sheet, int sheetWidth, int x, int y, int width, int height,
               const std::string& text) {
    auto coverage = CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0,
                                          CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    if (!coverage || text.empty()) return;
    const double advance = vb::textAdvance(text, kTextSize);
    CGContextSetGrayFillColor(coverage, 1, 1);
    CGContextTranslateCTM(coverage, 0, kBaseline);
    if (advance > width) CGContextScaleCTM(coverage, std::max(kMostSqueeze, width / advance), 1);
    CGContextShowTextAtPoint(coverage, 0, 0, text, kTextSize);
    const auto* cover = static_cast<const uint8_t*>(CGBitmapContextGetData(coverage));
    const size_t coverRow = CGBitmapContextGetBytesPerRow(coverage);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int a = cover[size_t(r) * coverRow + size_t(c)];
            if (!a) continue;
            uint8_t* p = &sheet[(static_cast<std::size_t>(y + r) * sheetWidth + x + c) * 3];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>((p[k] * (255 - a) + kInk * a + 127) / 255);
        }
}

}  // namespace

std::vector<uint8_t> composeContactSheet(const std::vector<SheetEntry>& entries, int thumbLongSide, int columnsAtMost,
                                         int* width, int* height) {
    int cellW = 0, cellH = 0;
    for (const SheetEntry& e : entries) {
        app::SourceSize s = app::sourceSetSize(e.image->width, e.image->height, thumbLongSide);
        cellW = std::max(cellW, s.width);
        cellH = std::max(cellH, s.height);
    }
    const int count = static_cast<int>(entries.size());
    const int columns = std::max(1, std::min(columnsAtMost, count));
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
        const int labelY = kMargin + (i / columns) * (cellH + kLabelBand + kMargin) + cellH + kLabelGap;
        drawLabel(sheet, *width, labelX, labelY, cellW, kLabelBand - kLabelGap, entries[i].name);
    }
    return sheet;
}

}  // namespace cli
