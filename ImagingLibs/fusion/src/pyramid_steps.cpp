// Integer pyramid steps of the in-memory fusion: Gaussian reduce (16-bit signed and 8-bit), expand, and
// subtract-the-expanded-coarser-level, all inside one packed multi-level buffer. No allocation, no threads.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fusion/fusion.h"
#include "row_bands.h"
#include "row_clones.h"

namespace {

// Samples a reduce step computes per pixel: 0, middle and last without wrap (so c = 1 and 3 both work),
// all c samples with it.
int sample_list(int32_t c, int32_t wrap, int32_t* list) {
    if (wrap) {
        for (int32_t s = 0; s < c; ++s) list[s] = s;
        return c;
    }
    int n = 0;
    const int32_t cand[3] = {0, (c - 1) / 2, c - 1};
    for (int32_t s : cand)
        if (n == 0 || list[n - 1] != s) list[n++] = s;
    return n;
}

// The full kernel from the centre, its four direct neighbours' sum and its four diagonal neighbours' sum:
// rounded sixteenths for 8-bit samples, else the shifted terms added; limited to the samples' top (the 16-bit
// ones only where asked).
template <bool Eight>
inline int32_t reduce_value(int32_t M, int32_t direct, int32_t diag, bool clampTop) {
    const int32_t limit = Eight ? 255 : 32767;
    int32_t v;
    if (Eight) {
        const int32_t sum = 4 * M + 2 * direct + diag;
        v = (sum >> 4) + ((sum & 15) >= 9 ? 1 : 0);
    } else {
        v = (direct >> 3) + (M >> 2) + (diag >> 4);
    }
    return Eight || clampTop ? (v < limit ? v : limit) : v;
}

// The full kernel at every fine sample k of [0, n) of three rows (read from k - C to k + C), odd pixels too: a
// plain loop over contiguous samples, which vectorises, where picking the even pixels alone would not.
template <int C, typename T, bool Eight>
FUSION_ROW_CLONES void reduce_all_samples(const T* __restrict rowN, const T* __restrict rowM, const T* __restrict rowS,
                                          size_t n, bool clampTop, int32_t* __restrict out) {
    // The neighbours' rows as pointers of their own, so that no index runs below zero.
    const T *nW = rowN - C, *nE = rowN + C, *mW = rowM - C, *mE = rowM + C, *sW = rowS - C, *sE = rowS + C;
    for (size_t k = 0; k < n; ++k) {
        const int32_t direct = rowN[k] + rowS[k] + mW[k] + mE[k];
        const int32_t diag = nW[k] + nE[k] + sW[k] + sE[k];
        out[k] = reduce_value<Eight>(rowM[k], direct, diag, clampTop);
    }
}

// Coarse pixels [1, end) of one-channel rows, the fine pixels picked two by two.
template <typename T, bool Eight>
FUSION_ROW_CLONES void reduce_even_samples(const T* __restrict rowN, const T* __restrict rowM,
                                           const T* __restrict rowS, int32_t end, bool clampTop, T* __restrict out) {
    for (int32_t x = 1; x < end; ++x) {
        const size_t m = static_cast<size_t>(2 * x);
        const int32_t direct = rowN[m] + rowS[m] + rowM[m - 1] + rowM[m + 1];
        const int32_t diag = rowN[m - 1] + rowN[m + 1] + rowS[m - 1] + rowS[m + 1];
        out[x] = static_cast<T>(reduce_value<Eight>(rowM[m], direct, diag, clampTop));
    }
}

// Coarse pixels [1, end) of a row away from the wrap's border rows, whose fine neighbours left and right exist:
// the full kernel without per-pixel tests, for c = 1 or 3 (every sample computed), over the fine samples from
// pixel 2 to pixel 2 (end - 1), then the even pixels' values taken.
template <int C, typename T, bool Eight>
void reduce_inner(const T* rowN, const T* rowM, const T* rowS, int32_t end, bool clampTop, T* out) {
    if (end <= 1) return;
    if constexpr (C == 1) {
        // One channel: the even samples' loop vectorises as it is.
        reduce_even_samples<T, Eight>(rowN, rowM, rowS, end, clampTop, out);
        return;
    }
    const size_t from = 2 * C, to = static_cast<size_t>(2 * C) * (end - 1) + C;
    thread_local std::vector<int32_t> values;
    if (values.size() < to - from) values.resize(to - from);
    reduce_all_samples<C, T, Eight>(rowN + from, rowM + from, rowS + from, to - from, clampTop, values.data());
    for (int32_t x = 1; x < end; ++x)
        for (int32_t s = 0; s < C; ++s)
            out[static_cast<size_t>(x) * C + s] = static_cast<T>(values[static_cast<size_t>(2 * x - 2) * C + s]);
}

// Coarse row y from its fine rows: rowN = 2y - 1 (2y at the top), rowM = 2y, rowS = 2y + 1 (2y at the bottom).
template <typename T, bool Eight>
void reduce_row(int32_t fw, int32_t fh, int32_t cw, int32_t c, int32_t wrap, int32_t y, const T* rowN, const T* rowM,
                const T* rowS, T* out) {
    const int32_t limit = Eight ? 255 : 32767;
    int32_t samples[64];
    const int ns = sample_list(std::min<int32_t>(c, 64), wrap, samples);
    {
        const int32_t yc = 2 * y;
        const bool hasBelow = yc + 1 < fh;
        // With wrap, the first row and a last row without a row below use a two-row float kernel.
        const bool borderRow = wrap && (y == 0 || !hasBelow);
        const T* rowV = y == 0 ? rowS : rowN;
        const auto pixel = [&](int32_t x) {
            const int32_t xc = 2 * x;
            int32_t xw, xe;
            if (wrap) {
                xw = xc > 0 ? xc - 1 : fw - 1;
                xe = xc + 1 < fw ? xc + 1 : 0;
            } else {
                xw = xc > 0 ? xc - 1 : 0;
                xe = xc + 1 < fw ? xc + 1 : xc;
            }
            const size_t im = static_cast<size_t>(xc) * c, iw = static_cast<size_t>(xw) * c,
                         ie = static_cast<size_t>(xe) * c;
            for (int k = 0; k < ns; ++k) {
                const int32_t s = samples[k];
                int32_t v;
                if (borderRow) {
                    const float f = 0.333f * rowM[im + s] +
                                    0.1667f * (static_cast<float>(rowM[iw + s]) + rowM[ie + s] + rowV[im + s]) +
                                    (static_cast<float>(rowV[iw + s]) + rowV[ie + s]) / 12.0f;
                    v = static_cast<int32_t>(f);
                } else {
                    const int32_t M = rowM[im + s];
                    const int32_t direct = rowN[im + s] + rowS[im + s] + rowM[iw + s] + rowM[ie + s];
                    const int32_t diag = rowN[iw + s] + rowN[ie + s] + rowS[iw + s] + rowS[ie + s];
                    if (Eight) {
                        const int32_t sum = 4 * M + 2 * direct + diag;
                        v = (sum >> 4) + ((sum & 15) >= 9 ? 1 : 0);
                    } else {
                        v = (direct >> 3) + (M >> 2) + (diag >> 4);
                    }
                }
                if (Eight || borderRow || y == 0) v = std::min(v, limit);
                out[static_cast<size_t>(x) * c + s] = static_cast<T>(v);
            }
        };
        // Pixels 1 <= x with 2x + 1 < fw have both fine neighbours, wrap or not.
        int32_t x = 0;
        if (!borderRow && (c == 1 || c == 3) && cw > 1) {
            const int32_t end = std::max(1, std::min(cw, fw / 2));
            pixel(0);
            if (c == 3)
                reduce_inner<3, T, Eight>(rowN, rowM, rowS, end, y == 0, out);
            else
                reduce_inner<1, T, Eight>(rowN, rowM, rowS, end, y == 0, out);
            x = end;
        }
        for (; x < cw; ++x) pixel(x);
    }
}

template <typename T, bool Eight>
int32_t reduce_step(int32_t fw, int32_t fh, int32_t cw, int32_t ch, int32_t c, int32_t wrap, const T* fine, T* coarse,
                    int32_t firstRow, int32_t rowCount) {
    const size_t frow = static_cast<size_t>(fw) * c;
    for (int32_t y = firstRow; y < firstRow + rowCount; ++y) {
        const int32_t yc = 2 * y;
        const int32_t yn = yc > 0 ? yc - 1 : 0;
        const int32_t ys = yc + 1 < fh ? yc + 1 : yc;
        reduce_row<T, Eight>(fw, fh, cw, c, wrap, y, fine + static_cast<size_t>(yn) * frow,
                             fine + static_cast<size_t>(yc) * frow, fine + static_cast<size_t>(ys) * frow,
                             coarse + static_cast<size_t>(y) * cw * c);
    }
    return ch;
}

enum class ExpandOp { Store, Subtract };

template <typename T, ExpandOp Op>
inline void put(T& dst, int32_t v) {
    if constexpr (Op == ExpandOp::Store)
        dst = static_cast<T>(v);
    else if constexpr (sizeof(T) == 1)
        dst = static_cast<T>(static_cast<uint8_t>(dst - v));
    else
        dst = static_cast<T>(static_cast<uint16_t>(dst - v));
}

// Fine pixels 2i and 2i + 1 for coarse pixels i in [0, end), whose right neighbour is i + 1: no per-pixel tests.
template <int C, typename T, ExpandOp Op, bool OddY>
FUSION_ROW_CLONES void expand_pairs(const T* __restrict r0, const T* __restrict r1, int32_t end, T* __restrict out) {
    for (int32_t i = 0; i < end; ++i) {
        const size_t a = static_cast<size_t>(i) * C;
        T* even = out + 2 * a;
        for (int32_t s = 0; s < C; ++s) {
            const int32_t m = r0[a + s], r = r0[a + C + s];
            if constexpr (!OddY) {
                put<T, Op>(even[s], m);
                put<T, Op>(even[C + s], (m + r) >> 1);
            } else {
                const int32_t d = r1[a + s];
                put<T, Op>(even[s], (m + d) >> 1);
                put<T, Op>(even[C + s], (m + r + d + r1[a + C + s]) >> 2);
            }
        }
    }
}

// Fine row y of the expansion of the coarse level, stored into `out` or subtracted from it.
template <typename T, ExpandOp Op>
void expand_row(int32_t fw, int32_t cw, int32_t ch, int32_t c, int32_t wrap, const T* coarse, int32_t y, T* out) {
    const size_t crow = static_cast<size_t>(cw) * c;
    const int32_t j = y >> 1;
    const int32_t jb = j + 1 < ch ? j + 1 : j;
    const T* r0 = coarse + static_cast<size_t>(j) * crow;
    const T* r1 = coarse + static_cast<size_t>(jb) * crow;
    const bool oddY = (y & 1) != 0;
    // Coarse pixels with a right neighbour and both fine pixels: i + 1 < cw and 2i + 1 < fw.
    const int32_t end = std::max(0, std::min(cw - 1, fw / 2));
    if (c == 3)
        oddY ? expand_pairs<3, T, Op, true>(r0, r1, end, out) : expand_pairs<3, T, Op, false>(r0, r1, end, out);
    else if (c == 1)
        oddY ? expand_pairs<1, T, Op, true>(r0, r1, end, out) : expand_pairs<1, T, Op, false>(r0, r1, end, out);
    for (int32_t x = (c == 1 || c == 3) ? 2 * end : 0; x < fw; ++x) {
        const int32_t i = x >> 1;
        const int32_t ir = i + 1 < cw ? i + 1 : (wrap ? 0 : i);
        const bool oddX = (x & 1) != 0;
        const size_t a = static_cast<size_t>(i) * c, b = static_cast<size_t>(ir) * c;
        for (int32_t s = 0; s < c; ++s) {
            const int32_t m = r0[a + s];
            int32_t v;
            if (!oddX && !oddY)
                v = m;
            else if (oddX && !oddY)
                v = (m + r0[b + s]) >> 1;
            else if (!oddX)
                v = (m + r1[a + s]) >> 1;
            else
                v = (m + r0[b + s] + r1[a + s] + r1[b + s]) >> 2;
            put<T, Op>(out[static_cast<size_t>(x) * c + s], v);
        }
    }
}

template <typename T, ExpandOp Op>
int32_t expand_step(int32_t fw, int32_t fh, int32_t cw, int32_t ch, int32_t c, int32_t wrap, const T* coarse,
                    T* fine, int32_t firstRow, int32_t rowCount) {
    if (c != 1 && c != 3) return -1;
    for (int32_t y = firstRow; y < firstRow + rowCount; ++y)
        expand_row<T, Op>(fw, cw, ch, c, wrap, coarse, y, fine + static_cast<size_t>(y) * fw * c);
    return fh;
}

// A reduce step over bands of coarse rows: each reads fine rows only.
template <typename T, bool Eight>
int32_t reduce_bands(int32_t threads, int32_t fw, int32_t fh, int32_t cw, int32_t ch, int32_t c, int32_t wrap,
                     size_t fineOffset, size_t coarseOffset, T* buffer) {
    fusion_detail::run_large_row_bands(threads, ch, static_cast<size_t>(cw) * c * 4, [&](int32_t first, int32_t count) {
        return reduce_step<T, Eight>(fw, fh, cw, ch, c, wrap, buffer + fineOffset, buffer + coarseOffset, first,
                                     count);
    });
    return ch;
}

// An expand step over bands of fine rows, which lie apart from the coarse level they read.
template <typename T, ExpandOp Op>
int32_t expand_bands(int32_t threads, int32_t fw, int32_t fh, int32_t cw, int32_t ch, int32_t c, int32_t wrap,
                     const T* coarse, T* fine) {
    if (c != 1 && c != 3) return -1;
    fusion_detail::run_large_row_bands(threads, fh, static_cast<size_t>(fw) * c, [&](int32_t first, int32_t count) {
        return expand_step<T, Op>(fw, fh, cw, ch, c, wrap, coarse, fine, first, count);
    });
    return fh;
}

}  // namespace

namespace fusion_detail {

void reduce_row_i16(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t c, int32_t wrap, int32_t y,
                    const int16_t* rowN, const int16_t* rowM, const int16_t* rowS, int16_t* out) {
    reduce_row<int16_t, false>(fineW, fineH, coarseW, c, wrap, y, rowN, rowM, rowS, out);
}

void expand_row_i16(int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap, const int16_t* coarse,
                    int32_t y, int16_t* row) {
    if (c != 1 && c != 3) return;
    expand_row<int16_t, ExpandOp::Store>(fineW, coarseW, coarseH, c, wrap, coarse, y, row);
}

RowJob reduce_into_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       const int16_t* fine, int16_t* coarse) {
    return {coarseH, static_cast<size_t>(coarseW) * c * 4, [=](int32_t first, int32_t count) {
                return reduce_step<int16_t, false>(fineW, fineH, coarseW, coarseH, c, wrap, fine, coarse, first, count);
            }};
}

RowJob reduce_u8_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                     uint8_t* fine, uint8_t* coarse) {
    return {coarseH, static_cast<size_t>(coarseW) * c * 4, [=](int32_t first, int32_t count) {
                return reduce_step<uint8_t, true>(fineW, fineH, coarseW, coarseH, c, wrap, fine, coarse, first, count);
            }};
}

RowJob subtract_expanded_job(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                             const int16_t* coarse, int16_t* fine) {
    return {c == 1 || c == 3 ? fineH : 0, static_cast<size_t>(fineW) * c, [=](int32_t first, int32_t count) {
                return expand_step<int16_t, ExpandOp::Subtract>(fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine,
                                                                first, count);
            }};
}

void subtract_expanded_row(int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                           const int16_t* coarse, int32_t y, int16_t* row) {
    if (c != 1 && c != 3) return;  // as the whole-level step, which leaves other layouts alone
    expand_row<int16_t, ExpandOp::Subtract>(fineW, coarseW, coarseH, c, wrap, coarse, y, row);
}

int32_t pyramid_expand_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH,
                                int32_t c, int32_t wrap, const int16_t* coarse, int16_t* fine) {
    return expand_bands<int16_t, ExpandOp::Store>(threads, fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine);
}

int32_t pyramid_subtract_expanded_u8_threaded(int32_t threads, int32_t fineW, int32_t fineH, int32_t coarseW,
                                              int32_t coarseH, int32_t c, int32_t wrap, const uint8_t* coarse,
                                              uint8_t* fine) {
    return expand_bands<uint8_t, ExpandOp::Subtract>(threads, fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine);
}

}  // namespace fusion_detail

int32_t pyramid_reduce(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       size_t fineOffset, size_t coarseOffset, int16_t* buffer) {
    return reduce_bands<int16_t, false>(1, fineW, fineH, coarseW, coarseH, c, wrap, fineOffset, coarseOffset, buffer);
}

int32_t pyramid_reduce_u8(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                          size_t fineOffset, size_t coarseOffset, uint8_t* buffer) {
    return reduce_bands<uint8_t, true>(1, fineW, fineH, coarseW, coarseH, c, wrap, fineOffset, coarseOffset, buffer);
}

int32_t pyramid_expand(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                       const int16_t* coarse, int16_t* fine) {
    return expand_bands<int16_t, ExpandOp::Store>(1, fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine);
}

int32_t pyramid_subtract_expanded(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                                  int32_t wrap, const int16_t* coarse, int16_t* fine) {
    return expand_bands<int16_t, ExpandOp::Subtract>(1, fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine);
}

int32_t pyramid_subtract_expanded_u8(int32_t fineW, int32_t fineH, int32_t coarseW, int32_t coarseH, int32_t c,
                                     int32_t wrap, const uint8_t* coarse, uint8_t* fine) {
    return expand_bands<uint8_t, ExpandOp::Subtract>(1, fineW, fineH, coarseW, coarseH, c, wrap, coarse, fine);
}
