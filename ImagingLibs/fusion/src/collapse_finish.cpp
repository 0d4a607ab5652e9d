// Collapse of the fusion accumulator from its coarsest level up, with a level-dependent detail boost, and the
// finishing of the full-resolution result (saturation, midtones, black and white points) into 8- or 16-bit RGB.
#include <cmath>
#include <new>
#include <vector>

#include "colour_stage.h"
#include "fusion/fusion.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "row_clones.h"
#include "settings_views.h"

namespace {

// The detail boost of gain g > 0 depends on the stored band value alone: tabulated for all 65536 values, in
// blocks over the workers. False when out of memory.
bool boost_table(int32_t threads, float g, std::vector<int32_t>* table) {
    try {
        table->resize(65536);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int32_t* out = table->data();
    fusion_detail::run_large_row_bands(threads, 256, 256 * 16, [&](int32_t first, int32_t count) {
        for (int32_t stored = first * 256; stored < (first + count) * 256; ++stored) {
            const float d = static_cast<float>(stored - 32767);
            const float z = 0.0003051851f * d;
            out[stored] = static_cast<int32_t>(d + g * d * std::exp(-(z * z) / 0.2f));
        }
        return count;
    });
    return true;
}

// `boosted` is the boost table of the level's gain, or null when the gain is not positive.
int32_t collapse_level_threaded(int32_t threads, const int32_t* boosted, int32_t fineW, int32_t fineH,
                                int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap, size_t fineOffset,
                                size_t coarseOffset, uint16_t* acc) {
    // Fine rows read only the coarse level, which lies apart in the accumulator.
    const size_t n = static_cast<size_t>(fineW) * c;
    const int32_t r = fusion_detail::run_large_row_bands(threads, fineH, n, [&](int32_t first, int32_t count) {
        std::vector<int32_t> expanded;
        try {
            expanded.resize(n);
        } catch (const std::bad_alloc&) {
            return -4;
        }
        for (int32_t y = first; y < first + count; ++y) {
            fusion_detail::smooth_expand_row(acc + coarseOffset, coarseW, coarseH, c, wrap, y, fineW, expanded.data());
            uint16_t* row = acc + fineOffset + static_cast<size_t>(y) * fineW * c;
            for (size_t i = 0; i < n; ++i) {
                const int32_t d = boosted != nullptr ? boosted[row[i]] : static_cast<int32_t>(row[i]) - 32767;
                int32_t v = d + expanded[i];
                v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
                row[i] = static_cast<uint16_t>(v);
            }
        }
        return count;
    });
    return r < 0 ? r : fineH;
}

// A row of accumulator samples as R, G, B triples (the first, middle and last sample of each pixel).
void rgb_of_row(const float* acc, int32_t w, int32_t spp, float* __restrict v) {
    const int32_t mid = (spp - 1) / 2, last = spp - 1;
    for (int32_t x = 0; x < w; ++x) {
        const float* a = acc + static_cast<size_t>(x) * spp;
        v[3 * x] = a[0], v[3 * x + 1] = a[mid], v[3 * x + 2] = a[last];
    }
}

// The same for the 16-bit accumulator, moved to the output's scale.
FUSION_ROW_CLONES void rgb_of_accumulator_row(const uint16_t* __restrict acc, int32_t w, int32_t spp, bool to8,
                                              float* __restrict v) {
    const size_t n = static_cast<size_t>(w) * 3;
    if (spp == 3) {
        if (to8)
            for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(static_cast<uint32_t>(acc[i]) >> 7);
        else
            for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>(static_cast<uint32_t>(acc[i]) << 1);
        return;
    }
    const int32_t mid = (spp - 1) / 2, last = spp - 1;
    for (int32_t x = 0; x < w; ++x) {
        const uint16_t* a = acc + static_cast<size_t>(x) * spp;
        const uint32_t s[3] = {a[0], a[mid], a[last]};
        for (int k = 0; k < 3; ++k) v[3 * x + k] = static_cast<float>(to8 ? s[k] >> 7 : s[k] << 1);
    }
}

FUSION_ROW_CLONES void stretch_row(float* __restrict v, size_t n, float black, float scale) {
    for (size_t i = 0; i < n; ++i) v[i] = (v[i] - black) * scale;
}

// R, G, B codes into a row of spp samples per pixel, red at o0 and blue at o2; samples between them stay as
// they are.
template <typename Out>
void store_codes(const int32_t* __restrict codes, int32_t w, int32_t spp, int32_t o0, int32_t mid, int32_t o2,
                 Out* __restrict out) {
    if (spp == 3 && o0 == 0) {
        for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i) out[i] = static_cast<Out>(codes[i]);
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        Out* o = out + static_cast<size_t>(x) * spp;
        const int32_t* c = codes + 3 * static_cast<size_t>(x);
        o[o0] = static_cast<Out>(c[0]);
        o[mid] = static_cast<Out>(c[1]);
        o[o2] = static_cast<Out>(c[2]);
    }
}

int32_t finish_fusion_threaded(int32_t threads, const methodSettings* settings, int32_t w, int32_t h, int32_t spp,
                               int32_t outputBits, int32_t accumulatorBits, int32_t rowStrideOut,
                               int32_t channelOrder, const void* accumulator, void* output) {
    if (outputBits != 8 && outputBits != 16) return 0;
    const float F = outputBits == 16 ? 65536.0f : 256.0f;
    const float top = F - 1.0f;
    float saturation = 0.0f, midtones = 0.0f, blackClip = 0.0f, whiteClip = 0.0f;
    if (const fusion_detail::FinishSettings named = fusion_detail::FinishSettings::of(*settings); !named.twoStage) {
        saturation = named.saturation;
        whiteClip = named.whiteClip;
        blackClip = named.blackClip;
        midtones = named.midtones;
    }
    const fusion_detail::ColourStage colour(saturation, midtones);
    const bool stretch = blackClip > 0.0f || whiteClip > 0.0f;
    const float black = blackClip * F / 100.0f;
    const float stretchScale = F / ((1.0f - whiteClip / 100.0f) * F - black);
    const int32_t mid = (spp - 1) / 2, last = spp - 1;
    const int32_t o0 = channelOrder ? last : 0, o2 = channelOrder ? 0 : last;

    // Each output row reads only its own accumulator row. A row goes through as R, G, B triples of floats, each
    // step a loop over the whole row.
    const size_t n = static_cast<size_t>(w) * 3;
    const int32_t r = fusion_detail::run_large_row_bands(threads, h, static_cast<size_t>(w) * 16, [&](int32_t first, int32_t count) {
        std::vector<float> v;
        std::vector<int32_t> codes;
        if (!fusion_detail::colour_row_buffers(n, v, codes)) return -4;
        for (int32_t y = first; y < first + count; ++y) {
            const size_t at = static_cast<size_t>(y) * w * spp;
            if (accumulatorBits == 32)
                rgb_of_row(static_cast<const float*>(accumulator) + at, w, spp, v.data());
            else
                rgb_of_accumulator_row(static_cast<const uint16_t*>(accumulator) + at, w, spp, outputBits == 8,
                                       v.data());
            if (colour.useSaturation || colour.useMidtones)
                for (size_t i = 0; i < n; i += 3) colour.apply(v.data() + i, F);
            if (stretch) stretch_row(v.data(), n, black, stretchScale);
            fusion_detail::codes_of_row(v.data(), n, top, codes.data());
            const size_t oi = static_cast<size_t>(y) * rowStrideOut;
            if (outputBits == 8)
                store_codes(codes.data(), w, spp, o0, mid, o2, static_cast<uint8_t*>(output) + oi);
            else
                store_codes(codes.data(), w, spp, o0, mid, o2, static_cast<uint16_t*>(output) + oi);
        }
        return count;
    });
    return r < 0 ? r : h;
}

}  // namespace

int32_t collapse_level(const methodSettings* settings, int32_t fineW, int32_t fineH, int32_t coarseW,
                       int32_t coarseH, int32_t c, int32_t accumulatorBits, int32_t wrap, size_t fineOffset,
                       size_t coarseOffset, void* accumulator) {
    if (accumulatorBits != 16) return -16;
    const float g = (*settings)[fusion_detail::kSharpnessSlot] / 5.0f;
    std::vector<int32_t> boosted;
    if (g > 0.0f && !boost_table(1, g, &boosted)) return -4;
    return collapse_level_threaded(1, g > 0.0f ? boosted.data() : nullptr, fineW, fineH, coarseW, coarseH, c, wrap,
                                   fineOffset, coarseOffset, static_cast<uint16_t*>(accumulator));
}

int32_t finish_fusion(const methodSettings* settings, int32_t w, int32_t h, int32_t spp, int32_t outputBits,
                      int32_t accumulatorBits, int32_t rowStrideOut, int32_t channelOrder, const void* accumulator,
                      void* output) {
    return finish_fusion_threaded(1, settings, w, h, spp, outputBits, accumulatorBits, rowStrideOut, channelOrder,
                                  accumulator, output);
}

FUSION_ROW_CLONES void fusion_detail::codes_of_row(const float* __restrict v, size_t n, float top,
                                                   int32_t* __restrict codes) {
    for (size_t i = 0; i < n; ++i) codes[i] = output_code(v[i], top);
}

float collapse_gain_factor(float s8, int32_t k, int32_t L) {
    const int32_t halfL = L / 2;
    if (s8 <= 5.0f || halfL == 0) return 1.0f;
    const float a = 0.08f * s8 - 0.4f;
    const float t = static_cast<float>(k) / static_cast<float>(halfL);
    return k > halfL ? 1.0f / (a * (t - 1.0f) + 1.0f) : a * (1.0f - t) + 1.0f;
}

int32_t collapse_and_finish(methodSettings* settings, int32_t L, int32_t w, int32_t h, int32_t spp,
                            int32_t outputBits, int32_t accumulatorBits, int32_t rowStrideOut, int32_t channelOrder,
                            int32_t wrap, void* accumulator, void* output) {
    return fusion_detail::collapse_and_finish_threaded(1, settings, L, w, h, spp, outputBits, accumulatorBits,
                                                       rowStrideOut, channelOrder, wrap, accumulator, output);
}

int32_t fusion_detail::collapse_and_finish_threaded(int32_t threads, methodSettings* settings, int32_t L, int32_t w,
                                                    int32_t h, int32_t spp, int32_t outputBits,
                                                    int32_t accumulatorBits, int32_t rowStrideOut,
                                                    int32_t channelOrder, int32_t wrap, void* accumulator,
                                                    void* output) {
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, L, &lv);
    float& sharpness = (*settings)[fusion_detail::kSharpnessSlot];
    const float s8 = sharpness;
    // Levels of the same gain share one boost table.
    std::vector<int32_t> boosted;
    float tableGain = 0.0f;
    for (int32_t k = L - 1; k >= 0; --k) {
        sharpness = s8 * collapse_gain_factor(s8, k, L);
        if (accumulatorBits != 16) return -16;
        const float g = sharpness / 5.0f;
        if (g > 0.0f && (boosted.empty() || g != tableGain)) {
            if (!boost_table(threads, g, &boosted)) return -4;
            tableGain = g;
        }
        const int32_t r = collapse_level_threaded(threads, g > 0.0f ? boosted.data() : nullptr, lv.w[k], lv.h[k],
                                                  lv.w[k + 1], lv.h[k + 1], spp, wrap, lv.offset[k] * spp,
                                                  lv.offset[k + 1] * spp, static_cast<uint16_t*>(accumulator));
        if (r < 0) return r;
    }
    return finish_fusion_threaded(threads, settings, w, h, spp, outputBits, accumulatorBits, rowStrideOut,
                                  channelOrder, accumulator, output);
}
