// Bilinear resampling of one shot through its chained transform into the cropped reference frame, over
// horizontal stripes of output rows.
#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "reglib/warp.h"
#include "row_clones.h"
#include "thread_start.h"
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
// crop origin: the identity transform leaves a whole-number position unchanged, bit for bit.
bool maps_identity(const warpStripeJob& m) {
    static constexpr float kId[8] = {1, 0, 0, 0, 1, 0, 0, 0};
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

// Output rows firstRow .. endRow-1 of a shot moved by the crop origin alone: the pixels whose bilinear
// neighbours all lie in the shot are copied, the others painted white.
template <typename Sample, int Max>
void shift_rows(const warpStripeJob& m, int32_t firstRow, int32_t endRow, const Sample* src, Sample* out) {
    const int32_t spp = m.samplesPerPixel;
    const int64_t rowSamples = static_cast<int64_t>(m.width) * spp;
    // Columns whose source column X = x - shiftX has 0 <= X and X + 1 < width.
    const int32_t xa = std::clamp(m.shiftX, 0, m.newW), xb = std::clamp(m.width - 1 + m.shiftX, xa, m.newW);
    for (int32_t y = firstRow; y < endRow; ++y) {
        Sample* o = out + static_cast<int64_t>(y - firstRow) * m.newW * spp;
        const int32_t Y = y - m.shiftY;
        const bool rowInside = Y >= 0 && Y + 1 < m.height;
        const int32_t a = rowInside ? xa : m.newW, b = rowInside ? xb : m.newW;
        for (int32_t x = 0; x < a; ++x) paint_white<Sample, Max>(o + static_cast<int64_t>(x) * spp, spp);
        if (b > a)
            std::copy_n(src + Y * rowSamples + static_cast<int64_t>(a - m.shiftX) * spp,
                        static_cast<int64_t>(b - a) * spp, o + static_cast<int64_t>(a) * spp);
        for (int32_t x = b; x < m.newW; ++x) paint_white<Sample, Max>(o + static_cast<int64_t>(x) * spp, spp);
    }
}

template <typename Sample, int Max>
void warp_rows(const warpStripeJob& m, int32_t firstRow, int32_t endRow, const Sample* src, Sample* out) {
    if (maps_identity(m)) return shift_rows<Sample, Max>(m, firstRow, endRow, src, out);
    const int32_t width = m.width, height = m.height, spp = m.samplesPerPixel;
    const int64_t rowSamples = static_cast<int64_t>(width) * spp;
    double X[kSpan], Y[kSpan];
    for (int32_t y = firstRow; y < endRow; ++y) {
        Sample* o = out + static_cast<int64_t>(y - firstRow) * m.newW * spp;
        for (int32_t x0 = 0; x0 < m.newW; x0 += kSpan) {
            const int32_t n = std::min(kSpan, m.newW - x0);
            map_span(m, x0, y, n, X, Y);
            for (int32_t i = 0; i < n; ++i, o += spp) {
                const double sx = X[i], sy = Y[i];
                // Non-finite or far-away positions count as outside before any conversion to int.
                if (std::isfinite(sx) && std::isfinite(sy) && sx > -1.0 && sy > -1.0 && sx < width &&
                    sy < height) {
                    const int32_t X0 = static_cast<int32_t>(sx), Y0 = static_cast<int32_t>(sy);
                    if (X0 >= 0 && X0 + 1 < width && Y0 >= 0 && Y0 + 1 < height) {
                        const double fx = sx - X0, fy = sy - Y0;
                        const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy,
                                     w11 = fx * fy;
                        const Sample* p = src + Y0 * rowSamples + static_cast<int64_t>(X0) * spp;
                        const Sample* q = p + rowSamples;
                        for (int32_t s = 0; s < spp; ++s) {
                            double v = w00 * p[s] + w10 * p[s + spp] + w01 * q[s] + w11 * q[s + spp];
                            v = std::clamp(v, 0.0, static_cast<double>(Max));
                            o[s] = static_cast<Sample>(Max == 255 ? v + 0.5 : v);
                        }
                        continue;
                    }
                }
                paint_white<Sample, Max>(o, spp);
            }
        }
    }
}

}  // namespace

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
    m.samplesPerPixel = samplesPerPixel;
    m.bitsPerSample = bitsPerSample;
    m.shiftX = shiftX;
    m.shiftY = shiftY;
    m.perspective = perspective;
    m.j = j;
    m.order = order;
    m.table = table;
    if (bitsPerSample == 8) {
        reglib_trace("----------------> 8 BIT\n");
        warp_rows<uint8_t, 255>(m, firstRow, endRow, source + imageOffset, output);
    } else {
        warp_rows<uint16_t, 65535>(m, firstRow, endRow, reinterpret_cast<const uint16_t*>(source) + imageOffset,
                                   reinterpret_cast<uint16_t*>(output));
    }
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
    pthread_t ids[kMaxThreads];
    int32_t started = 0;
    for (int32_t i = 0; i < threads; ++i) {
        jobs[i] = shape;
        jobs[i].threadIndex = i;
        jobs[i].threadCount = threads;
        jobs[i].result = 0;
        if (reglib_thread_start(&ids[i], warp_stripe_thread, &jobs[i]) != 0) break;
        ++started;
    }
    for (int32_t i = 0; i < started; ++i) pthread_join(ids[i], nullptr);
    if (started < threads) {
        // Every started stripe is finished before the calling thread redoes the rows, so no two writers meet.
        return warp_image(shape.width, shape.height, shape.newW, 0, shape.newH, shape.samplesPerPixel,
                          shape.bitsPerSample, shape.shiftX, shape.shiftY, shape.perspective, shape.order,
                          shape.table, shape.j, shape.imageOffset, shape.source, shape.output);
    }
    return shape.newH;
}
