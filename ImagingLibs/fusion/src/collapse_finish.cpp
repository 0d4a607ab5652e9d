// Collapse of the fusion accumulator from its coarsest level up, with a level-dependent detail boost, and the
// finishing of the full-resolution result (saturation, midtones, black and white points) into 8- or 16-bit RGB
// or RGBE rows.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "colour_stage.h"
#include "fusion/fusion.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "row_clones.h"
#include "settings_views.h"
#include "tonemap/rgbe_encode.h"

namespace {

// exp(x) below this x lies far under half the smallest subnormal float (2^-150 = exp(-103.97)), so it is 0.
constexpr float kFalloffUnderflow = -110.0f;

// The boost's falloff exp(-z^2 / 0.2) for every stored band value: it does not depend on the gain, so the
// 65536 exponentials are taken once per process rather than once per gain and call. Over half of them lie
// far below the smallest float, where exp takes its slow underflow path only to return 0: those are 0 here.
const float* boost_falloff() {
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        for (int32_t stored = 0; stored < 65536; ++stored) {
            const float d = static_cast<float>(stored - 32767);
            const float z = 0.0003051851f * d;
            const float x = -(z * z) / 0.2f;
            t[static_cast<size_t>(stored)] = x < kFalloffUnderflow ? 0.0f : std::exp(x);
        }
        return t;
    }();
    return table.data();
}

// The detail boost of gain g > 0 depends on the stored band value alone: tabulated for all 65536 values, a
// product per entry over the falloff. Fills entries [from, from + count) of `table`.
void boost_table(float g, int32_t from, int32_t count, int32_t* table) {
    const float* falloff = boost_falloff();
    for (int32_t stored = from; stored < from + count; ++stored) {
        const float d = static_cast<float>(stored - 32767);
        table[stored] = static_cast<int32_t>(d + g * d * falloff[stored]);
    }
}

// A row of band values, boosted through the table, plus the coarse level's expansion, clamped to 16 bits.
FUSION_ROW_CLONES void add_boosted_row(size_t n, const int32_t* __restrict boosted, const int32_t* __restrict expanded,
                                       uint16_t* __restrict row) {
    for (size_t i = 0; i < n; ++i) {
        int32_t v = boosted[row[i]] + expanded[i];
        v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        row[i] = static_cast<uint16_t>(v);
    }
}

// The same without a boost: the band values less the 32767 offset.
FUSION_ROW_CLONES void add_band_row(size_t n, const int32_t* __restrict expanded, uint16_t* __restrict row) {
    for (size_t i = 0; i < n; ++i) {
        int32_t v = static_cast<int32_t>(row[i]) - 32767 + expanded[i];
        v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        row[i] = static_cast<uint16_t>(v);
    }
}

// Fine row y of a collapse step: the row's band values (boosted through the table, or less the 32767 offset)
// plus the coarse level's expansion, clamped to 16 bits. `expanded` holds a row of samples.
void collapse_row(const int32_t* boosted, int32_t fineW, int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap,
                  size_t fineOffset, size_t coarseOffset, uint16_t* acc, int32_t y, int32_t* expanded) {
    const size_t n = static_cast<size_t>(fineW) * c;
    fusion_detail::smooth_expand_row(acc + coarseOffset, coarseW, coarseH, c, wrap, y, fineW, expanded);
    uint16_t* row = acc + fineOffset + static_cast<size_t>(y) * fineW * c;
    if (boosted != nullptr)
        add_boosted_row(n, boosted, expanded, row);
    else
        add_band_row(n, expanded, row);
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

// The finish of one call: its settings read once, then a row at a time, each band of rows with buffers of its own.
class Finisher {
public:
    struct Rows {
        std::vector<float> v;
        std::vector<int32_t> codes;
    };

    Finisher(const methodSettings* settings, int32_t w, int32_t spp, int32_t outputBits, int32_t accumulatorBits,
             int32_t rowStrideOut, int32_t channelOrder, const void* accumulator, void* output)
        : w_(w), spp_(spp), outputBits_(outputBits), accumulatorBits_(accumulatorBits), rowStrideOut_(rowStrideOut),
          accumulator_(accumulator), output_(output),
          F_(fusion_detail::finishing_bits(outputBits) == 16 ? 65536.0f : 256.0f), top_(F_ - 1.0f),
          colour_(0.0f, 0.0f) {
        float saturation = 0.0f, midtones = 0.0f, blackClip = 0.0f, whiteClip = 0.0f;
        if (const fusion_detail::FinishSettings named = fusion_detail::FinishSettings::of(*settings); !named.twoStage) {
            saturation = named.saturation;
            whiteClip = named.whiteClip;
            blackClip = named.blackClip;
            midtones = named.midtones;
        }
        colour_ = fusion_detail::ColourStage(saturation, midtones);
        stretch_ = blackClip > 0.0f || whiteClip > 0.0f;
        black_ = blackClip * F_ / 100.0f;
        stretchScale_ = F_ / ((1.0f - whiteClip / 100.0f) * F_ - black_);
        mid_ = (spp - 1) / 2;
        o0_ = channelOrder ? spp - 1 : 0;
        o2_ = channelOrder ? 0 : spp - 1;
        swapRedBlue_ = channelOrder != 0;
    }

    // 8- and 16-bit pictures, and RGBE rows.
    bool valid() const { return outputBits_ == 8 || outputBits_ == 16 || outputBits_ == fusion_detail::kRgbeOutputBits; }
    bool buffers(Rows& rows) const { return fusion_detail::colour_row_buffers(static_cast<size_t>(w_) * 3, rows.v, rows.codes); }

    // Output row y from accumulator row y alone, as R, G, B triples of floats, each step a loop over the row.
    void row(Rows& rows, int32_t y) const {
        const size_t n = static_cast<size_t>(w_) * 3;
        float* v = rows.v.data();
        const size_t at = static_cast<size_t>(y) * w_ * spp_;
        if (accumulatorBits_ == 32)
            rgb_of_row(static_cast<const float*>(accumulator_) + at, w_, spp_, v);
        else
            rgb_of_accumulator_row(static_cast<const uint16_t*>(accumulator_) + at, w_, spp_, outputBits_ == 8, v);
        if (colour_.useSaturation || colour_.useMidtones)
            for (size_t i = 0; i < n; i += 3) colour_.apply(v + i, F_);
        if (stretch_) stretch_row(v, n, black_, stretchScale_);
        fusion_detail::codes_of_row(v, n, top_, rows.codes.data());
        if (outputBits_ == fusion_detail::kRgbeOutputBits) {
            fusion_detail::rgbe_row_of_codes(rows.codes.data(), w_, swapRedBlue_,
                                             static_cast<uint8_t*>(output_) + static_cast<size_t>(y) * w_ * 4);
            return;
        }
        const size_t oi = static_cast<size_t>(y) * rowStrideOut_;
        if (outputBits_ == 8)
            store_codes(rows.codes.data(), w_, spp_, o0_, mid_, o2_, static_cast<uint8_t*>(output_) + oi);
        else
            store_codes(rows.codes.data(), w_, spp_, o0_, mid_, o2_, static_cast<uint16_t*>(output_) + oi);
    }

private:
    int32_t w_, spp_, outputBits_, accumulatorBits_, rowStrideOut_;
    const void* accumulator_;
    void* output_;
    float F_, top_;
    fusion_detail::ColourStage colour_;
    bool stretch_ = false;
    float black_ = 0.0f, stretchScale_ = 1.0f;
    int32_t mid_ = 0, o0_ = 0, o2_ = 0;
    bool swapRedBlue_ = false;
};

// `boosted` is the boost table of the level's gain, or null when the gain is not positive. With a finisher,
// each fine row is finished as soon as it is collapsed (the last step, whose rows are the picture's).
int32_t collapse_level_threaded(int32_t threads, const int32_t* boosted, int32_t fineW, int32_t fineH,
                                int32_t coarseW, int32_t coarseH, int32_t c, int32_t wrap, size_t fineOffset,
                                size_t coarseOffset, uint16_t* acc, const Finisher* finish = nullptr) {
    // Fine rows read only the coarse level, which lies apart in the accumulator.
    const size_t n = static_cast<size_t>(fineW) * c;
    const int32_t r = fusion_detail::run_large_row_bands(threads, fineH, n, [&](int32_t first, int32_t count) {
        std::vector<int32_t> expanded;
        Finisher::Rows rows;
        try {
            expanded.resize(n);
        } catch (const std::bad_alloc&) {
            return -4;
        }
        if (finish != nullptr && !finish->buffers(rows)) return -4;
        for (int32_t y = first; y < first + count; ++y) {
            collapse_row(boosted, fineW, coarseW, coarseH, c, wrap, fineOffset, coarseOffset, acc, y, expanded.data());
            if (finish != nullptr) finish->row(rows, y);
        }
        return count;
    });
    return r < 0 ? r : fineH;
}

int32_t finish_fusion_threaded(int32_t threads, const methodSettings* settings, int32_t w, int32_t h, int32_t spp,
                               int32_t outputBits, int32_t accumulatorBits, int32_t rowStrideOut,
                               int32_t channelOrder, const void* accumulator, void* output) {
    const Finisher finish(settings, w, spp, outputBits, accumulatorBits, rowStrideOut, channelOrder, accumulator,
                          output);
    if (!finish.valid()) return 0;
    const int32_t r = fusion_detail::run_large_row_bands(threads, h, static_cast<size_t>(w) * 16, [&](int32_t first, int32_t count) {
        Finisher::Rows rows;
        if (!finish.buffers(rows)) return -4;
        for (int32_t y = first; y < first + count; ++y) finish.row(rows, y);
        return count;
    });
    return r < 0 ? r : h;
}

}  // namespace

bool fusion_detail::size_boost_tables(float sharpness, int32_t L, BoostTables* t) {
    t->sharpness = sharpness;
    t->L = L;
    t->tableOf.assign(static_cast<size_t>(std::max(L, 0)), -1);
    t->gains.clear();
    // Levels of the same gain share one table.
    for (int32_t k = L - 1; k >= 0; --k) {
        const float g = sharpness * collapse_gain_factor(sharpness, k, L) / 5.0f;
        if (!(g > 0.0f)) continue;
        if (t->gains.empty() || t->gains.back() != g) t->gains.push_back(g);
        t->tableOf[static_cast<size_t>(k)] = static_cast<int32_t>(t->gains.size()) - 1;
    }
    try {
        t->tables.assign(t->gains.size(), std::vector<int32_t>(65536));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

fusion_detail::RowJob fusion_detail::fill_boost_tables_job(BoostTables* t) {
    constexpr int32_t kBlock = 4096, kBlocks = 65536 / kBlock;
    return {static_cast<int32_t>(t->tables.size()) * kBlocks, kBlock, [t](int32_t first, int32_t count) {
                for (int32_t r = first; r < first + count; ++r) {
                    const size_t i = static_cast<size_t>(r / kBlocks);
                    boost_table(t->gains[i], (r % kBlocks) * kBlock, kBlock, t->tables[i].data());
                }
                return count;
            }};
}

int32_t collapse_level(const methodSettings* settings, int32_t fineW, int32_t fineH, int32_t coarseW,
                       int32_t coarseH, int32_t c, int32_t accumulatorBits, int32_t wrap, size_t fineOffset,
                       size_t coarseOffset, void* accumulator) {
    if (accumulatorBits != 16) return -16;
    const float g = (*settings)[fusion_detail::kSharpnessSlot] / 5.0f;
    std::vector<int32_t> boosted;
    if (g > 0.0f) {
        try {
            boosted.resize(65536);
        } catch (const std::bad_alloc&) {
            return -4;
        }
        boost_table(g, 0, 65536, boosted.data());
    }
    return collapse_level_threaded(1, g > 0.0f ? boosted.data() : nullptr, fineW, fineH, coarseW, coarseH, c, wrap,
                                   fineOffset, coarseOffset, static_cast<uint16_t*>(accumulator));
}

int32_t finish_fusion(const methodSettings* settings, int32_t w, int32_t h, int32_t spp, int32_t outputBits,
                      int32_t accumulatorBits, int32_t rowStrideOut, int32_t channelOrder, const void* accumulator,
                      void* output) {
    // RGBE rows come only from the collapse, whose callers size the output for them.
    if (outputBits != 8 && outputBits != 16) return 0;
    return finish_fusion_threaded(1, settings, w, h, spp, outputBits, accumulatorBits, rowStrideOut, channelOrder,
                                  accumulator, output);
}

FUSION_ROW_CLONES void fusion_detail::codes_of_row(const float* __restrict v, size_t n, float top,
                                                   int32_t* __restrict codes) {
    for (size_t i = 0; i < n; ++i) codes[i] = output_code(v[i], top);
}

void fusion_detail::rgbe_row_of_codes(const int32_t* codes, int32_t w, bool swapRedBlue, uint8_t* row) {
    const int32_t r = swapRedBlue ? 2 : 0, b = 2 - r;
    for (int32_t x = 0; x < w; ++x, codes += 3)
        tonemap_detail::encode_rgbe(static_cast<float>(codes[r]) / 65535.0f, static_cast<float>(codes[1]) / 65535.0f,
                                    static_cast<float>(codes[b]) / 65535.0f, row + x, row + w + x, row + 2 * w + x,
                                    row + 3 * w + x);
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
                                                    void* output, const fusion_detail::BoostTables* made) {
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, L, &lv);
    float& sharpness = (*settings)[fusion_detail::kSharpnessSlot];
    const float s8 = sharpness;
    if (L >= 1 && accumulatorBits != 16) {
        sharpness = s8 * collapse_gain_factor(s8, L - 1, L);
        return -16;
    }
    fusion_detail::BoostTables own;
    if (made == nullptr || made->sharpness != s8 || made->L != L) {
        if (!fusion_detail::size_boost_tables(s8, L, &own)) return -4;
        const fusion_detail::RowJob fill = fusion_detail::fill_boost_tables_job(&own);
        fill.work(0, fill.rows);
        made = &own;
    }
    const std::vector<int32_t>& tableOf = made->tableOf;
    const std::vector<std::vector<int32_t>>& tables = made->tables;
    // The last step's rows are the picture's: each is finished as soon as it is collapsed.
    const Finisher finish(settings, w, spp, outputBits, accumulatorBits, rowStrideOut, channelOrder, accumulator,
                          output);
    for (int32_t k = L - 1; k >= 0; --k) {
        sharpness = s8 * collapse_gain_factor(s8, k, L);
        const int32_t t = tableOf[static_cast<size_t>(k)];
        const int32_t r = collapse_level_threaded(threads, t >= 0 ? tables[static_cast<size_t>(t)].data() : nullptr,
                                                  lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], spp, wrap,
                                                  lv.offset[k] * spp, lv.offset[k + 1] * spp,
                                                  static_cast<uint16_t*>(accumulator),
                                                  k == 0 && finish.valid() ? &finish : nullptr);
        if (r < 0) return r;
    }
    if (L >= 1 && finish.valid()) return h;
    return finish_fusion_threaded(threads, settings, w, h, spp, outputBits, accumulatorBits, rowStrideOut,
                                  channelOrder, accumulator, output);
}
