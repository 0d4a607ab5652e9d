#include "Adjustments/EditorImage.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/band_runner.h"
#include "core/big_buffer.h"
#include "tonemap/pixel_ops.h"

namespace adjustments {
namespace {

// Below this many pixels per worker a thread costs more than it saves.
constexpr int64_t kPixelsPerBand = 65536;

// Runs band(first, count) over bands of rows on up to `threads` threads (0: one per processor); each pixel
// stands alone in the passes below, so any split gives the bytes of one pass, and small pictures stay on this
// thread.
template <class Band>
void inRowBands(int32_t width, int32_t height, int32_t threads, const Band& band) {
    const uint64_t minRows = std::max<int64_t>(1, kPixelsPerBand / std::max(width, 1));
    imaging_core::run_chunks(imaging_core::requested_thread_count(threads), static_cast<uint64_t>(height), minRows,
                             [&](uint64_t first, uint64_t end) {
                                 band(static_cast<int32_t>(first), static_cast<int32_t>(end - first));
                             });
}

// The adjustment pass's tables for one set of values.
struct AdjustmentTables {
    explicit AdjustmentTables(const AdjustmentValues& values) {
        contrast_lut(contrast, values.contrast);
        gamma_tables(forward, inverse, 256);
    }
    uint16_t contrast[256];
    float forward[256], inverse[256];
};

}  // namespace

int32_t rgbaRowStride(int32_t width) { return (width * 4 + 15) / 16 * 16; }

bool adjustmentsSet(const AdjustmentValues& v) {
    return !(v.brightness == 0.0f && v.saturation == 0.0f && v.temperature == 0.0f && v.contrast == 0.0f &&
             v.strength == 1.0f);
}

namespace {

// Expands RGB rows into RGBA rows (alpha 255, pad zero) and, when `values` are given, runs the adjustment pass
// over each band right after it is expanded, while its rows are still in the cache. Each band's rows fault in
// on the thread that writes them.
EditorImage expand(const uint8_t* rgb, int32_t width, int32_t height, const AdjustmentValues* values,
                   int32_t threadCount) {
    if (!rgb || width <= 0 || height <= 0) throw std::invalid_argument("no picture to expand");
    EditorImage out;
    out.width = width;
    out.height = height;
    out.stride = rgbaRowStride(width);
    imaging_core::resize_for_fill(out.bytes, static_cast<std::size_t>(out.stride) * height);
    const std::optional<AdjustmentTables> tables =
        values ? std::optional<AdjustmentTables>(std::in_place, *values) : std::nullopt;
    // The copy writes the pixels only; the ends of the rows are cleared here, not the whole picture first.
    const std::size_t pixelBytes = static_cast<std::size_t>(width) * 4;
    const std::size_t pad = static_cast<std::size_t>(out.stride) - pixelBytes;
    inRowBands(width, height, threadCount, [&](int32_t first, int32_t count) {
        uint8_t* rows = out.bytes.data() + static_cast<std::size_t>(first) * out.stride;
        rgb_to_rgba(rows, rgb + static_cast<std::size_t>(first) * width * 3, width, count, out.stride);
        for (int32_t y = 0; y < count && pad > 0; ++y)
            std::memset(rows + static_cast<std::size_t>(y) * out.stride + pixelBytes, 0, pad);
        if (tables)
            adjust_pixels(rows, rows, out.stride / 4, count, tables->forward, tables->inverse, tables->contrast,
                          values->brightness, values->saturation, values->temperature);
    });
    return out;
}

}  // namespace

EditorImage expandToRgba(const uint8_t* rgb, int32_t width, int32_t height, int32_t threadCount) {
    return expand(rgb, width, height, nullptr, threadCount);
}

EditorImage expandAndAdjust(const uint8_t* rgb, int32_t width, int32_t height, const AdjustmentValues& values,
                            int32_t threadCount) {
    return expand(rgb, width, height, &values, threadCount);
}

std::vector<uint8_t> packToRgb(const EditorImage& image) {
    std::vector<uint8_t> rgb(static_cast<std::size_t>(image.width) * image.height * 3);
    rgba_to_rgb(rgb.data(), image.bytes.data(), image.width, image.height, image.stride);
    return rgb;
}

namespace {

// The adjustment pass from src into dst (which may be src: each pixel is read before it is written).
void adjust(const uint8_t* src, uint8_t* dst, int32_t stride, int32_t height, const AdjustmentValues& values,
            int32_t threadCount) {
    const AdjustmentTables tables(values);
    // The whole stride is processed: pad pixels included, as the editor's pass does.
    inRowBands(stride / 4, height, threadCount, [&](int32_t first, int32_t count) {
        const std::size_t offset = static_cast<std::size_t>(first) * static_cast<std::size_t>(stride);
        adjust_pixels(src + offset, dst + offset, stride / 4, count, tables.forward, tables.inverse, tables.contrast,
                      values.brightness, values.saturation, values.temperature);
    });
}

}  // namespace

EditorImage postProcessImage(const EditorImage& image, const AdjustmentValues& values, int32_t threadCount) {
    EditorImage out;
    out.width = image.width;
    out.height = image.height;
    out.stride = rgbaRowStride(image.width);
    imaging_core::resize_for_fill(out.bytes, static_cast<std::size_t>(out.stride) * image.height);
    if (image.bytes.size() < out.bytes.size()) throw std::invalid_argument("picture smaller than its size says");
    adjust(image.bytes.data(), out.bytes.data(), out.stride, image.height, values, threadCount);
    return out;
}

EditorImage postProcessImage(EditorImage&& image, const AdjustmentValues& values, int32_t threadCount) {
    const int32_t stride = rgbaRowStride(image.width);
    if (image.stride != stride || image.bytes.size() != static_cast<std::size_t>(stride) * image.height)
        return postProcessImage(static_cast<const EditorImage&>(image), values, threadCount);
    adjust(image.bytes.data(), image.bytes.data(), stride, image.height, values, threadCount);
    return std::move(image);
}

}  // namespace adjustments
