// Method-3 operator: Gaussian pyramid of ln Y, knot placement from level histograms, int16 Laplacian
// pyramids of the image remapped around each knot (one worker per knot), per-coefficient interpolation
// between knots or exact evaluation on a window, collapse, exp, stretch and output over row bands.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "band_runner.h"
#include "big_buffer.h"
#include "settings_views.h"
#include "tonemap/method3.h"
#include "tonemap/pixel_ops.h"

using tonemap_detail::run_bands;
using tonemap_detail::LaplacianSettings;
using tonemap_detail::kBandTerm;
using tonemap_detail::kKnotClass;
using tonemap_detail::kLargestCoefficient;
using tonemap_detail::kMidtoneCorrection;
using tonemap_detail::kSlopeTerm;

namespace {

struct Geometry {
    int32_t levels = 0;  // L + 2
    std::vector<int32_t> w, h;
    std::vector<uint64_t> off;
    uint64_t total = 0;
};

Geometry geometry(int32_t width, int32_t height, int32_t levels) {
    Geometry g;
    g.levels = levels;
    int32_t w = width, h = height;
    for (int32_t k = 0; k < levels; ++k) {
        g.w.push_back(w);
        g.h.push_back(h);
        g.off.push_back(g.total);
        g.total += static_cast<uint64_t>(w) * h;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    return g;
}

// One coarse row (cw wide) from fine row `rc` (fw wide) and the rows above and below it, null past an edge.
void reduce_row(const float* ru, const float* rc, const float* rd, int32_t fw, float* out, int32_t cw, bool pano) {
    const bool up = ru != nullptr, down = rd != nullptr;
    for (int32_t i = 0; i < cw; ++i) {
        const int32_t x = 2 * i;
        int32_t xl = x - 1, xr = x + 1;
        bool left = x > 0, right = xr < fw;
        if (pano && fw > 1) {
            if (!left) xl = fw - 1, left = true;
            if (!right) xr = 0, right = true;
        }
        const int cutX = (left ? 0 : 1) + (right ? 0 : 1);
        const int cutY = (up ? 0 : 1) + (down ? 0 : 1);
        float v;
        if (cutX == 0 && cutY == 0) {
            v = 0.25f * rc[x] + 0.125f * (rc[xl] + rc[xr] + ru[x] + rd[x]) +
                0.0625f * (ru[xl] + ru[xr] + rd[xl] + rd[xr]);
        } else if (cutX + cutY == 1) {
            // Edge: centre, its three remaining edge neighbours, its two remaining corners.
            if (cutY == 1) {
                const float* rn = up ? ru : rd;
                v = 0.333f * rc[x] + 0.1667f * (rc[xl] + rc[xr] + rn[x]) + (1.0f / 12.0f) * (rn[xl] + rn[xr]);
            } else {
                const int32_t xn = left ? xl : xr;
                v = 0.333f * rc[x] + 0.1667f * (ru[x] + rd[x] + rc[xn]) + (1.0f / 12.0f) * (ru[xn] + rd[xn]);
            }
        } else if (cutX == 1 && cutY == 1) {
            const float* rn = up ? ru : rd;
            const int32_t xn = left ? xl : xr;
            v = 0.444f * rc[x] + 0.222f * (rc[xn] + rn[x]) + 0.111f * rn[xn];
        } else {
            // A side of one sample: average what exists along the other direction.
            float s = rc[x];
            int n = 1;
            if (cutX < 2) {
                if (left) s += rc[xl], ++n;
                if (right) s += rc[xr], ++n;
            } else {
                if (up) s += ru[x], ++n;
                if (down) s += rd[x], ++n;
            }
            v = s / static_cast<float>(n);
        }
        out[i] = v;
    }
}

// Reduces level (fw x fh) at `fine` into (ceil halves) at `coarse`, rows [r0, r1) of the coarse level.
void reduce_rows(const float* fine, int32_t fw, int32_t fh, float* coarse, int32_t cw, int32_t r0, int32_t r1, bool pano) {
    for (int32_t j = r0; j < r1; ++j) {
        const int32_t y = 2 * j;
        const float* rc = fine + static_cast<uint64_t>(y) * fw;
        reduce_row(y > 0 ? rc - fw : nullptr, rc, y + 1 < fh ? rc + fw : nullptr, fw,
                   coarse + static_cast<uint64_t>(j) * cw, cw, pano);
    }
}

void reduce_level(const float* fine, int32_t fw, int32_t fh, float* coarse, int32_t cw, int32_t ch, bool pano,
                  int32_t threads) {
    const int32_t rows = threads >= 2 ? ch / threads : 0;
    if (threads >= 2 && rows >= 100) {
        run_bands(threads, [&](int32_t b) {
            reduce_rows(fine, fw, fh, coarse, cw, b * rows, b == threads - 1 ? ch : (b + 1) * rows, pano);
        });
    } else {
        reduce_rows(fine, fw, fh, coarse, cw, 0, ch, pano);
    }
}

// Row y of the bilinear 2x expansion of a coarse level onto a fine width.
void expand_row(const float* coarse, int32_t cw, int32_t ch, int32_t fw, int32_t y, bool pano, float* out) {
    const int32_t cy = std::min(y / 2, ch - 1);
    const float* r0 = coarse + static_cast<uint64_t>(cy) * cw;
    const float* r1 = (y & 1) ? coarse + static_cast<uint64_t>(std::min(cy + 1, ch - 1)) * cw : nullptr;
    for (int32_t x = 0; x < fw; ++x) {
        const int32_t cx = std::min(x / 2, cw - 1);
        if (!(x & 1)) {
            out[x] = r1 ? 0.5f * (r0[cx] + r1[cx]) : r0[cx];
            continue;
        }
        int32_t cx1 = cx + 1;
        if (cx1 >= cw) cx1 = pano ? 0 : cw - 1;
        out[x] = r1 ? 0.25f * (r0[cx] + r0[cx1] + r1[cx] + r1[cx1]) : 0.5f * (r0[cx] + r0[cx1]);
    }
}

struct Band {
    float d, a;
};

struct Params {
    float c, d0;
    float lighting;
    int32_t L;
    Band band(int32_t k, float* s5 = nullptr, float* s7 = nullptr) const {
        const float t = L > 0 ? std::pow(static_cast<float>(k) / static_cast<float>(L), 5.0f) : 0.0f;
        const float v5 = t * lighting * 0.015f;
        const float v7 = t * (std::pow(2.0f, lighting * 0.04f) - 1.0f);
        if (s5) *s5 = v5;
        if (s7) *s7 = v7;
        return {d0 / (v5 + 1.0f), std::clamp(c / (v7 + 1.0f), 0.0f, 1.0f)};
    }
};

inline float remap(float v, float g, const Band& b) {
    if (v > g + b.d) return (1.0f - b.a) * (g + b.d) + b.a * v;
    if (v < g - b.d) return (1.0f - b.a) * (g - b.d) + b.a * v;
    return v;
}

inline int16_t to_int16(float v, float scale) {
    float s = std::nearbyint(v * scale);
    s = std::clamp(s, -32767.0f, 32767.0f);
    return static_cast<int16_t>(s);
}

// Level 1 (cw x ch) of a level 0 (fw x fh) that is only ever made row by row: rowOf(y, dst) writes row y into
// dst. `ring` holds three rows; the row below one coarse row is the row above the next, so each is made once.
template <class RowOf>
void reduce_made_rows(const RowOf& rowOf, int32_t fw, int32_t fh, float* coarse, int32_t cw, int32_t ch, bool pano,
                      float* ring) {
    float *above = ring, *centre = ring + fw, *below = ring + 2 * static_cast<uint64_t>(fw);
    for (int32_t j = 0; j < ch; ++j) {
        const int32_t y = 2 * j;
        if (j > 0) std::swap(above, below);
        rowOf(y, centre);
        if (y + 1 < fh) rowOf(y + 1, below);
        reduce_row(y > 0 ? above : nullptr, centre, y + 1 < fh ? below : nullptr, fw,
                   coarse + static_cast<uint64_t>(j) * cw, cw, pano);
    }
}

// Floats of one knot worker's scratch: the remapped image's pyramid from level 1 on, and four rows. Level 0,
// the largest, is remapped row by row where it is read, so a worker holds a third of a plane, not a pyramid.
uint64_t knot_scratch_size(const Geometry& g) { return g.total - g.off[1] + 4 * static_cast<uint64_t>(g.w[0]); }

// Builds the int16 Laplacian pyramid of one knot into `out` using `scratch` (knot_scratch_size floats).
void build_knot(float knot, const float* logLum, const Geometry& g, const Params& P, bool pano, float coefScale,
                float* scratch, int16_t* out) {
    const int32_t L = P.L, W = g.w[0];
    auto level = [&](int32_t k) { return scratch + (g.off[k] - g.off[1]); };  // k >= 1
    float* const rows = scratch + (g.total - g.off[1]);
    float* const expanded = rows + 3 * static_cast<uint64_t>(W);
    auto remapRow = [&](int32_t y, const Band& b, float* dst) {
        const float* src = logLum + static_cast<uint64_t>(y) * W;
        for (int32_t x = 0; x < W; ++x) dst[x] = remap(src[x], knot, b);
    };
    auto reduceRemapped = [&](const Band& b) {
        reduce_made_rows([&](int32_t y, float* dst) { remapRow(y, b, dst); }, W, g.h[0], level(1), g.w[1], g.h[1],
                         pano, rows);
    };
    // Levels the build below never writes (L + 1, and L when the lighting effect is on) stay 0.
    std::fill(out + g.off[P.lighting == 0.0f ? L + 1 : L], out + g.total, int16_t{0});
    auto coefficients = [&](int32_t k, const Band& b) {
        const float* C = level(k + 1);
        for (int32_t y = 0; y < g.h[k]; ++y) {
            expand_row(C, g.w[k + 1], g.h[k + 1], g.w[k], y, pano, expanded);
            const float* gr = rows;
            if (k == 0)
                remapRow(y, b, rows);
            else
                gr = level(k) + static_cast<uint64_t>(y) * g.w[k];
            int16_t* o = out + g.off[k] + static_cast<uint64_t>(y) * g.w[k];
            for (int32_t x = 0; x < g.w[k]; ++x) o[x] = to_int16(gr[x] - expanded[x], coefScale);
        }
    };
    if (P.lighting == 0.0f) {
        // Without the lighting effect one remap with the base band and slope serves every level.
        const Band fixed{P.d0, std::clamp(P.c, 0.0f, 1.0f)};
        reduceRemapped(fixed);
        for (int32_t k = 1; k <= L; ++k)
            reduce_level(level(k), g.w[k], g.h[k], level(k + 1), g.w[k + 1], g.h[k + 1], pano, 1);
        for (int32_t k = 0; k <= L; ++k) coefficients(k, fixed);
        return;
    }
    for (int32_t k = 0; k < L; ++k) {
        const Band b = P.band(k);
        reduceRemapped(b);
        for (int32_t j = 1; j <= k; ++j)
            reduce_level(level(j), g.w[j], g.h[j], level(j + 1), g.w[j + 1], g.h[j + 1], pano, 1);
        coefficients(k, b);
    }
}

// Exact coefficient at (k, x, y): remap the level-0 window that influences it around g and take the
// Laplacian coefficient of the window's own pyramid. Returns false when the whole window lies in the band.
// Like a knot's, the window's level 0 is remapped row by row where it is read: at the coarsest levels the
// window is the whole picture.
bool exact_coefficient(const float* logLum, int32_t W, int32_t H, int32_t k, int32_t x, int32_t y, float g,
                       const Band& b, bool pano, std::vector<float>& buf, float& out) {
    const int32_t unit = 1 << (k + 1);
    // Rows and columns from (i/2 - 1) 2^(k+1) (a multiple of 2^(k+1)) up to (i mod 2 + i/2 + 1) 2^(k+1),
    // inside the image; with pano the columns may run across the left or right edge and wrap.
    auto span = [&](int32_t i, int32_t size, bool wrap, int32_t& lo, int32_t& hi) {
        lo = (i / 2 - 1) * unit;
        hi = (i % 2 + i / 2 + 1) * unit;
        if (!wrap || hi - lo >= size) {
            lo = std::max(lo, 0);
            hi = std::min(hi, size);
        }
    };
    int32_t x0, x1, y0, y1;
    span(x, W, pano, x0, x1);
    span(y, H, false, y0, y1);
    const int32_t ww = x1 - x0, wh = y1 - y0;
    if (ww <= 0 || wh <= 0) return false;
    auto source = [&](int32_t yy, int32_t xx) {
        int32_t sx = x0 + xx;
        if (sx < 0) sx += W;
        else if (sx >= W) sx -= W;
        return logLum[static_cast<uint64_t>(y0 + yy) * W + sx];
    };
    bool outside = false;
    for (int32_t yy = 0; yy < wh && !outside; ++yy)
        for (int32_t xx = 0; xx < ww; ++xx) {
            const float v = source(yy, xx);
            if (v > g + b.d || v < g - b.d) {
                outside = true;
                break;
            }
        }
    if (!outside) return false;
    // Window pyramid: levels 0..k+1, sized without allocating (this runs once per coefficient).
    struct {
        int32_t w[64], h[64];
        uint64_t off[64];
        uint64_t total;
    } wg;
    {
        int32_t a = ww, c = wh;
        wg.total = 0;
        for (int32_t j = 0; j < k + 2; ++j) {
            wg.w[j] = a;
            wg.h[j] = c;
            wg.off[j] = wg.total;
            wg.total += static_cast<uint64_t>(a) * c;
            a = (a + 1) / 2;
            c = (c + 1) / 2;
        }
    }
    // Levels 1..k+1, then three rows for level 0 and one for the expansion. A larger window replaces the
    // buffer (its values are not kept), so the old one is never held beside the new.
    const uint64_t need = wg.total - wg.off[1] + 4 * static_cast<uint64_t>(ww);
    if (buf.size() < need) {
        std::vector<float>().swap(buf);
        buf.resize(need);
    }
    auto level = [&](int32_t j) { return buf.data() + (wg.off[j] - wg.off[1]); };  // j >= 1
    float* const rows = buf.data() + (wg.total - wg.off[1]);
    reduce_made_rows(
        [&](int32_t yy, float* dst) {
            for (int32_t xx = 0; xx < ww; ++xx) dst[xx] = remap(source(yy, xx), g, b);
        },
        ww, wh, level(1), wg.w[1], wg.h[1], false, rows);
    for (int32_t j = 1; j <= k; ++j)
        reduce_level(level(j), wg.w[j], wg.h[j], level(j + 1), wg.w[j + 1], wg.h[j + 1], false, 1);
    const int32_t lx = x - x0 / (1 << k), ly = y - y0 / (1 << k);  // x0, y0 are multiples of 2^(k+1)
    if (lx < 0 || ly < 0 || lx >= wg.w[k] || ly >= wg.h[k]) return false;
    float* row = rows + 3 * static_cast<uint64_t>(ww);
    expand_row(level(k + 1), wg.w[k + 1], wg.h[k + 1], wg.w[k], ly, false, row);
    const float centre = k == 0 ? remap(source(ly, lx), g, b) : level(k)[static_cast<uint64_t>(ly) * wg.w[k] + lx];
    out = centre - row[lx];
    return true;
}

struct Histogram {
    std::vector<uint32_t> bins;
    std::vector<uint64_t> cum;
};

// Most populated window of `len` bins; first best start wins.
int32_t best_start(const std::vector<uint64_t>& cum, int32_t len, uint64_t* count) {
    len = std::clamp(len, 1, 65536);
    uint64_t best = 0;
    int32_t at = 0;
    for (int32_t s = 0; s + len <= 65536; ++s) {
        const uint64_t c = cum[static_cast<std::size_t>(s + len - 1)] - (s > 0 ? cum[static_cast<std::size_t>(s - 1)] : 0);
        if (c > best) best = c, at = s;
    }
    if (count) *count = best;
    return at;
}

void linear_rgb(const imageInfo& info, const uint8_t* row, int32_t x, const float* table, const float* expTable,
                float rgb[3], float* scale) {
    const int32_t w = info.width, spp = info.samplesPerPixel;
    const int32_t ir = info.channelOrder == 0 ? 0 : spp - 1, ig = (spp - 1) / 2, ib = info.channelOrder == 0 ? spp - 1 : 0;
    *scale = 1.0f;
    if (info.bitsPerSample == 32) {
        const uint8_t e = row[3 * w + x];
        if (e == 0) {
            rgb[0] = rgb[1] = rgb[2] = 0.0f;
            return;
        }
        rgb[0] = row[x];
        rgb[1] = row[w + x];
        rgb[2] = row[2 * w + x];
        *scale = expTable[e];
    } else if (info.bitsPerSample == 16) {
        const uint16_t* s = reinterpret_cast<const uint16_t*>(row) + static_cast<uint64_t>(x) * spp;
        rgb[0] = table[s[ir]];
        rgb[1] = table[s[ig]];
        rgb[2] = table[s[ib]];
    } else {
        const uint8_t* s = row + static_cast<uint64_t>(x) * spp;
        rgb[0] = table[s[ir]];
        rgb[1] = table[s[ig]];
        rgb[2] = table[s[ib]];
    }
}

uint64_t input_row_bytes(const imageInfo& info) {
    if (info.bitsPerSample == 32) return 4ull * info.width;
    if (info.bitsPerSample == 16) return 2ull * info.rowStrideIn;
    return static_cast<uint64_t>(info.rowStrideIn);
}

struct Output {
    const imageInfo* info;
    const float* table;
    const float* expTable;
    const uint8_t* input;
    const float* T;  // stretched luminance
    bool whiteBalance;
    float wx, wz;
    float gexp, sat;
    void* out;
};

template <class Sample>
void output_rows(const Output& O, int32_t y0, int32_t y1, const progressCallback* cb, float start) {
    const imageInfo& info = *O.info;
    const int32_t w = info.width, spp = info.samplesPerPixel;
    const uint64_t plane = static_cast<uint64_t>(w) * info.height;
    const bool planar = info.outputLayout == 3;
    const uint64_t rowBytes = input_row_bytes(info);
    const float M = sizeof(Sample) == 2 ? 65535.0f : 255.0f;
    const int32_t first = info.channelOrder == 0 ? 0 : spp - 1, middle = (spp - 1) / 2,
                  third = info.channelOrder == 0 ? spp - 1 : 0;
    Sample* out = static_cast<Sample*>(O.out);
    const int32_t rows = y1 - y0;
    const int32_t q = std::max(1, static_cast<int32_t>(rows / 10.0 + 0.5));  // never a zero modulus
    const float step = (1.0f - start) / 10.0f;
    float fraction = start;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = O.input + y * rowBytes;
        const float* T = O.T + static_cast<uint64_t>(y) * w;
        Sample* orow = planar ? out + static_cast<uint64_t>(y) * w : out + static_cast<uint64_t>(y) * info.rowStrideOut;
        const uint64_t pstep = planar ? 1 : static_cast<uint64_t>(spp);
        const uint64_t p0 = planar ? 0 : first, p1 = planar ? plane : middle, p2 = planar ? 2 * plane : third;
        for (int32_t x = 0; x < w; ++x) {
            float c[3], scale;
            linear_rgb(info, row, x, O.table, O.expTable, c, &scale);
            const float Y = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            Sample* px = orow + x * pstep;
            if (!(Y > 0.0f)) {
                px[p0] = px[p1] = px[p2] = 0;
                continue;
            }
            if (O.whiteBalance) {
                const float X = O.wx * (0.4124f * c[0] + 0.3576f * c[1] + 0.1805f * c[2]);
                const float Z = O.wz * (0.0193f * c[0] + 0.1192f * c[1] + 0.9505f * c[2]);
                c[0] = std::max(0.0f, 3.2406f * X - 1.5372f * Y - 0.4986f * Z);
                c[1] = std::max(0.0f, -0.9689f * X + 1.8758f * Y + 0.0415f * Z);
                c[2] = std::max(0.0f, 0.0557f * X - 0.204f * Y + 1.057f * Z);
            }
            const float base = M * std::pow(T[x], O.gexp);
            const float inv = 1.0f / Y;
            Sample v[3];
            for (int k = 0; k < 3; ++k) {
                float s = base * std::pow(c[k] * inv, O.sat);
                if (!(s > 0.0f)) s = 0.0f;
                if (s > M) s = M;
                v[k] = static_cast<Sample>(s);
            }
            px[p0] = v[0];
            px[p1] = v[1];
            px[p2] = v[2];
        }
        if (cb && (y - y0) % q == q - 1) {
            fraction += step;
            report_progress(*cb, fraction);
        }
    }
}

// Percentile stretch of the linear luminance; the divisor is white / scale, not the distance from low.
int32_t stretch(float* v, uint64_t n, float blackClip, float whiteClip) {
    float lo = v[0], hi = v[0];
    for (uint64_t i = 0; i < n; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
    float scale;
    if (hi <= lo) {
        scale = hi < 1e-30f ? 327675008.0f : 32767.5f / hi;
        lo = 0.0f;
    } else {
        scale = 65535.0f / (hi - lo);
    }
    std::vector<uint32_t> hist;
    try {
        hist.assign(65536, 0);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    for (uint64_t i = 0; i < n; ++i) {
        const float b = scale * (v[i] - lo);
        hist[static_cast<std::size_t>(std::clamp(b > 0.0f ? static_cast<int64_t>(b) : 0, int64_t{0}, int64_t{65535}))]++;
    }
    const double blackTarget = static_cast<double>(n) * blackClip / 100.0;
    int32_t black = 0;
    if (blackTarget > 0.0) {
        uint64_t run = 0;
        while (black < 65535) {
            run += hist[static_cast<std::size_t>(black)];
            ++black;
            if (static_cast<double>(run) >= blackTarget) break;
        }
    }
    const double whiteTarget = static_cast<double>(n) * (100.0 - whiteClip) / 100.0;
    int32_t white = 65535;
    uint64_t total = n;
    if (static_cast<double>(total) > whiteTarget) {
        for (int32_t b = 65535; b >= 0; --b) {
            total -= hist[static_cast<std::size_t>(b)];
            if (static_cast<double>(total) <= whiteTarget) {
                white = b - 1;
                break;
            }
        }
    }
    const float low = lo + static_cast<float>(black) / scale;
    const float divisor = static_cast<float>(white) / scale;
    for (uint64_t i = 0; i < n; ++i) {
        const float s = (v[i] - low) / divisor;
        v[i] = s > 0.0f ? s : 0.0f;
    }
    return 0;
}

}  // namespace

float method3_midtone_exponent(float midtone, float correction) {
    const float m = (midtone + correction - 5.0f) * 0.045f + 0.8f;
    return m > 0.2f && m < 1.41f ? 1.0f / (m * 2.2f) : 1.0f / 2.2f;
}

int32_t tone_map_method3_memory_needed(const imageInfo* info, uint64_t* bytes) {
    if (bytes)
        *bytes = 8ull * pyramid_size(info->width, info->height) +
                 4ull * static_cast<uint64_t>(info->width) * static_cast<uint64_t>(info->height);
    return 1;
}

// Step 6: each level from L down to 0 becomes its coefficients plus the expansion of the level below it;
// `row` is one row of scratch.
void collapse(float* G, const Geometry& g, int32_t L, bool pano, float* row) {
    for (int32_t k = L; k >= 0; --k) {
        float* Gk = G + g.off[k];
        for (int32_t y = 0; y < g.h[k]; ++y) {
            expand_row(G + g.off[k + 1], g.w[k + 1], g.h[k + 1], g.w[k], y, pano, row);
            float* o = Gk + static_cast<uint64_t>(y) * g.w[k];
            for (int32_t x = 0; x < g.w[k]; ++x) o[x] += row[x];
        }
    }
}

// Step 3: knots from the level histograms (levels 0..L of the Gaussian pyramid G), all in the bins of level 0;
// writes the midtone correction from level 1's percentiles. -4 when the histograms cannot be had, -5 when no knot fits.
int32_t place_knots(const float* G, const Geometry& g, int32_t L, uint64_t n0, methodSettings& s,
                    std::vector<float>* knots) {
    float vmin = G[0], vmax = G[0];
    for (uint64_t i = 0; i < n0; ++i) vmin = std::min(vmin, G[i]), vmax = std::max(vmax, G[i]);
    const float binScale = vmax > vmin ? 65535.0f / (vmax - vmin) : 1.0f;
    std::vector<uint64_t> cum;
    std::vector<int32_t> starts;
    try {
        cum.resize(65536);
        starts.resize(static_cast<std::size_t>(L) + 1);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    const int32_t q = static_cast<int32_t>(binScale * ((s[kKnotClass] - 5.0f) * 0.1f + 1.0f) * 0.92f);
    int32_t K = 8;
    auto histogram = [&](int32_t k) {
        std::fill(cum.begin(), cum.end(), 0);
        const float* lv = G + g.off[k];
        const uint64_t n = static_cast<uint64_t>(g.w[k]) * g.h[k];
        for (uint64_t i = 0; i < n; ++i) {
            const float b = binScale * (lv[i] - vmin);
            cum[static_cast<std::size_t>(std::clamp(b > 0.0f ? static_cast<int64_t>(b) : 0, int64_t{0}, int64_t{65535}))]++;
        }
        const uint64_t first = cum[0];
        for (std::size_t i = 1; i < cum.size(); ++i) cum[i] += cum[i - 1];
        return std::pair<uint64_t, uint64_t>{first, n};
    };
    for (int32_t k = 0; k <= L; ++k) {
        const auto [bin0, n] = histogram(k);
        if (k == 1 || (k == 0 && L == 0)) {
            auto pct = [&, count = n](double p) {
                const double target = static_cast<double>(count) * p / 100.0;
                std::size_t b = 0;
                while (b < 65535 && !(static_cast<double>(cum[b]) > target)) ++b;
                return vmin + static_cast<float>(b) / binScale;
            };
            s[kMidtoneCorrection] = std::clamp(pct(99.95) - pct(3.0), 2.5f, 8.5f);
        }
        if (k == 0) {
            K = 8;
            for (int32_t kk = 4; kk <= 8; ++kk) {
                if (static_cast<int64_t>(kk) * q >= 65536) {
                    K = q > 0 ? 65535 / q : 0;
                    break;
                }
                uint64_t count = 0;
                const int32_t len = kk * q;
                const int32_t at = len > 0 ? best_start(cum, len, &count) : 0;
                if (len <= 0) count = 0;
                if ((bin0 + count) * 100 / n > 85) {
                    K = kk;
                    starts[0] = at;
                    break;
                }
                starts[0] = at;
            }
            if (K > 0 && static_cast<int64_t>(K) * q < 65536 && K * q > 0) starts[0] = best_start(cum, K * q, nullptr);
        } else if (K > 0) {
            starts[static_cast<std::size_t>(k)] = K * q > 0 ? best_start(cum, K * q, nullptr) : 0;
        }
    }
    if (K < 1) return -5;
    std::vector<int32_t> sorted = starts;
    std::sort(sorted.begin(), sorted.end());
    const int32_t median = sorted[static_cast<std::size_t>((sorted.size() - 1) / 2)];
    knots->assign(static_cast<std::size_t>(K), 0.0f);
    for (int32_t i = 0; i < K; ++i)
        (*knots)[static_cast<std::size_t>(i)] = vmin + static_cast<float>(median + i * q) / binScale;
    return 0;
}

// Step 4: the knot pyramids, one worker per knot in batches (one after another when the workers' scratch cannot
// be had), with the progress of each batch or knot. -4 when memory runs out.
int32_t build_knot_pyramids(const std::vector<float>& knots, const float* logLum, const Geometry& g, const Params& par,
                            bool pano, int32_t threads, float knotTotal, methodSettings& s,
                            const progressCallback& cb, float* fraction, tonemap_detail::BigPtr<int16_t>* knotPyr) {
    const int32_t K = static_cast<int32_t>(knots.size());
    *knotPyr = tonemap_detail::big_alloc<int16_t>(g.total * static_cast<uint64_t>(K));
    if (!*knotPyr) return -4;
    const float coefScale = s[kLargestCoefficient] != 0.0f ? 32767.0f / s[kLargestCoefficient] : 1.0f;
    const int32_t batch = threads >= 2 ? std::min(threads, K) : 1;
    std::vector<tonemap_detail::BigPtr<float>> scratch(static_cast<std::size_t>(batch));
    bool scratchOk = true;
    for (auto& sp : scratch) {
        sp = tonemap_detail::big_alloc<float>(knot_scratch_size(g));
        scratchOk = scratchOk && sp;
    }
    if (!scratchOk && !scratch[0]) return -4;
    const int32_t perBatch = scratchOk ? batch : 1;
    const int32_t batches = (K + perBatch - 1) / perBatch;
    const float step = knotTotal / static_cast<float>(perBatch > 1 ? batches : K);
    for (int32_t b0 = 0; b0 < K; b0 += perBatch) {
        const int32_t nb = std::min(perBatch, K - b0);
        auto one = [&](int32_t i) {
            float* sc = scratch[static_cast<std::size_t>(i)].get();
            build_knot(knots[static_cast<std::size_t>(b0 + i)], logLum, g, par, pano, coefScale, sc,
                       knotPyr->get() + g.total * static_cast<uint64_t>(b0 + i));
        };
        // A knot worker that cannot start turns the knot interpolation off (knot class -1): every
        // coefficient is then computed exactly, and the knots not built yet are not needed.
        const bool interpolating = s[kKnotClass] != -1.0f;
        if (interpolating && nb >= 2) {
            if (run_bands(nb, one) > 0) s[kKnotClass] = -1.0f;
        } else if (interpolating) {
            one(0);
        }
        if (perBatch > 1 || nb == 1) {
            *fraction += step * (perBatch > 1 ? 1.0f : static_cast<float>(nb));
            report_progress(cb, *fraction);
        }
    }
    return 0;
}

namespace {

// What the stages of one call share.
struct Method3Run {
    const imageInfo* info = nullptr;
    methodSettings* s = nullptr;  // the caller's record: the operator leaves its run slots there
    LaplacianSettings v{};
    const progressCallback* cb = nullptr;
    int32_t W = 0, H = 0, L = 0, threads = 1;
    uint64_t n0 = 0;
    bool pano = false;
    Geometry g;
    std::vector<float> table;  // linearisation of 8/16-bit samples
    float expTable[256] = {};
    const uint8_t* in = nullptr;
    uint64_t inRow = 0;
    tonemap_detail::BigPtr<float> owned;
    float* G = nullptr;       // the Gaussian pyramid, then the output pyramid
    float* C = nullptr;       // expand scratch and the level being built
    float* P = nullptr;       // w h plane: linear luminance at the end
    float* logLum = nullptr;  // level-0 copy while the pyramid is rebuilt
    float fraction = 0.0f;
};

// The linearisation table of 8- and 16-bit samples. -4 when it cannot be had.
int32_t linear_table(const imageInfo& info, std::vector<float>* table) {
    try {
        if (info.bitsPerSample == 8 || info.bitsPerSample == 16) {
            const int32_t m = (1 << info.bitsPerSample) - 1;
            table->resize(static_cast<std::size_t>(m) + 1);
            for (int32_t i = 0; i <= m; ++i)
                (*table)[static_cast<std::size_t>(i)] =
                    static_cast<float>(m * std::pow(static_cast<double>(i) / m, 2.2));
        }
    } catch (const std::bad_alloc&) {
        return -4;
    }
    return 0;
}

// The planes go behind the output rows when the caller's buffer is large enough, else they are allocated.
// -4 when they cannot be had.
int32_t place_planes(Method3Run& r, uint64_t outputSize, void* output) {
    // The packed pyramid can need a little more than pyramid_size for some odd sizes; size by the levels.
    const uint64_t pyr = std::max<uint64_t>(pyramid_size(r.W, r.H), r.g.total);
    const uint64_t outBytes =
        static_cast<uint64_t>(r.W) * r.H * r.info->samplesPerPixel * (r.info->bitsPerSampleOut / 8);
    const uint64_t A = std::max<uint64_t>(4 * r.n0, outBytes);
    const uint64_t need = 8 * pyr + 4 * r.n0;
    uint64_t levelBuilt = pyr;
    if (outputSize >= A + need) {
        r.G = reinterpret_cast<float*>(static_cast<uint8_t*>(output) + A);
    } else {
        // The level being built is never larger than level 0.
        levelBuilt = r.n0;
        r.owned = tonemap_detail::big_alloc<float>(pyr + levelBuilt + r.n0);
        if (!r.owned) return -4;
        r.G = r.owned.get();
    }
    r.C = r.G + pyr;
    r.P = r.C + levelBuilt;
    r.logLum = static_cast<float*>(output);
    return 0;
}

// Step 1: ln Y into level 0 of G and its copy; the plane keeps 0 where Y is not positive.
void log_luminance(const Method3Run& r) {
    for (int32_t y = 0; y < r.H; ++y) {
        const uint8_t* row = r.in + y * r.inRow;
        float* out = r.G + static_cast<uint64_t>(y) * r.W;
        for (int32_t x = 0; x < r.W; ++x) {
            float c[3], scale;
            linear_rgb(*r.info, row, x, r.table.data(), r.expTable, c, &scale);
            const float Y = (0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]) * scale;
            out[x] = Y > 0.0f ? static_cast<float>(std::log(static_cast<double>(Y))) : 0.0f;
        }
    }
    std::memcpy(r.logLum, r.G, sizeof(float) * r.n0);
}

// One level of the output pyramid: the knots, their pyramids and the level's band.
struct LevelCoefficients {
    const std::vector<float>* knots;
    const int16_t* knotPyr;
    int32_t k, w, h;
    Band band;
    bool interpolate;
    float unscale;
};

// Step 5: the coefficients of level k into `lap`: knot interpolation inside the knot range, exact evaluation
// outside. Every coefficient is independent, so bands of rows on the workers give the same level. -4 when
// memory runs out.
int32_t level_coefficients(const Method3Run& r, const LevelCoefficients& lv, float* lap, std::vector<float>& window) {
    const std::vector<float>& knots = *lv.knots;
    const int32_t K = static_cast<int32_t>(knots.size());
    const Geometry& g = r.g;
    const int32_t k = lv.k, w = lv.w, h = lv.h;
    const float* Gk = r.G + g.off[k];
    auto coefficientRows = [&](int32_t y0, int32_t y1, std::vector<float>& scratchWindow) {
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint64_t i = static_cast<uint64_t>(y) * w + x;
                const float gv = Gk[i];
                if (lv.interpolate && gv >= knots.front() && gv <= knots.back()) {
                    int32_t j = 0;
                    while (j < K && !(gv < knots[static_cast<std::size_t>(j)])) ++j;
                    if (j >= K) j = K - 1;
                    const int32_t jm = std::max(j - 1, 0);
                    const float gap = knots[static_cast<std::size_t>(j)] - knots[static_cast<std::size_t>(jm)];
                    const float wgt = gap > 0.0f ? (knots[static_cast<std::size_t>(j)] - gv) / gap : 1.0f;
                    const uint64_t at = g.off[k] + i;
                    const float a = lv.knotPyr[g.total * static_cast<uint64_t>(j) + at];
                    const float bb = lv.knotPyr[g.total * static_cast<uint64_t>(jm) + at];
                    lap[i] = lv.unscale * ((1.0f - wgt) * a + wgt * bb);
                } else {
                    float v;
                    if (exact_coefficient(r.logLum, r.W, r.H, k, x, y, gv, lv.band, r.pano, scratchWindow, v))
                        lap[i] = v;
                }
            }
        }
    };
    const int32_t coefBands = r.threads >= 2 && h >= 2 * r.threads ? r.threads : 1;
    std::atomic<bool> outOfMemory{false};
    auto guarded = [&](int32_t y0, int32_t y1, std::vector<float>& scratchWindow) {
        try {
            coefficientRows(y0, y1, scratchWindow);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    };
    if (coefBands >= 2) {
        const int32_t rowsPer = h / coefBands;
        run_bands(coefBands, [&](int32_t b) {
            std::vector<float> own;
            guarded(b * rowsPer, b == coefBands - 1 ? h : (b + 1) * rowsPer, own);
        });
    } else {
        guarded(0, h, window);
    }
    return outOfMemory ? -4 : 0;
}

// Steps 2-7: the Gaussian pyramid, the knots and their pyramids, the output pyramid level by level, collapsed
// and exponentiated into P.
int32_t remap_luminance(Method3Run& r) {
    methodSettings& s = *r.s;
    const Geometry& g = r.g;
    const int32_t L = r.L;
    float* const G = r.G;
    // 2. Gaussian pyramid, levels 0..L+1.
    for (int32_t k = 0; k <= L; ++k)
        reduce_level(G + g.off[k], g.w[k], g.h[k], G + g.off[k + 1], g.w[k + 1], g.h[k + 1], r.pano, r.threads);

    // 3. Knots from the level histograms.
    std::vector<float> knots;
    const int32_t placed = place_knots(G, g, L, r.n0, s, &knots);
    if (placed < 0) return placed;
    r.fraction = 0.05f;
    report_progress(*r.cb, r.fraction);

    Params par;
    par.c = r.v.strength < 50.0f ? -0.007f * r.v.strength + 0.9f : -0.011f * r.v.strength + 1.1f;
    par.d0 = r.v.toneCompression > 0.0f ? 0.92f - r.v.toneCompression / 20.0f : 0.92f - r.v.toneCompression / 10.0f;
    par.lighting = r.v.lightingEffect;
    par.L = L;
    const float knotTotal = par.lighting > 0.0f ? 0.5f : 0.2f;
    const float levelStep = (par.lighting > 0.0f ? 0.3f : 0.4f) / static_cast<float>(L + 1);

    tonemap_detail::BigPtr<int16_t> knotPyr;
    std::vector<float> window;
    for (int32_t k = 0; k <= L; ++k) {
        const int32_t w = g.w[k], h = g.h[k];
        float* Gk = G + g.off[k];
        float* lap = r.C;  // the level being built
        for (int32_t y = 0; y < h; ++y) {
            expand_row(G + g.off[k + 1], g.w[k + 1], g.h[k + 1], w, y, r.pano, r.P);
            const float* gr = Gk + static_cast<uint64_t>(y) * w;
            float* o = lap + static_cast<uint64_t>(y) * w;
            for (int32_t x = 0; x < w; ++x) o[x] = gr[x] - r.P[x];
        }
        if (k == 0) {
            float largest = 0.0f;
            for (uint64_t i = 0; i < r.n0; ++i) largest = std::max(largest, std::fabs(lap[i]));
            s[kLargestCoefficient] = largest;
            // 4. Knot pyramids.
            const int32_t built = build_knot_pyramids(knots, r.logLum, g, par, r.pano, r.threads, knotTotal, s,
                                                      *r.cb, &r.fraction, &knotPyr);
            if (built < 0) return built;
        }
        float s5 = 0, s7 = 0;
        const Band band = par.band(k, &s5, &s7);
        s[kBandTerm] = s5;
        s[kSlopeTerm] = s7;
        // 5. Coefficients.
        const LevelCoefficients lv{&knots, knotPyr.get(), k, w, h, band, s[kKnotClass] != -1.0f,
                                   s[kLargestCoefficient] / 32767.0f};
        const int32_t rc = level_coefficients(r, lv, lap, window);
        if (rc < 0) return rc;
        std::memcpy(Gk, lap, sizeof(float) * static_cast<uint64_t>(w) * h);
        r.fraction += levelStep;
        report_progress(*r.cb, r.fraction);
    }
    // 6. Collapse from level L down to 0, then 7. exp.
    collapse(G, g, L, r.pano, r.P);
    for (uint64_t i = 0; i < r.n0; ++i) r.P[i] = static_cast<float>(std::exp(static_cast<double>(G[i])));
    return 0;
}

// Step 9: the output rows over row bands; only the first band reports.
void write_output(const Method3Run& r, void* output) {
    const methodSettings& s = *r.s;
    Output O{r.info, r.table.data(), r.expTable, r.in, r.P, r.v.colorTemperature != 0.0f, 1.0f, 1.0f,
             method3_midtone_exponent(r.v.midtone, s[kMidtoneCorrection]), (r.v.saturation + 10.0f) / 20.0f, output};
    if (O.whiteBalance) {
        float white[3] = {0.950456f, 1.0f, 1.088754f};
        temperature_to_white_point(static_cast<int32_t>(r.v.colorTemperature * -260.0f + 6500.0f), white);
        O.wx = white[0] / 0.950456f;
        O.wz = white[2] / 1.088754f;
    }
    const bool sixteen = r.info->bitsPerSampleOut == 16;
    const progressCallback* reporter = *r.cb ? r.cb : nullptr;
    const int32_t outThreads = r.threads >= 2 ? r.threads : 1;
    const int32_t rows = r.H / outThreads;
    const float fraction = r.fraction;
    auto band = [&](int32_t b) {
        const int32_t y0 = b * rows, y1 = b == outThreads - 1 ? r.H : (b + 1) * rows;
        const progressCallback* rep = b == 0 ? reporter : nullptr;
        if (sixteen)
            output_rows<uint16_t>(O, y0, y1, rep, fraction);
        else
            output_rows<uint8_t>(O, y0, y1, rep, fraction);
    };
    if (outThreads >= 2)
        run_bands(outThreads, band);
    else
        band(0);
}

}  // namespace

int32_t tone_map_method3(const imageInfo* info, const optimParam* optim, const progressCallback& cb,
                         methodSettings* settingsPtr, int32_t lumFlag, const float* lumPlane, const void* input,
                         uint64_t outputSize, void* output) {
    Method3Run r;
    r.info = info;
    r.s = settingsPtr;
    r.v = LaplacianSettings::of(*settingsPtr);
    r.cb = &cb;
    r.W = info->width;
    r.H = info->height;
    if (r.W < 1 || r.H < 1 || !input || !output) return -1;
    r.n0 = static_cast<uint64_t>(r.W) * r.H;
    r.pano = r.v.pano;
    r.threads = optim && !optim->useFiles ? clamp_thread_count(optim->nThreads) : 1;
    (*settingsPtr)[kKnotClass] = r.v.toneCompression < 0.0f ? 4.0f : r.v.toneCompression < 2.0f ? 2.0f : 0.0f;

    rgbe_exponent_table(r.expTable, -8);
    if (linear_table(*info, &r.table) < 0) return -4;
    r.in = static_cast<const uint8_t*>(input);
    r.inRow = input_row_bytes(*info);
    r.L = static_cast<int32_t>(std::log(static_cast<double>(std::min(r.W, r.H))) / std::log(2.0));
    r.g = geometry(r.W, r.H, r.L + 2);
    if (place_planes(r, outputSize, output) < 0) return -4;

    if (!(lumFlag && lumPlane)) {
        log_luminance(r);
        const int32_t rc = remap_luminance(r);
        if (rc < 0) return rc;
    } else {
        std::memcpy(r.P, lumPlane, sizeof(float) * r.n0);
    }

    // 8. Stretch.
    const int32_t rc = stretch(r.P, r.n0, r.v.blackClip, r.v.whiteClip);
    if (rc < 0) return rc;
    write_output(r, output);
    return r.H;
}
