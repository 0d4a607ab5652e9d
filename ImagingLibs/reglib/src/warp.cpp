// Bilinear resampling of one shot through its chained transform into the cropped reference frame, over
// horizontal stripes of output rows.
#include <algorithm>
#include <cstdlib>

#include "reglib/warp.h"
#include "row_clones.h"
#include "warp_band.h"
#include "tonemap/records.h"
#include "trace.h"

namespace {

constexpr int32_t kSpan = 256;  // output pixels mapped at a time, on the stack

// One pair transform over a span of points, in place: the perspective division in double precision.
REGLIB_ROW_CLONES void perspective_span(const float* p, int32_t n, double* __restrict X, double* __restrict Y) {
    const double g = p[6] / 100000.0, h = p[7] / 100000.0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = X[i], y = Y[i];
        const double w = x * g + y * h + 1.0;
        X[i] = (p[0] * x + p[1] * y + p[2]) / w;
        Y[i] = (p[3] * x + p[4] * y + p[5]) / w;
    }
}

REGLIB_ROW_CLONES void affine_span(const float* p, int32_t n, double* __restrict X, double* __restrict Y) {
    for (int32_t i = 0; i < n; ++i) {
        const double x = X[i], y = Y[i];
        X[i] = p[0] * x + p[1] * y + p[2];
        Y[i] = p[3] * x + p[4] * y + p[5];
    }
}

// Source positions of output pixels x0 .. x0+n-1 of row y: reference point (x - shiftX, y - shiftY) through
// the chain order[1] .. order[j] (order[0] alone when j = 0) or through the affine entry j.
void map_span(const warpStripeJob& m, int32_t x0, int32_t y, int32_t n, double* X, double* Y) {
    const double ry = static_cast<float>(y - m.shiftY);
    for (int32_t i = 0; i < n; ++i) {
        X[i] = static_cast<float>(x0 + i - m.shiftX);
        Y[i] = ry;
    }
    if (!m.perspective) {
        affine_span(m.table + static_cast<int64_t>(m.j) * 6, n, X, Y);
        return;
    }
    for (int32_t k = (m.j == 0 ? 0 : 1); k <= m.j; ++k)
        perspective_span(m.table + static_cast<int64_t>(m.order[k]) * 8, n, X, Y);
}

// True when the mapping is exactly the identity, so that every output pixel is a source pixel moved by the
// crop origin: the identity transform leaves a whole-number position unchanged, bit for bit, as long as the
// position is a whole float.
bool maps_identity(const warpStripeJob& m) {
    static constexpr float kId[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    constexpr int64_t kWholeFloats = int64_t{1} << 24;
    if (std::abs(int64_t{m.shiftX}) + m.newW >= kWholeFloats || std::abs(int64_t{m.shiftY}) + m.newH >= kWholeFloats)
        return false;
    if (!m.perspective) return std::equal(kId, kId + 6, m.table + static_cast<int64_t>(m.j) * 6);
    for (int32_t k = (m.j == 0 ? 0 : 1); k <= m.j; ++k)
        if (!std::equal(kId, kId + 8, m.table + static_cast<int64_t>(m.order[k]) * 8)) return false;
    return true;
}

template <typename Sample, int Max>
void paint_white(Sample* o, int32_t spp) {
    o[0] = Max;
    o[(spp - 1) / 2] = Max;
    o[spp - 1] = Max;
}

// Output rows firstRow .. endRow-1 of a shot moved by the crop origin alone: the pixels that lie in the shot
// are copied, the others painted white (the same pixels as the bilinear path, whose last column and row read
// the shot's own edge).
template <typename Sample, int Max>
void shift_rows(const warpStripeJob& m, int32_t firstRow, int32_t endRow, const Sample* src, Sample* out) {
    const int32_t spp = m.samplesPerPixel;
    const int64_t rowSamples = static_cast<int64_t>(m.width) * spp;
    // Columns whose source column X = x - shiftX has 0 <= X < width; a shot of one column or one row holds no
    // bilinear neighbours and reads nothing.
    const bool readable = m.width >= 2 && m.height >= 2;
    const int32_t xa = std::clamp(m.shiftX, 0, m.newW), xb = std::clamp(m.width + m.shiftX, xa, m.newW);
    for (int32_t y = firstRow; y < endRow; ++y) {
        Sample* o = out + static_cast<int64_t>(y - firstRow) * m.newW * spp;
        const int32_t Y = y - m.shiftY;
        const bool rowInside = readable && Y >= 0 && Y < m.height;
        const int32_t a = rowInside ? xa : m.newW, b = rowInside ? xb : m.newW;
        for (int32_t x = 0; x < a; ++x) paint_white<Sample, Max>(o + static_cast<int64_t>(x) * spp, spp);
        if (b > a)
            std::copy_n(src + Y * rowSamples + static_cast<int64_t>(a - m.shiftX) * spp,
                        static_cast<int64_t>(b - a) * spp, o + static_cast<int64_t>(a) * spp);
        for (int32_t x = b; x < m.newW; ++x) paint_white<Sample, Max>(o + static_cast<int64_t>(x) * spp, spp);
    }
}

// Where each point of a span reads: inside[i] when its four bilinear neighbours (X0, Y0) .. (X0 + 1, Y0 + 1)
// all lie in the shot, and then the neighbours' weights. A point on or beyond the last column (row), less than
// one pixel out, reads that column (row): the crop puts its edge exactly there when no shot moved on that side,
// and white there would border the merged picture. The range test comes first, so that non-finite and
// far-away positions never reach a conversion to int.
struct SpanReads {
    int32_t x0[kSpan], y0[kSpan];
    double w00[kSpan], w10[kSpan], w01[kSpan], w11[kSpan];
    uint8_t inside[kSpan];
};

REGLIB_ROW_CLONES void locate_span(int32_t n, int32_t width, int32_t height, const double* X, const double* Y,
                                   SpanReads& r) {
    const double right = width, bottom = height;
    for (int32_t i = 0; i < n; ++i) {
        const double sx = X[i], sy = Y[i];
        const bool near = (sx > -1.0) & (sy > -1.0) & (sx < right) & (sy < bottom);
        // Held to [-1, width] x [-1, height] (NaN to -1): only near points keep their value, and it converts.
        const double lx = sx > -1.0 ? sx : -1.0, ly = sy > -1.0 ? sy : -1.0;
        const double cx = lx < right ? lx : right, cy = ly < bottom ? ly : bottom;
        const int32_t tx = static_cast<int32_t>(cx), ty = static_cast<int32_t>(cy);
        const bool lastX = tx == width - 1, lastY = ty == height - 1;
        const int32_t x0 = tx - lastX, y0 = ty - lastY;
        r.inside[i] = near & (x0 >= 0) & (x0 + 1 < width) & (y0 >= 0) & (y0 + 1 < height);
        r.x0[i] = x0;
        r.y0[i] = y0;
        const double fx = lastX ? 1.0 : cx - x0, fy = lastY ? 1.0 : cy - y0;
        r.w00[i] = (1 - fx) * (1 - fy);
        r.w10[i] = fx * (1 - fy);
        r.w01[i] = (1 - fx) * fy;
        r.w11[i] = fx * fy;
    }
}

// Blends the samples of a span; Spp is the sample count when known at compile time, else 0.
template <typename Sample, int Max, int Spp>
void blend_span(int32_t n, int32_t spp, int64_t rowSamples, const SpanReads& r, const Sample* src, Sample* o) {
    if (Spp) spp = Spp;
    for (int32_t i = 0; i < n; ++i, o += spp) {
        if (!r.inside[i]) {
            paint_white<Sample, Max>(o, spp);
            continue;
        }
        const double w00 = r.w00[i], w10 = r.w10[i], w01 = r.w01[i], w11 = r.w11[i];
        const Sample* p = src + r.y0[i] * rowSamples + static_cast<int64_t>(r.x0[i]) * spp;
        const Sample* q = p + rowSamples;
        for (int32_t s = 0; s < spp; ++s) {
            double v = w00 * p[s] + w10 * p[s + spp] + w01 * q[s] + w11 * q[s + spp];
            v = std::clamp(v, 0.0, static_cast<double>(Max));
            o[s] = static_cast<Sample>(Max == 255 ? v + 0.5 : v);
        }
    }
}

template <typename Sample, int Max>
void warp_rows(const warpStripeJob& m, int32_t firstRow, int32_t endRow, const Sample* src, Sample* out) {
    if (maps_identity(m)) return shift_rows<Sample, Max>(m, firstRow, endRow, src, out);
    const int32_t spp = m.samplesPerPixel;
    const int64_t rowSamples = static_cast<int64_t>(m.width) * spp;
    double X[kSpan], Y[kSpan];
    SpanReads reads;
    for (int32_t y = firstRow; y < endRow; ++y) {
        Sample* o = out + static_cast<int64_t>(y - firstRow) * m.newW * spp;
        for (int32_t x0 = 0; x0 < m.newW; x0 += kSpan) {
            const int32_t n = std::min(kSpan, m.newW - x0);
            map_span(m, x0, y, n, X, Y);
            locate_span(n, m.width, m.height, X, Y, reads);
            if (spp == 3)
                blend_span<Sample, Max, 3>(n, spp, rowSamples, reads, src, o + static_cast<int64_t>(x0) * spp);
            else
                blend_span<Sample, Max, 0>(n, spp, rowSamples, reads, src, o + static_cast<int64_t>(x0) * spp);
        }
    }
}

}  // namespace

namespace reglib_internal {

void warp_band(const warpStripeJob& shape, int32_t firstRow, int32_t endRow, uint8_t* output) {
    if (shape.bitsPerSample == 8)
        warp_rows<uint8_t, 255>(shape, firstRow, endRow, shape.source + shape.imageOffset, output);
    else
        warp_rows<uint16_t, 65535>(shape, firstRow, endRow,
                                   reinterpret_cast<const uint16_t*>(shape.source) + shape.imageOffset,
                                   reinterpret_cast<uint16_t*>(output));
}

}  // namespace reglib_internal

int32_t warp_image(int32_t width, int32_t height, int32_t newW, int32_t firstRow, int32_t endRow,
                   int32_t samplesPerPixel, int32_t bitsPerSample, int32_t shiftX, int32_t shiftY,
                   int32_t perspective, const int32_t* order, const float* table, int32_t j, int64_t imageOffset,
                   const uint8_t* source, uint8_t* output) {
    if (bitsPerSample != 8 && bitsPerSample != 16) return 0;
    if (firstRow >= endRow) return firstRow;
    warpStripeJob m{};
    m.width = width;
    m.height = height;
    m.newW = newW;
    m.newH = endRow;
    m.samplesPerPixel = samplesPerPixel;
    m.bitsPerSample = bitsPerSample;
    m.shiftX = shiftX;
    m.shiftY = shiftY;
    m.perspective = perspective;
    m.j = j;
    m.imageOffset = imageOffset;
    m.order = order;
    m.table = table;
    m.source = source;
    if (bitsPerSample == 8) reglib_trace("----------------> 8 BIT\n");
    reglib_internal::warp_band(m, firstRow, endRow, output);
    return endRow;
}

void* warp_stripe_thread(void* arg) {
    auto* job = static_cast<warpStripeJob*>(arg);
    const int32_t band = job->newH / job->threadCount;
    const int32_t first = job->threadIndex * band;
    const int32_t end = job->threadIndex == job->threadCount - 1 ? job->newH : first + band;
    const int64_t rowBytes = static_cast<int64_t>(job->bitsPerSample / 8) * job->samplesPerPixel * job->newW;
    job->result = warp_image(job->width, job->height, job->newW, first, end, job->samplesPerPixel,
                             job->bitsPerSample, job->shiftX, job->shiftY, job->perspective, job->order, job->table,
                             job->j, job->imageOffset, job->source, job->output + rowBytes * first);
    return nullptr;
}

int32_t warp_image_threaded(int32_t nThreads, const warpStripeJob& shape) {
    const int32_t threads = clamp_thread_count(nThreads);
    if (shape.bitsPerSample != 8 && shape.bitsPerSample != 16) return 0;
    if (threads < 2) {
        return warp_image(shape.width, shape.height, shape.newW, 0, shape.newH, shape.samplesPerPixel,
                          shape.bitsPerSample, shape.shiftX, shape.shiftY, shape.perspective, shape.order,
                          shape.table, shape.j, shape.imageOffset, shape.source, shape.output);
    }
    warpStripeJob jobs[kMaxThreads];
    for (int32_t i = 0; i < threads; ++i) {
        jobs[i] = shape;
        jobs[i].threadIndex = i;
        jobs[i].threadCount = threads;
        jobs[i].result = 0;
    }
    // Stripes whose thread cannot be started are warped by the calling thread; each stripe is written once.
    imaging_core::run_bands(threads, [&](int32_t i) { warp_stripe_thread(&jobs[i]); });
    return shape.newH;
}
