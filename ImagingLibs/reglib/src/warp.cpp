// Bilinear resampling of one shot through its chained transform into the cropped reference frame, over
// horizontal stripes of output rows.
#include <pthread.h>

#include <algorithm>
#include <cmath>

#include "chain_map.h"
#include "reglib/warp.h"
#include "thread_start.h"
#include "tonemap/records.h"
#include "trace.h"

namespace {

// Source position of reference point (x, y); false when it is not a finite number.
inline bool map_point(int32_t perspective, const int32_t* order, const float* table, int32_t j, double x, double y,
                      double* sx, double* sy) {
    if (perspective) {
        chain_point(j, table, order, x, y);
    } else {
        const float* p = table + static_cast<int64_t>(j) * 6;
        const double nx = p[0] * x + p[1] * y + p[2];
        const double ny = p[3] * x + p[4] * y + p[5];
        x = nx;
        y = ny;
    }
    *sx = x;
    *sy = y;
    return std::isfinite(x) && std::isfinite(y);
}

template <typename Sample, int Max>
void warp_rows(int32_t width, int32_t height, int32_t newW, int32_t firstRow, int32_t endRow, int32_t spp,
               int32_t shiftX, int32_t shiftY, int32_t perspective, const int32_t* order, const float* table,
               int32_t j, const Sample* src, Sample* out) {
    const int64_t rowSamples = static_cast<int64_t>(width) * spp;
    const int32_t mid = (spp - 1) / 2, lastS = spp - 1;
    for (int32_t y = firstRow; y < endRow; ++y) {
        Sample* o = out + static_cast<int64_t>(y - firstRow) * newW * spp;
        for (int32_t x = 0; x < newW; ++x, o += spp) {
            double X, Y;
            const bool finite = map_point(perspective, order, table, j, static_cast<float>(x - shiftX),
                                          static_cast<float>(y - shiftY), &X, &Y);
            // Non-finite or far-away positions count as outside before any conversion to int.
            if (finite && X > -1.0 && Y > -1.0 && X < width && Y < height) {
                const int32_t X0 = static_cast<int32_t>(X), Y0 = static_cast<int32_t>(Y);
                if (X0 >= 0 && X0 + 1 < width && Y0 >= 0 && Y0 + 1 < height) {
                    const double fx = X - X0, fy = Y - Y0;
                    const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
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
            o[0] = Max;
            o[mid] = Max;
            o[lastS] = Max;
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
    if (bitsPerSample == 8) {
        reglib_trace("----------------> 8 BIT\n");
        warp_rows<uint8_t, 255>(width, height, newW, firstRow, endRow, samplesPerPixel, shiftX, shiftY, perspective,
                                order, table, j, source + imageOffset, output);
    } else {
        warp_rows<uint16_t, 65535>(width, height, newW, firstRow, endRow, samplesPerPixel, shiftX, shiftY,
                                   perspective, order, table, j,
                                   reinterpret_cast<const uint16_t*>(source) + imageOffset,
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
