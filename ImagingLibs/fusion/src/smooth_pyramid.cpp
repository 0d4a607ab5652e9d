// The fusion pass's smoothing pyramid: a reduce step for float, 16- and 8-bit samples with its own border
// kernels, the smoothing expansion used by band accumulation and collapse, and the weight pyramid.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "fusion/fusion.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "row_clones.h"

namespace {

template <typename T>
T store(float v) {
    if constexpr (std::is_floating_point_v<T>) {
        return v;
    } else {
        if (!(v > 0.0f)) return 0;
        const float top = static_cast<float>(std::numeric_limits<T>::max());
        return v >= top ? std::numeric_limits<T>::max() : static_cast<T>(v);
    }
}

template <typename T>
T store_int(int64_t v) {
    if (v < 0) return 0;
    const int64_t top = std::numeric_limits<T>::max();
    return static_cast<T>(v > top ? top : v);
}

// The full kernel at every fine sample k of [0, n) of three rows (read from k - c to k + c), odd pixels too: a
// plain loop over contiguous samples, which vectorises, where picking the even pixels alone would not.
template <int Channels, typename T>
FUSION_ROW_CLONES void reduce_all_samples(const T* __restrict rN, const T* __restrict rM, const T* __restrict rS,
                                          int32_t channels, size_t n, T* __restrict out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    // The neighbours' rows as pointers of their own, so that no index runs below zero.
    const T *nW = rN - c, *nE = rN + c, *mW = rM - c, *mE = rM + c, *sW = rS - c, *sE = rS + c;
    for (size_t k = 0; k < n; ++k) {
        const int32_t direct = rN[k] + rS[k] + mW[k] + mE[k];
        const int32_t diag = nW[k] + nE[k] + sW[k] + sE[k];
        // store_int's clamp in 32 bits, where the sum fits, so that the lanes stay 32 bits wide.
        constexpr int32_t top = std::numeric_limits<T>::max();
        const int32_t v = (direct >> 3) + (rM[k] >> 2) + (diag >> 4);
        out[k] = static_cast<T>(v < 0 ? 0 : (v > top ? top : v));
    }
}

// Coarse samples [1, end) of one-channel rows, the fine pixels picked two by two.
template <typename T>
FUSION_ROW_CLONES void reduce_even_samples(const T* __restrict rN, const T* __restrict rM, const T* __restrict rS,
                                           int32_t end, T* __restrict out) {
    for (int32_t x = 1; x < end; ++x) {
        const size_t m = static_cast<size_t>(2 * x);
        const int32_t direct = rN[m] + rS[m] + rM[m - 1] + rM[m + 1];
        const int32_t diag = rN[m - 1] + rN[m + 1] + rS[m - 1] + rS[m + 1];
        out[x] = store_int<T>((direct >> 3) + (rM[m] >> 2) + (diag >> 4));
    }
}

// Coarse samples [1, end) of a row whose fine rows above and below exist: the full kernel, no border tests,
// over the fine samples from pixel 2 to pixel 2 (end - 1), then the even pixels' values taken.
template <int Channels, typename T>
void reduce_inner(const T* rN, const T* rM, const T* rS, int32_t channels, int32_t end, T* out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    if (end <= 1) return;
    if constexpr (Channels == 1) {
        // One channel: the even samples' loop vectorises as it is.
        reduce_even_samples(rN, rM, rS, end, out);
        return;
    }
    const size_t from = 2 * static_cast<size_t>(c), to = 2 * static_cast<size_t>(c) * (end - 1) + c;
    thread_local std::vector<T> values;
    if (values.size() < to - from) values.resize(to - from);
    reduce_all_samples<Channels, T>(rN + from, rM + from, rS + from, c, to - from, values.data());
    for (int32_t x = 1; x < end; ++x)
        for (int32_t k = 0; k < c; ++k)
            out[static_cast<size_t>(x) * c + k] = values[static_cast<size_t>(2 * x - 2) * c + k];
}

// Coarse row y from fine rows rN = 2y - 1, rM = 2y and rS = 2y + 1, wherever they lie (rM stands for a row
// that does not exist).
template <typename T>
void reduce_any_row(int32_t fw, int32_t fh, int32_t cw, int32_t c, int32_t wrap, int32_t y, const T* rN, const T* rM,
                    const T* rS, T* out) {
    {
        const int32_t yc = 2 * y;
        const bool hasN = yc > 0, hasS = yc + 1 < fh;
        // Integer samples away from every border take the full kernel: done here without the border tests.
        int32_t innerEnd = 1;
        if constexpr (!std::is_floating_point_v<T>) {
            if (hasN && hasS) {
                innerEnd = std::max(1, std::min(cw, (fw - 1) / 2));
                if (c == 3)
                    reduce_inner<3>(rN, rM, rS, c, innerEnd, out);
                else if (c == 1)
                    reduce_inner<1>(rN, rM, rS, c, innerEnd, out);
                else
                    reduce_inner<0>(rN, rM, rS, c, innerEnd, out);
            }
        }
        for (int32_t x = 0; x < cw; ++x) {
            if (x == 1 && innerEnd > 1) x = innerEnd;
            if (x >= cw) break;
            const int32_t xc = 2 * x;
            const bool hasW = wrap || xc > 0, hasE = wrap || xc + 1 < fw;
            const int32_t xw = xc > 0 ? xc - 1 : (wrap ? fw - 1 : xc);
            const int32_t xe = xc + 1 < fw ? xc + 1 : (wrap ? 0 : xc);
            const size_t im = static_cast<size_t>(xc) * c, iw = static_cast<size_t>(xw) * c,
                         ie = static_cast<size_t>(xe) * c;
            const int present = hasN + hasS + hasW + hasE;
            for (int32_t s = 0; s < c; ++s) {
                const T M = rM[im + s];
                T& dst = out[static_cast<size_t>(x) * c + s];
                if (present == 4) {
                    if constexpr (std::is_floating_point_v<T>) {
                        dst = 0.25f * M + 0.125f * (rN[im + s] + rS[im + s] + rM[iw + s] + rM[ie + s]) +
                              0.0625f * (rN[iw + s] + rN[ie + s] + rS[iw + s] + rS[ie + s]);
                    } else {
                        const int32_t direct = rN[im + s] + rS[im + s] + rM[iw + s] + rM[ie + s];
                        const int32_t diag = rN[iw + s] + rN[ie + s] + rS[iw + s] + rS[ie + s];
                        dst = store_int<T>((direct >> 3) + (M >> 2) + (diag >> 4));
                    }
                } else if (present == 3) {
                    // Border row or column: the three direct neighbours and the two diagonals between them.
                    float direct = 0.0f, diag = 0.0f;
                    if (!hasN || !hasS) {
                        const T* rV = hasN ? rN : rS;
                        direct = static_cast<float>(rM[iw + s]) + rM[ie + s] + rV[im + s];
                        diag = static_cast<float>(rV[iw + s]) + rV[ie + s];
                    } else {
                        const size_t ih = hasW ? iw : ie;
                        direct = static_cast<float>(rN[im + s]) + rS[im + s] + rM[ih + s];
                        diag = static_cast<float>(rN[ih + s]) + rS[ih + s];
                    }
                    dst = store<T>(0.333f * M + 0.1667f * direct + diag / 12.0f);
                } else if (present == 2 && hasN != hasS && hasW != hasE) {
                    // Corner: half the centre and a quarter of each of its two neighbours.
                    const T n1 = (hasN ? rN : rS)[im + s];
                    const T n2 = rM[(hasW ? iw : ie) + s];
                    if constexpr (std::is_floating_point_v<T>)
                        dst = 0.5f * M + 0.25f * (n1 + n2);
                    else
                        dst = store_int<T>((M >> 1) + ((static_cast<int32_t>(n1) + n2) >> 2));
                } else {
                    // Levels one sample thin: average the centre with the neighbours that exist.
                    float sum = M;
                    int count = 1;
                    if (hasN) sum += rN[im + s], ++count;
                    if (hasS) sum += rS[im + s], ++count;
                    if (hasW) sum += rM[iw + s], ++count;
                    if (hasE) sum += rM[ie + s], ++count;
                    dst = store<T>(sum / static_cast<float>(count));
                }
            }
        }
    }
}

template <typename T>
int32_t reduce_any(int32_t fw, int32_t fh, int32_t cw, int32_t ch, int32_t c, int32_t wrap, size_t fineOffset,
                   size_t coarseOffset, T* buffer, int32_t firstRow, int32_t rowCount) {
    const T* fine = buffer + fineOffset;
    T* coarse = buffer + coarseOffset;
    const size_t frow = static_cast<size_t>(fw) * c;
    for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
        const int32_t yc = 2 * y;
        const T* rM = fine + static_cast<size_t>(yc) * frow;
        reduce_any_row(fw, fh, cw, c, wrap, y, yc > 0 ? rM - frow : rM, rM, yc + 1 < fh ? rM + frow : rM,
                       coarse + static_cast<size_t>(y) * cw * c);
    }
    return ch;
}

}  // namespace

namespace fusion_detail {

namespace {

const auto clip = [](float v) { return v > 0.0f ? static_cast<int32_t>(v) : 0; };

// Fine pixels 2i and 2i + 1 of one row, for coarse pixels i whose left and right neighbours are il and ir.
template <int Channels>
inline void expand_pair(const uint16_t* r0, const uint16_t* rU, const uint16_t* rD, int32_t c, bool oddY,
                        bool hasOdd, int32_t i, int32_t il, int32_t ir, int32_t* out) {
    const size_t a = static_cast<size_t>(i) * c, l = static_cast<size_t>(il) * c, r = static_cast<size_t>(ir) * c;
    int32_t* even = out + static_cast<size_t>(2 * i) * c;
    int32_t* odd = even + c;
    for (int32_t s = 0; s < c; ++s) {
        const int32_t M = r0[a + s];
        if (!oddY) {
            const int32_t direct = rU[a + s] + rD[a + s] + r0[l + s] + r0[r + s];
            const int32_t diag = rU[l + s] + rU[r + s] + rD[l + s] + rD[r + s];
            even[s] = clip(0.5626f * static_cast<float>(M) + 0.09375f * static_cast<float>(direct) +
                           0.0156f * static_cast<float>(diag));
            if (hasOdd)
                odd[s] = clip(0.375f * static_cast<float>(M + r0[r + s]) +
                              0.0625f * static_cast<float>(rU[a + s] + rU[r + s] + rD[a + s] + rD[r + s]));
        } else {
            even[s] = clip(0.375f * static_cast<float>(M + rD[a + s]) +
                           0.0625f * static_cast<float>(r0[l + s] + r0[r + s] + rD[l + s] + rD[r + s]));
            if (hasOdd) odd[s] = (M + r0[r + s] + rD[a + s] + rD[r + s]) >> 2;
        }
    }
}

// Coarse pixels [1, end) of an even fine row: both neighbours inside the row and both fine pixels present, so
// the loop has no border tests and vectorises.
template <int Channels>
FUSION_ROW_CLONES void expand_inner_even(const uint16_t* __restrict r0, const uint16_t* __restrict rU,
                                         const uint16_t* __restrict rD, int32_t channels, int32_t end,
                                         int32_t* __restrict out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    for (int32_t i = 1; i < end; ++i) {
        const size_t a = static_cast<size_t>(i) * c;
        const size_t o = 2 * a;
        for (int32_t s = 0; s < c; ++s) {
            const int32_t M = r0[a + s], R = r0[a + c + s], U = rU[a + s], D = rD[a + s], UR = rU[a + c + s],
                          DR = rD[a + c + s];
            const int32_t direct = U + D + r0[a - c + s] + R;
            const int32_t diag = rU[a - c + s] + UR + rD[a - c + s] + DR;
            out[o + s] = clip(0.5626f * static_cast<float>(M) + 0.09375f * static_cast<float>(direct) +
                              0.0156f * static_cast<float>(diag));
            out[o + c + s] = clip(0.375f * static_cast<float>(M + R) + 0.0625f * static_cast<float>(U + UR + D + DR));
        }
    }
}

// The same for an odd fine row, which reads its own coarse row and the one below.
template <int Channels>
FUSION_ROW_CLONES void expand_inner_odd(const uint16_t* __restrict r0, const uint16_t* __restrict rD,
                                        int32_t channels, int32_t end, int32_t* __restrict out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    for (int32_t i = 1; i < end; ++i) {
        const size_t a = static_cast<size_t>(i) * c;
        const size_t o = 2 * a;
        for (int32_t s = 0; s < c; ++s) {
            const int32_t M = r0[a + s], R = r0[a + c + s], D = rD[a + s], DR = rD[a + c + s];
            out[o + s] = clip(0.375f * static_cast<float>(M + D) +
                              0.0625f * static_cast<float>(r0[a - c + s] + R + rD[a - c + s] + DR));
            out[o + c + s] = (M + R + D + DR) >> 2;
        }
    }
}

// One fine row from coarse rows r0 (its own), rU (above) and rD (below). The float sums of the original
// kernel add at most four 16-bit values, so they are exact and equal the integer sums used here; the
// products and their order of addition are kept.
template <int Channels>
void expand_row(const uint16_t* r0, const uint16_t* rU, const uint16_t* rD, int32_t cw, int32_t channels,
                int32_t wrap, bool oddY, int32_t fw, int32_t* out) {
    const int32_t c = Channels > 0 ? Channels : channels;
    if (fw <= 0) return;
    const auto pair = [&](int32_t i) {
        const int32_t il = i > 0 ? i - 1 : (wrap ? cw - 1 : i);
        const int32_t ir = i + 1 < cw ? i + 1 : (wrap ? 0 : i);
        expand_pair<Channels>(r0, rU, rD, c, oddY, 2 * i + 1 < fw, i, il, ir, out);
    };
    // Pixels with both neighbours and both fine pixels: 1 <= i, i + 1 < cw, 2i + 1 < fw.
    const int32_t end = std::max(1, std::min(cw - 1, fw / 2));
    pair(0);
    if (oddY)
        expand_inner_odd<Channels>(r0, rD, c, end, out);
    else
        expand_inner_even<Channels>(r0, rU, rD, c, end, out);
    for (int32_t i = std::max(1, end); 2 * i < fw; ++i) pair(i);
}

}  // namespace

void smooth_expand_row(const uint16_t* coarse, int32_t cw, int32_t ch, int32_t c, int32_t wrap, int32_t y,
                       int32_t fw, int32_t* out) {
    const int32_t j = y >> 1;
    const size_t crow = static_cast<size_t>(cw) * c;
    const uint16_t* r0 = coarse + static_cast<size_t>(j) * crow;
    const uint16_t* rU = j > 0 ? r0 - crow : r0;
    const uint16_t* rD = j + 1 < ch ? r0 + crow : r0;
    const bool oddY = (y & 1) != 0;
    if (c == 3)
        expand_row<3>(r0, rU, rD, cw, c, wrap, oddY, fw, out);
    else if (c == 1)
        expand_row<1>(r0, rU, rD, cw, c, wrap, oddY, fw, out);
    else
        expand_row<0>(r0, rU, rD, cw, c, wrap, oddY, fw, out);
}

}  // namespace fusion_detail

namespace fusion_detail {

RowJob reduce_any_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bits,
                      int32_t wrap, size_t fineOffset, size_t coarseOffset, void* buffer) {
    // Coarse rows read fine rows only, so bands of coarse rows never touch each other's output.
    return RowJob{coarseH, static_cast<size_t>(coarseW) * c * 4, [=](int32_t first, int32_t count) {
                      switch (bits) {
                          case 32:
                              return reduce_any(fineW, fineH, coarseW, coarseH, c, wrap, fineOffset, coarseOffset,
                                                static_cast<float*>(buffer), first, count);
                          case 16:
                              return reduce_any(fineW, fineH, coarseW, coarseH, c, wrap, fineOffset, coarseOffset,
                                                static_cast<uint16_t*>(buffer), first, count);
                          default:
                              return reduce_any(fineW, fineH, coarseW, coarseH, c, wrap, fineOffset, coarseOffset,
                                                static_cast<uint8_t*>(buffer), first, count);
                      }
                  }};
}

void scale_shot_rows(int32_t bitsIn, size_t rowSamples, const uint8_t* src, uint16_t* dst, int32_t rows) {
    const size_t count = rowSamples * static_cast<size_t>(rows);
    if (bitsIn == 16) {
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(src);
        for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint16_t>(s16[k] >> 1);
    } else {
        for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint16_t>(src[k] << 7);
    }
}

RowJob reduce_shot_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bitsIn,
                       int32_t wrap, const uint8_t* shot, uint16_t* coarse) {
    return RowJob{coarseH, static_cast<size_t>(coarseW) * c * 4, [=](int32_t first, int32_t count) {
                      // The shot's rows on the 15-bit scale, made as the reduce reads them.
                      const size_t rowSamples = static_cast<size_t>(fineW) * c, rowBytes = rowSamples * (bitsIn / 8);
                      const auto make = [&](int32_t y, uint16_t* row) {
                          scale_shot_rows(bitsIn, rowSamples, shot + static_cast<size_t>(y) * rowBytes, row, 1);
                      };
                      FineRows<uint16_t, decltype(make)> fine(rowSamples, make);
                      for (int32_t y = first; y < first + count; ++y) {
                          const int32_t yc = 2 * y;
                          const uint16_t* rM = fine.row(yc);
                          const uint16_t* rN = yc > 0 ? fine.row(yc - 1) : rM;
                          const uint16_t* rS = yc + 1 < fineH ? fine.row(yc + 1) : rM;
                          reduce_any_row(fineW, fineH, coarseW, c, wrap, y, rN, rM, rS,
                                         coarse + static_cast<size_t>(y) * coarseW * c);
                      }
                      return count;
                  }};
}

int32_t reduce_any_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH,
                            int32_t c, int32_t bits, int32_t wrap, size_t fineOffset, size_t coarseOffset,
                            void* buffer) {
    if (bits != 8 && bits != 16 && bits != 32) return 0;
    const RowJob job = reduce_any_job(fineW, fineH, coarseW, coarseH, c, bits, wrap, fineOffset, coarseOffset, buffer);
    run_large_row_bands(threads, job.rows, job.rowSamples, job.work);
    return coarseH;
}

int32_t build_weight_pyramid_threaded(int32_t threads, int32_t L, int32_t w, int32_t h, int32_t weightBits,
                                      int32_t wrap, void* buffer) {
    PyramidLevels lv;
    pyramid_levels(w, h, L, &lv);
    for (int32_t k = 0; k < L; ++k)
        reduce_any_threaded(threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], 1, weightBits, wrap, lv.offset[k],
                            lv.offset[k + 1], buffer);
    return L;
}

}  // namespace fusion_detail

int32_t pyramid_reduce_any(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t bits,
                           int32_t wrap, size_t fineOffset, size_t coarseOffset, void* buffer) {
    return fusion_detail::reduce_any_threaded(1, fineW, fineH, coarseW, coarseH, c, bits, wrap, fineOffset,
                                              coarseOffset, buffer);
}

int32_t build_weight_pyramid(int32_t L, int32_t w, int32_t h, int32_t weightBits, int32_t wrap, void* buffer) {
    return fusion_detail::build_weight_pyramid_threaded(1, L, w, h, weightBits, wrap, buffer);
}
