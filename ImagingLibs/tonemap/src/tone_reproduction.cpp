// Final tone reproduction of method 1 (calc_tm3, tm3, clip_stretch_histogram).
//
// Every pixel is independent, so bands on worker threads give exactly the single-thread output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "band_runner.h"
#include "settings_views.h"
#include "tonemap/pixel_ops.h"
#include "tonemap/tone_reproduction.h"

namespace {

// Smooth step over ln Y: a cubic with zero slope at both ends, from v0 at x0 to v1 at x1 (either order);
// outside the interval it holds the end values.
struct SmoothStep {
    float x0 = 0, x1 = 0, v0 = 0, v1 = 0;
    float operator()(float x) const {
        // With both ends at the same point the step becomes a hard switch: below x0 gives v0, and
        // at or above it gives v1. This also avoids dividing by zero.
        if (x1 == x0) return x < x0 ? v0 : v1;
        float t = (x - x0) / (x1 - x0);
        // Clamping t to 0..1 keeps the cubic 3t² − 2t³ at v0 before x0 and at v1 past x1. At t =
        // 0.5 it gives the midpoint, so v0 = 1 and v1 = 0 yield 0.5.
        t = std::clamp(t, 0.0f, 1.0f);
        return v0 + (v1 - v0) * (t * t * (3.0f - 2.0f * t));
    }
};

// Per-call constants built once by make_setup from the settings and the luminance statistics, then
// read for every pixel by reproduce_pixel. tm3_rows works on its own copy so it can set maxOut for
// its sample width.
struct Setup {
    int32_t kind;
    float k;
    bool linear;
    float lumExponent;
    float satBase;
    float e1;
    float boost;  // 1 + 0.1 n, n = 0 when no boost
    bool hasBoost;
    float ts, x1;
    bool shadowClip;
    float A, c, m;
    // RGBE table: expTable[e] / A, so that T[e] times a raw mantissa luminance gives luminance
    // divided by st[0]. It is all zero when no table is passed.
    float T[256];
    float highlight;
    bool whiteBalance;
    float Xw, Zw;
    SmoothStep clipStep, highStep, shadowStep;
    bool highSat, shadowSat;
    float ls3;
    float globalExponent;
    float smoothBelow, smoothAbove;  // weights highlightsSmoothing / 100, shadowsSmoothing / 200
    float maxOut;
    bool needLnY;
};

// st is read at indices 0 to 6. st[2] and st[0]·st[1] have their logarithms taken, st[3] to st[5]
// serve directly as ln Y breakpoints, and st[6] is exponentiated.
void make_setup(Setup& S, int32_t kind, const methodSettings& s, const lumStats& st, const float* expTable) {
    const tonemap_detail::DetailSettings d = tonemap_detail::DetailSettings::of(s);
    S.kind = kind;
    S.k = tm3_strength_factor(kind, d.strength);
    S.linear = kind == kTm3Float || d.gamma < 0.0f;
    // The gamma slider maps to 2^((50 − gamma)/50): 50 gives 1, 0 gives 2 and 100 gives 0.5. For
    // kinds other than float, a negative gamma only selects linear mode, so its magnitude sets the
    // exponent.
    const float g = kind == kTm3Float ? std::pow(2.0f, (50.0f - d.gamma) / 50.0f)
                                      : std::pow(2.0f, (50.0f - std::fabs(d.gamma)) / 50.0f);
    // Exponents outside (0.24, 2.01) fall back to 1, and linear mode multiplies by 2.2. For
    // example, an 8-bit gamma of −50 gives 1 × 2.2 = 2.2.
    S.lumExponent = (g > 0.24f && g < 2.01f ? g : 1.0f) * (S.linear ? 2.2f : 1.0f);
    S.satBase = d.colorSaturation / 100.0f;
    // Above saturation 50, the exponent applied to the compressed luminance rises by 0.011 per
    // step, less 0.1. Saturation 60 gives 0.45 + 0.11 − 0.1 = 0.46.
    S.e1 = d.colorSaturation > 50.0f ? 0.45f + (d.colorSaturation - 50.0f) * 0.011f - 0.1f : 0.45f;
    // n counts steps of 5 away from 50, truncated toward zero. Saturation 70 gives n = 4 and boost
    // 1.4, 20 gives n = −6 and boost 0.4, 38 gives n = −2, and 40 to 50 gives no boost.
    const int32_t n = (d.colorSaturation < 40.0f || d.colorSaturation > 50.0f) ? static_cast<int32_t>((d.colorSaturation - 50.0f) / 5.0f) : 0;
    S.hasBoost = n != 0;
    S.boost = 1.0f + 0.1f * static_cast<float>(n);
    const float lnMin = std::log(st[2]);
    // The shadow clip threshold in ln Y lies shadowsClipping percent of the way from ln st[2] to
    // st[3]. x1 sits a further 0.4 × (ln(st[0]·st[1]) − st[3]) below it, and luminance under x1 is
    // pinned to the floor.
    S.ts = lnMin + d.shadowsClipping * 0.01f * (st[3] - lnMin);
    S.x1 = S.ts - 0.4f * (std::log(st[0] * st[1]) - st[3]);
    S.shadowClip = d.shadowsClipping > 0.0f;
    S.A = st[0] > 0.0f ? st[0] : 1.0f;
    // A falls back to 1 when st[0] is not positive. With m = 1/st[1] and c = ln10 / ln(st[1] + 1),
    // the curve in reproduce_pixel gives D = ln10 / ln(8 + 2) = 1 at Yn = st[1], so st[1] reaches
    // full output.
    if (st[1] > 0.0f) {
        S.c = static_cast<float>(std::log(10.0) / std::log(static_cast<double>(st[1]) + 1.0));
        S.m = 1.0f / st[1];
    } else {
        S.c = 1.0f;
        S.m = 1.0f;
    }
    // This table is filled even for non-RGBE kinds, and only reproduce_pixel's RGBE branches read
    // it.
    for (int e = 0; e < 256; ++e) S.T[e] = expTable ? expTable[e] / S.A : 0.0f;
    S.highlight = 1.0f;
    // The highlight factor scales the pixel whose ln luminance is st[6] to just under 1. With
    // white clip 0.25 this is (100 − 0.251)/100 / e^st[6] = 0.99749 / e^st[6]. A white clip
    // outside 0..10 is replaced by 0.25.
    if (d.highlightsSmoothing > 0.0f) {
        const float wc = (d.whiteClip >= 0.0f && d.whiteClip <= 10.0f) ? d.whiteClip : 0.25f;
        S.highlight = (100.0f - (wc + 0.001f)) / 100.0f / std::exp(st[6]);
    }
    S.whiteBalance = d.colorTemperature != 0.0f;
    // The slider becomes kelvin (slider 5 gives 6500 − 1300 = 5200 K). The kelvin value is turned
    // into CIE daylight xy through a cubic in 1/T, which has a separate branch above 7000 K. The
    // result is then expressed as X/Y and Z/Y divided by the D65 white, ready to scale the pixel's
    // X and Z.
    if (S.whiteBalance) {
        const double T = tm3_white_balance_kelvin(d.colorTemperature);
        const double x = T > 7000 ? -2.0064e9 / (T * T * T) + 1.9018e6 / (T * T) + 0.24748e3 / T + 0.23704
                                  : -4.607e9 / (T * T * T) + 2.9678e6 / (T * T) + 0.09911e3 / T + 0.244063;
        const double y = 2.87 * x - 3.0 * x * x - 0.275;
        S.Xw = static_cast<float>(x / y / 0.950456);
        S.Zw = static_cast<float>((1.0 - x - y) / y / 1.088754);
    }
    // From x1 up to ts the weight falls from 1 to 0. A pixel just above x1 is almost wholly the
    // 0.02 floor, and one near ts keeps its own L.
    S.clipStep = {S.x1, S.ts, 1.0f, 0.0f};
    S.ls3 = st[3];
    S.highSat = d.saturationHighlights != 0.0f;
    S.shadowSat = d.saturationShadows != 0.0f;
    // Positive sliders push p toward 1 and negative ones toward 0, each scaled by the room left.
    // With satBase 0.6, saturationHighlights 10 gives H = 1 × 0.4 = 0.4, while −10 gives H = −0.6.
    const float H = d.saturationHighlights / 10.0f * (d.saturationHighlights > 0.0f ? 1.0f - S.satBase : S.satBase);
    const float Sh = d.saturationShadows / 10.0f * (d.saturationShadows > 0.0f ? 1.0f - S.satBase : S.satBase);
    // Both steps start at 0 at st[3]. Because SmoothStep accepts either order, the shadow step can
    // ramp down toward st[4] while the highlight step ramps up toward st[5].
    S.highStep = {st[3], st[5], 0.0f, H};
    S.shadowStep = {st[3], st[4], 0.0f, Sh};
    S.globalExponent = S.linear ? 1.0f : 0.45f;
    S.smoothBelow = d.highlightsSmoothing > 0.0f ? d.highlightsSmoothing / 100.0f : 0.0f;
    S.smoothAbove = d.shadowsSmoothing > 0.0f ? d.shadowsSmoothing / 200.0f : 0.0f;
    S.maxOut = 0.0f;
    // The logarithm per pixel is paid for only when the shadow clip or a saturation curve will
    // read it.
    S.needLnY = S.shadowClip || S.highSat || S.shadowSat;
}

// Input row bytes of one image row for each kind.
uint64_t input_row_bytes(int32_t kind, const imageInfo& info) {
    // RGBE input is four planes of width bytes (R, G, B, exponent), matching how tm3_rows indexes
    // a row. The other kinds scale the input stride by their sample size.
    switch (kind) {
        case kTm3Rgbe: return 4ull * info.width;
        case kTm3Bits16: return 2ull * info.rowStrideIn;
        case kTm3Float: return 4ull * info.rowStrideIn;
        default: return static_cast<uint64_t>(info.rowStrideIn);
    }
}

// One pixel: returns false when it is black. out[3] is R, G, B on the 0..1 scale.
inline bool reproduce_pixel(const Setup& S, float r, float g, float b, int e, float L, float out[3]) {
    // Rec. 709 luminance of the linear input. A zero, negative or NaN Y counts as black, which
    // also keeps 1/Y finite further down.
    float Y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    if (!(Y > 0.0f)) return false;
    const float scale = S.kind == kTm3Rgbe ? S.T[e] * S.A : 1.0f;  // RGBE table entry
    // ln Y of the absolute luminance drives only the shadow clip and the saturation curves.
    const float lnY = S.needLnY ? std::log(Y * scale) : 0.0f;
    float X = 0, Z = 0;
    if (S.whiteBalance) {
        X = S.Xw * (0.4124f * r + 0.3576f * g + 0.1805f * b);
        Z = S.Zw * (0.0193f * r + 0.1192f * g + 0.9505f * b);
    }
    // L arrives as the stretched luminance and is blended by strength k with a log curve raised to
    // e1. k = 0.5 averages L and D^e1. For RGBE, T[e] already contains the division by A.
    if (S.k > 0.0f || S.shadowClip) {
        const float Yn = S.kind == kTm3Rgbe ? Y * S.T[e] : Y / S.A;
        // With strength 100 or more, k is 0 on every kind. The curve then runs only for the shadow
        // clip, and L passes through unchanged.
        const float D = S.c * std::log(Yn + 1.0f) / std::log(8.0f * std::pow(S.m * Yn, 0.23f) + 2.0f);
        L = (1.0f - S.k) * L + S.k * std::pow(D, S.e1);
    }
    // Below x1 the luminance is pinned to 0.02. Between x1 and ts it blends from that floor back
    // to L through clipStep.
    if (S.shadowClip && lnY < S.ts) {
        if (lnY < S.x1) {
            L = 0.02f;
        } else {
            const float s = std::clamp(S.clipStep(lnY), 0.0f, 1.0f);
            L = 0.02f * s + L * (1.0f - s);
        }
    }
    const float Lo = S.lumExponent == 1.0f ? L : std::pow(L, S.lumExponent);  // Gamma 50 gives exponent 1
    // Back from the balanced XYZ to linear RGB through the sRGB matrix, keeping the original Y, so
    // the balance shifts colour but not luminance. Negative channels are cut to 0.
    if (S.whiteBalance) {
        r = std::max(0.0f, 3.2406f * X - 1.5372f * Y - 0.4986f * Z);
        g = std::max(0.0f, -0.9689f * X + 1.8758f * Y + 0.0415f * Z);
        b = std::max(0.0f, 0.0557f * X - 0.204f * Y + 1.057f * Z);
    }
    // p is the exponent on each channel/Y ratio. 0 gives grey, with every channel equal to Lo, and
    // 1 keeps the full ratios. Linear mode multiplies the clamped value by 2.2.
    float p = S.satBase;
    if (S.highSat && lnY >= S.ls3)
        p += S.highStep(lnY);
    else if (S.shadowSat && lnY < S.ls3)
        p += S.shadowStep(lnY);
    p = std::clamp(p, 0.0f, 1.0f);
    if (S.linear) p *= 2.2f;
    // Each output is Lo × (channel / Y)^p. A pixel with r = g = b therefore gets Lo on all three
    // channels whatever p is.
    const float inv = 1.0f / Y;
    out[0] = Lo * std::pow(r * inv, p);
    out[1] = Lo * std::pow(g * inv, p);
    out[2] = Lo * std::pow(b * inv, p);
    // Smoothing blends toward a global rendition G: the channels scaled by the highlight factor
    // (and, for RGBE, by the absolute scale) and raised to 0.45, or 1 in linear mode. Yg is G's
    // approximate luminance.
    if (S.smoothBelow > 0.0f || S.smoothAbove > 0.0f) {
        const float fp = S.kind == kTm3Rgbe ? S.highlight * scale : S.highlight;
        float G[3] = {std::pow(r * fp, S.globalExponent), std::pow(g * fp, S.globalExponent),
                      std::pow(b * fp, S.globalExponent)};
        const float Yg = 0.2f * G[0] + 0.7f * G[1] + 0.1f * G[2];
        float w = 0.0f;
        // Pixels brighter than Yg blend with smoothAbove and darker ones with smoothBelow. For
        // example, w = 0.25 takes a quarter of G.
        if (S.smoothAbove > 0.0f && Lo > Yg)
            w = S.smoothAbove;
        else if (S.smoothBelow > 0.0f && Lo < Yg)
            w = S.smoothBelow;
        if (w > 0.0f) {
            // With a saturation boost, G's HSL saturation is multiplied and capped at 1 before the
            // blend.
            if (S.hasBoost) {
                float hsl[3];
                rgb_to_hsl(G, hsl);
                hsl[1] = std::min(1.0f, hsl[1] * S.boost);
                hsl_to_rgb(hsl, G);
            }
            for (int c = 0; c < 3; ++c) out[c] = (1.0f - w) * out[c] + w * G[c];
        }
    }
    return true;
}

template <class Sample>
inline void store(Sample* row, uint64_t pos, float v, float maxOut) {
    // A value on 0..1 is scaled to maxOut, clamped and truncated. 0.5 gives 127 for bytes and
    // 32767 for 16 bits, and anything from 1 up stores maxOut.
    float x = maxOut * v;
    if (!(x > 0.0f)) x = 0.0f;  // also catches NaN
    if (x > maxOut) x = maxOut;
    row[pos] = static_cast<Sample>(x);
}

template <class Sample>
int32_t tm3_rows(const Setup& S0, const imageInfo& info, const float* linTable, const progressCallback& cb,
                 const uint8_t* input, FILE* pixelFile, const float* luminance, Sample* output) {
    // A private copy, so the caller's Setup is shared read-only while maxOut is set here from the
    // sample type.
    Setup S = S0;
    S.maxOut = sizeof(Sample) == 2 ? 65535.0f : 255.0f;
    const int32_t w = info.width, h = info.height, spp = info.samplesPerPixel;
    const uint64_t plane = static_cast<uint64_t>(w) * h;
    // Layout 3 writes three planes of width × height, R then G then B. Otherwise samples
    // interleave at spp per pixel, and R lands in the last slot when channelOrder is not 0.
    const bool planar = info.outputLayout == 3;
    const int32_t first = info.channelOrder == 0 ? 0 : spp - 1;
    const int32_t middle = (spp - 1) / 2;
    const int32_t third = info.channelOrder == 0 ? spp - 1 : 0;
    const uint64_t rowBytes = input_row_bytes(S.kind, info);
    std::vector<uint8_t> rowBuf;
    if (pixelFile) {
        try {
            rowBuf.resize(rowBytes);
        } catch (const std::bad_alloc&) {
            return -4;
        }
    }
    const bool sixteen = sizeof(Sample) == 2;
    const int32_t q = std::max(1, static_cast<int32_t>(h / 10.0 + 0.5));  // never a zero modulus
    int32_t reports = 0;
    const int32_t inG = (spp - 1) / 2, inB = spp - 1;
    for (int32_t y = 0; y < h; ++y) {
        // When pixels stream from a file, each row is read in sequence into rowBuf and the input
        // pointer is not used. A short read ends the call with −312.
        const uint8_t* row = input + y * rowBytes;
        if (pixelFile) {
            const std::size_t got = std::fread(rowBuf.data(), 1, rowBytes, pixelFile);
            if (got != rowBytes) {
                imaging_core::diagnostic_out("tm3 could not read from input file at %zu  - returned  %d  instead of 4\n",
                            static_cast<std::size_t>(y), static_cast<int>(got));
                return -312;
            }
            row = rowBuf.data();
        }
        const float* lum = luminance + static_cast<uint64_t>(y) * w;
        Sample* outRow;
        uint64_t step, p0, p1, p2;
        if (planar) {
            outRow = output + static_cast<uint64_t>(y) * w;
            step = 1;
            p0 = 0;
            p1 = plane;
            p2 = 2 * plane;
        } else {
            outRow = output + static_cast<uint64_t>(y) * info.rowStrideOut;
            step = static_cast<uint64_t>(spp);
            p0 = static_cast<uint64_t>(first);
            p1 = static_cast<uint64_t>(middle);
            p2 = static_cast<uint64_t>(third);
        }
        for (int32_t x = 0; x < w; ++x) {
            float r, g, b;
            int e = 0;
            switch (S.kind) {
                case kTm3Rgbe:
                    // An exponent byte of 0 marks a black pixel. Mantissas enter raw, and the
                    // exponent acts only through T[e].
                    e = row[3 * w + x];
                    if (e == 0) {
                        r = g = b = 0.0f;
                    } else {
                        r = row[x];
                        g = row[w + x];
                        b = row[2 * w + x];
                    }
                    break;
                case kTm3Bits16: {
                    // Integer samples are linearised through linTable. Channels come from
                    // positions 0, (spp − 1)/2 and spp − 1, so a 4-sample pixel reads 0, 1 and 3.
                    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(row) + static_cast<uint64_t>(x) * spp;
                    r = linTable[s16[0]];
                    g = linTable[s16[inG]];
                    b = linTable[s16[inB]];
                    break;
                }
                case kTm3Float: {
                    const float* sf = reinterpret_cast<const float*>(row) + static_cast<uint64_t>(x) * spp;
                    r = sf[0];
                    g = sf[inG];
                    b = sf[inB];
                    break;
                }
                default: {
                    const uint8_t* s8 = row + static_cast<uint64_t>(x) * spp;
                    r = linTable[s8[0]];
                    g = linTable[s8[inG]];
                    b = linTable[s8[inB]];
                    break;
                }
            }
            float out[3];
            const uint64_t at = x * step;
            if (!reproduce_pixel(S, r, g, b, e, lum[x], out)) {
                // Black pixels write zeros directly and skip the clamped stores.
                outRow[at + p0] = outRow[at + p1] = outRow[at + p2] = 0;
                continue;
            }
            store(outRow, at + p0, out[0], S.maxOut);
            store(outRow, at + p1, out[1], S.maxOut);
            store(outRow, at + p2, out[2], S.maxOut);
        }
        // Progress is reported only for 16-bit output, about every tenth of the rows, at 0.82,
        // 0.84 and so on.
        if (sixteen && cb && y % q == 0) report_progress(cb, 0.8f + 0.02f * static_cast<float>(++reports));
    }
    return h;
}

// Rearranges interleaved output rows (rowStrideOut apart) into three packed planes R, G, B.
template <class Sample>
void planarise(const imageInfo& info, Sample* scratch, Sample* pixels) {
    const int32_t w = info.width, h = info.height, spp = info.samplesPerPixel;
    const uint64_t rowSamples = static_cast<uint64_t>(w) * spp;
    // Rows are first compacted into scratch, because the planes overwrite the front of pixels
    // while later interleaved samples there are still unread.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(scratch + y * rowSamples, pixels + static_cast<uint64_t>(y) * info.rowStrideOut,
                    sizeof(Sample) * rowSamples);
    const uint64_t plane = static_cast<uint64_t>(w) * h;
    const int32_t first = info.channelOrder == 0 ? 0 : spp - 1;
    const int32_t third = info.channelOrder == 0 ? spp - 1 : 0;
    const int32_t middle = (spp - 1) / 2;
    for (uint64_t i = 0; i < plane; ++i) {
        const Sample* px = scratch + i * spp;
        pixels[i] = px[first];
        pixels[plane + i] = px[middle];
        pixels[2 * plane + i] = px[third];
    }
}

}  // namespace

// Strength is floored at 1. For 8-bit and 16-bit kinds the factor is piecewise linear around 40:
// 40 gives 0.456 and 41 gives 0.45084. Float and RGBE use 0.009 per step, so 100 gives 0. Any
// other kind gives 0.
float tm3_strength_factor(int32_t kind, float strength) {
    const float s = std::max(strength, 1.0f);
    if (kind == kTm3Bits8 || kind == kTm3Bits16) return s > 40.0f ? (129.4f - s) * 0.0051f : (100.0f - s) * 0.0076f;
    if (kind == kTm3Rgbe || kind == kTm3Float) return (100.0f - s) * 0.009f;
    return 0.0f;
}

// Each slider step is 260 K away from 6500 K and the result is truncated, so −5 gives 7800 K.
int32_t tm3_white_balance_kelvin(float colorTemperature) {
    return static_cast<int32_t>(colorTemperature * -260.0f + 6500.0f);
}

// Builds Setup on the heap, opens the pixel file in file mode, and runs the row loop for the
// output bit depth. It returns the row count, −4 when memory fails, −1 when the file cannot be
// opened, or the loop's error.
int32_t tm3(int32_t kind, const imageInfo* info, const methodSettings* settings, const lumStats* stats,
            const float* expTable, const float* linTable, const optimParam* optim, const progressCallback& cb,
            const void* input, const float* luminance, void* output) {
    std::unique_ptr<Setup> S(new (std::nothrow) Setup);
    if (!S) return -4;
    make_setup(*S, kind, *settings, *stats, expTable);
    FILE* pixelFile = nullptr;
    if (optim && optim->useFiles) {
        pixelFile = optim->pixelFile ? std::fopen(optim->pixelFile, "rb") : nullptr;
        if (!pixelFile) return -1;
    }
    const uint8_t* in = static_cast<const uint8_t*>(input);
    int32_t rc;
    if (info->bitsPerSampleOut == 16)
        rc = tm3_rows(*S, *info, linTable, cb, in, pixelFile, luminance, static_cast<uint16_t*>(output));
    else
        rc = tm3_rows(*S, *info, linTable, cb, in, pixelFile, luminance, static_cast<uint8_t*>(output));
    if (pixelFile) std::fclose(pixelFile);
    return rc;
}

// Normalises the luminance plane in place. It caps values at 5, builds a 65536-bin histogram over
// the original min..max, finds the black point at blackClip/2 percent and the white point at
// whiteClip percent from the top, then maps black to 0 and white to 1. It returns height, 0 for an
// empty image, −4 or −5.
int32_t clip_stretch_histogram(const imageInfo* info, const methodSettings* settings, float* plane) {
    const uint64_t n = static_cast<uint64_t>(info->width) * static_cast<uint64_t>(info->height);
    if (info->width <= 0 || info->height <= 0) return 0;
    const tonemap_detail::DetailSettings d = tonemap_detail::DetailSettings::of(*settings);
    const double black = std::min(std::max(d.blackClip, 0.0f), 10.0f);
    const double white = std::min(std::max(d.whiteClip, 0.0f), 10.0f);
    std::vector<uint32_t> hist;
    try {
        hist.assign(65536, 0);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    // Min and max come from the values as given; the clip at 5 happens in the same pass.
    float lo = plane[0], hi = plane[0];
    for (uint64_t i = 0; i < n; ++i) {
        const float v = plane[i];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v > 5.0f) plane[i] = 5.0f;
    }
    float scale;
    // A constant plane has no range. Bins are then measured from 0 so the value itself lands in
    // bin 32768 (32767.5 + 0.5), and a value below 1e-30 uses 0.0001 instead.
    if (hi > lo) {
        scale = 65535.0f / (hi - lo);
    } else {
        float range = hi;
        if (range < 1e-30f) range = 0.0001f;
        scale = 32767.5f / range;
        lo = 0.0f;
    }
    for (uint64_t i = 0; i < n; ++i) {
        // Positions round to the nearest bin. Anything at or below −0.5 goes to bin 0, and
        // anything past 65535 goes to the last bin.
        const float b = scale * (plane[i] - lo) + 0.5f;
        int64_t bin = b > 0.0f ? static_cast<int64_t>(b) : 0;
        hist[static_cast<std::size_t>(std::min<int64_t>(bin, 65535))]++;
    }
    // Walks up from bin 0 until the running count reaches n × black / 200. With n = 1 000 000 and
    // blackClip 2 the target is 10 000.
    const uint64_t blackTarget = static_cast<uint64_t>(std::floor(static_cast<double>(n) * black / 200.0));
    int32_t blackBin = 0;
    uint64_t run = hist[0];
    while (run < blackTarget && blackBin < 65535) run += hist[static_cast<std::size_t>(++blackBin)];
    // T is the count allowed below the white point. Bins are taken away from 65534 downward until
    // at most T remain, and whiteBin is one below the last bin removed. With n = 1 000 000 and
    // whiteClip 0.25, T = 997 499.
    const uint64_t T = static_cast<uint64_t>(std::floor(static_cast<double>(n) * (100.0 - (white + 0.0001)) / 100.0));
    int32_t whiteBin = 65534;
    uint64_t remaining = n;
    if (remaining > T) {
        int32_t bin = 65534;
        int32_t last = 65534;
        while (remaining > T && bin >= 0) {
            remaining -= hist[static_cast<std::size_t>(bin)];
            last = bin--;
        }
        whiteBin = last - 1;
    }
    // Bins map back to values through lo + bin / scale. A black point that is not below the white
    // point gives −5.
    const float low = lo + static_cast<float>(blackBin) / scale;
    const float high = lo + static_cast<float>(whiteBin) / scale;
    if (!(low < high)) return -5;
    const float span = high - low;
    // Values under the black point become 0, while values above the white point stay above 1 for
    // the tone curve to handle.
    for (uint64_t i = 0; i < n; ++i) plane[i] = std::max(0.0f, (plane[i] - low) / span);
    return info->height;
}

// Stretches the luminance, then reproduces in one call (file mode or fewer than two threads) or in
// horizontal bands. Each band gets its own height and offset pointers, and the last band takes the
// remainder: h = 10 on 3 threads gives rows 0–2, 3–5 and 6–9.
int32_t calc_tm3(int32_t kind, const imageInfo* info, const methodSettings* settings, const lumStats* stats,
                 const float* expTable, const float* linTable, const optimParam* optim, const progressCallback& cb,
                 const void* input, float* luminance, void* output) {
    // The stretch runs on the out-of-core route as well, so both routes give the same picture.
    const int32_t stretched = clip_stretch_histogram(info, settings, luminance);
    if (stretched < 0) return stretched;
    const int32_t nThreads = optim->useFiles ? 1 : clamp_thread_count(optim->nThreads);
    if (nThreads < 2 || optim->useFiles)
        return tm3(kind, info, settings, stats, expTable, linTable, optim, cb, input, luminance, output);

    const int32_t h = info->height;
    const int32_t rows = h / nThreads;
    const uint64_t inRow = input_row_bytes(kind, *info);
    // Output rows advance by rowStrideOut samples times bytes per sample.
    const uint64_t outRow = static_cast<uint64_t>(info->rowStrideOut) * (info->bitsPerSampleOut / 8);
    int32_t results[kMaxThreads] = {};
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    const int32_t fallback = tonemap_detail::run_bands(nThreads, [&](int32_t b) {
        const int32_t y0 = b * rows;
        imageInfo band = *info;
        band.height = b == nThreads - 1 ? h - y0 : rows;
        // Bands write interleaved rows, because plane offsets computed from a band's own height
        // would not match the whole image.
        band.outputLayout = 0;
        results[b] = tm3(kind, &band, settings, stats, expTable, linTable, optim, cb, in + y0 * inRow,
                         luminance + static_cast<uint64_t>(y0) * info->width, out + y0 * outRow);
    });
    // A positive result from run_bands is reported as −2. Otherwise the first negative band result
    // is returned.
    if (fallback > 0) return -2;
    for (int32_t b = 0; b < nThreads; ++b)
        if (results[b] < 0) return results[b];
    // A planar request is rebuilt here over the full image, once every band has written its
    // interleaved rows.
    if (info->outputLayout == 3) {
        // A scratch copy of its own: the caller's input stays intact.
        const uint64_t samples = static_cast<uint64_t>(info->width) * h * info->samplesPerPixel;
        if (info->bitsPerSampleOut == 16) {
            std::unique_ptr<uint16_t[]> scratch(new (std::nothrow) uint16_t[samples]);
            if (!scratch) return -4;
            planarise(*info, scratch.get(), static_cast<uint16_t*>(output));
        } else {
            std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[samples]);
            if (!scratch) return -4;
            planarise(*info, scratch.get(), static_cast<uint8_t*>(output));
        }
    }
    return results[nThreads - 1];
}
