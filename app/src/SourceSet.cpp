#include "app/SourceSet.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/band_runner.h"
#include "core/big_buffer.h"

namespace app {
namespace {

// One destination sample along an axis: a run of source samples with their weights (summing to 1).
struct Taps {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<float> weights;  // count[i] weights per destination sample, back to back
    std::vector<int32_t> offset; // where destination sample i's weights start
};

Taps axisTaps(int32_t src, int32_t dst) {
    Taps t;
    const double scale = static_cast<double>(src) / dst;
    for (int32_t i = 0; i < dst; ++i) {
        t.offset.push_back(static_cast<int32_t>(t.weights.size()));
        if (scale > 1.0) {
            // Area average: each source sample weighs by how much of it the destination sample covers.
            double a = i * scale, b = (i + 1) * scale;
            int32_t s0 = static_cast<int32_t>(a), s1 = std::min(src, static_cast<int32_t>(std::ceil(b)));
            t.first.push_back(s0);
            t.count.push_back(s1 - s0);
            for (int32_t s = s0; s < s1; ++s) {
                double cover = std::min<double>(b, s + 1) - std::max<double>(a, s);
                t.weights.push_back(static_cast<float>(cover / scale));
            }
        } else {
            // Bilinear between pixel centres, edges held.
            double c = std::clamp((i + 0.5) * scale - 0.5, 0.0, src - 1.0);
            int32_t s0 = static_cast<int32_t>(c);
            int32_t s1 = std::min(s0 + 1, src - 1);
            float f = static_cast<float>(c - s0);
            t.first.push_back(s0);
            t.count.push_back(s1 > s0 ? 2 : 1);
            t.weights.push_back(s1 > s0 ? 1.0f - f : 1.0f);
            if (s1 > s0) t.weights.push_back(f);
        }
    }
    return t;
}

void checkStill(const StillPixels& s, std::size_t index) {
    if (!s.pixels || s.width <= 0 || s.height <= 0 || (s.samplesPerPixel != 3 && s.samplesPerPixel != 4) ||
        s.stride < s.width * s.samplesPerPixel)
        throw std::invalid_argument("photo " + std::to_string(index + 1) + " has no usable pixels");
}

void checkSameSize(const StillPixels& s, std::size_t index, int32_t width, int32_t height) {
    if (s.width != width || s.height != height)
        throw std::invalid_argument("photo " + std::to_string(index + 1) + " is " + std::to_string(s.width) + " x " +
                                    std::to_string(s.height) + " but photo 1 is " + std::to_string(width) + " x " +
                                    std::to_string(height) + "; the photos of a bracket must have one size");
}

}  // namespace

SourceSize sourceSetSize(int32_t stillWidth, int32_t stillHeight, int32_t longSide) {
    if (stillWidth <= 0 || stillHeight <= 0 || longSide <= 0)
        throw std::invalid_argument("photo size and long side must be positive");
    const float longest = static_cast<float>(std::max(stillWidth, stillHeight));
    const float scale = static_cast<float>(longSide) / longest;
    SourceSize size;
    size.width = std::max(1, static_cast<int32_t>(static_cast<float>(stillWidth) * scale));
    size.height = std::max(1, static_cast<int32_t>(static_cast<float>(stillHeight) * scale));
    return size;
}

namespace {

// The first three samples of every pixel of a row, packed. Four-sample pixels go two at a time as one 8-byte
// word whose last two bytes the next pair overwrites; the row's end goes sample by sample, so that no store
// passes it (the next row may be another thread's).
void copyRowToRgb(const uint8_t* in, int32_t spp, uint8_t* out, int32_t width) {
    if (spp == 3) {
        std::memcpy(out, in, static_cast<std::size_t>(width) * 3);
        return;
    }
    int32_t x = 0;
    if (spp == 4 && std::endian::native == std::endian::little)
        for (; x + 3 <= width; x += 2) {
            uint64_t two;
            std::memcpy(&two, in + static_cast<std::size_t>(x) * 4, 8);
            const uint64_t rgb = (two & 0xFFFFFFu) | ((two >> 8) & 0xFFFFFF000000u);
            std::memcpy(out + static_cast<std::size_t>(x) * 3, &rgb, 8);
        }
    for (; x < width; ++x) {
        const uint8_t* p = in + static_cast<std::size_t>(x) * spp;
        uint8_t* q = out + static_cast<std::size_t>(x) * 3;
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
    }
}

// scaleToRgb over the threads of `pool`: rows in bands of consecutive rows, one band per thread.
void scaleOnPool(const StillPixels& src, int32_t dstWidth, int32_t dstHeight, uint8_t* dst,
                 imaging_core::WorkerPool& pool) {
    const int32_t spp = src.samplesPerPixel;
    const std::size_t rowLen = static_cast<std::size_t>(dstWidth) * 3;
    // Rows split over the workers; every row is computed alone, so the split never changes a byte.
    auto inBands = [&pool](int32_t rows, const auto& rowRange) {
        const int32_t n = std::min(pool.threads(), std::max(rows, 1));
        pool.run(n, [&](int32_t b) {
            rowRange(static_cast<int32_t>(int64_t{rows} * b / n), static_cast<int32_t>(int64_t{rows} * (b + 1) / n));
        });
    };
    if (dstWidth == src.width && dstHeight == src.height) {
        // Same size: the weights are 1 and 0, so every sample is the source's own.
        inBands(dstHeight, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y)
                copyRowToRgb(src.pixels + static_cast<std::size_t>(y) * src.stride, spp,
                             dst + static_cast<std::size_t>(y) * rowLen, dstWidth);
        });
        return;
    }
    const Taps tx = axisTaps(src.width, dstWidth), ty = axisTaps(src.height, dstHeight);
    // Horizontal pass into one float row per source row used, then the vertical pass per destination row.
    const imaging_core::BigPtr<float> rows = imaging_core::big_alloc<float>(static_cast<uint64_t>(src.height) * rowLen);
    if (!rows) throw std::bad_alloc();
    inBands(src.height, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* in = src.pixels + static_cast<std::size_t>(y) * src.stride;
            float* out = rows.get() + static_cast<std::size_t>(y) * rowLen;
            for (int32_t x = 0; x < dstWidth; ++x, out += 3) {
                const float* w = tx.weights.data() + tx.offset[x];
                const uint8_t* p = in + static_cast<std::size_t>(tx.first[x]) * spp;
                float r = 0, g = 0, b = 0;
                for (int32_t k = 0; k < tx.count[x]; ++k, p += spp) {
                    r += w[k] * p[0];
                    g += w[k] * p[1];
                    b += w[k] * p[2];
                }
                out[0] = r;
                out[1] = g;
                out[2] = b;
            }
        }
    });
    inBands(dstHeight, [&](int32_t y0, int32_t y1) {
        std::vector<float> acc(rowLen);
        for (int32_t y = y0; y < y1; ++y) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            const float* w = ty.weights.data() + ty.offset[y];
            for (int32_t k = 0; k < ty.count[y]; ++k) {
                const float* row = rows.get() + static_cast<std::size_t>(ty.first[y] + k) * rowLen;
                for (std::size_t i = 0; i < rowLen; ++i) acc[i] += w[k] * row[i];
            }
            uint8_t* out = dst + static_cast<std::size_t>(y) * rowLen;
            for (std::size_t i = 0; i < rowLen; ++i)
                out[i] = static_cast<uint8_t>(std::clamp(acc[i] + 0.5f, 0.0f, 255.0f));
        }
    });
}

// An empty set for `count` stills of the given size, its pages faulted in on `threads` workers.
SourceSet sizedSet(int32_t stillWidth, int32_t stillHeight, std::size_t count, int32_t longSide, int32_t threads) {
    const SourceSize size = sourceSetSize(stillWidth, stillHeight, longSide);
    SourceSet set;
    set.width = size.width;
    set.height = size.height;
    set.numImages = static_cast<int32_t>(count);
    imaging_core::resize_zeroed_huge(set.bytes, set.imageBytes() * count, threads);
    return set;
}

}  // namespace

void scaleToRgb(const StillPixels& src, int32_t dstWidth, int32_t dstHeight, uint8_t* dst, int32_t threadCount) {
    imaging_core::WorkerPool pool(imaging_core::clamp_thread_count(threadCount));
    scaleOnPool(src, dstWidth, dstHeight, dst, pool);
}

SourceSet packSourceSet(const std::vector<StillPixels>& stills, int32_t longSide, int32_t threadCount) {
    if (stills.empty()) throw std::invalid_argument("no photos to pack");
    for (std::size_t i = 0; i < stills.size(); ++i) {
        checkStill(stills[i], i);
        checkSameSize(stills[i], i, stills[0].width, stills[0].height);
    }
    const int32_t threads = imaging_core::clamp_thread_count(threadCount);
    SourceSet set = sizedSet(stills[0].width, stills[0].height, stills.size(), longSide, threads);
    // One set of workers scales every photo.
    imaging_core::WorkerPool pool(threads);
    for (int32_t i = 0; i < set.numImages; ++i) scaleOnPool(stills[i], set.width, set.height, set.image(i), pool);
    return set;
}

SourceSetPacker::SourceSetPacker(int32_t stillWidth, int32_t stillHeight, int32_t count, int32_t longSide,
                                 int32_t threads)
    : stillWidth_(stillWidth), stillHeight_(stillHeight) {
    if (count < 1) throw std::invalid_argument("no photos to pack");
    set_ = sizedSet(stillWidth, stillHeight, static_cast<std::size_t>(count), longSide,
                    imaging_core::clamp_thread_count(threads));
}

void SourceSetPacker::pack(int32_t i, const StillPixels& still) {
    if (i < 0 || i >= set_.numImages) throw std::invalid_argument("photo " + std::to_string(i + 1) + " is not in the set");
    checkStill(still, static_cast<std::size_t>(i));
    checkSameSize(still, static_cast<std::size_t>(i), stillWidth_, stillHeight_);
    imaging_core::WorkerPool alone(1);  // the caller's thread: the other photos are packed on theirs
    scaleOnPool(still, set_.width, set_.height, set_.image(i), alone);
}

}  // namespace app
