// In-memory fusion of two exposures, the second stage of the two-stage method: tone pre-adjustment, 15-bit
// weights from well-exposedness tables (or a painted selection mask), weight and image pyramids, Laplacian
// levels replaced by the luma-band blend, collapse, and the colour stage into 8- or 16-bit RGB.
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "colour_stage.h"
#include "fusion/fusion.h"
#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "settings_views.h"

namespace {

// Hands out consecutive pieces of the caller's work buffer while they fit, else owned allocations.
class Carver {
public:
    Carver(uint8_t* work, size_t size) : next_(work), left_(work ? size : 0) {}
    uint8_t* take(size_t bytes) {
        bytes = (bytes + 1) & ~size_t{1};  // 16-bit pieces stay aligned; the sizes the driver reserves add up exactly
        if (bytes <= left_) {
            uint8_t* p = next_;
            next_ += bytes;
            left_ -= bytes;
            return p;
        }
        uint8_t* p = new (std::nothrow) uint8_t[bytes];
        if (p != nullptr) owned_.emplace_back(p);
        return p;
    }

private:
    uint8_t* next_;
    size_t left_;
    std::vector<std::unique_ptr<uint8_t[]>> owned_;
};

// First bin at which the running count reaches `limit`; `fallback` when it never does.
int32_t first_bin_reaching(const int64_t* hist, int64_t limit, int32_t fallback) {
    int64_t run = 0;
    for (int32_t b = 0; b < 256; ++b) {
        run += hist[b];
        if (run >= limit) return b;
    }
    return fallback;
}

// Entries that are not finite (degenerate spreads of extreme slot-1 values) weigh nothing.
inline float finite_or_zero(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

void well_exposedness_tables(const fusion_detail::InMemorySettings& settings, float T0[256], float T1[256]) {
    const double s1 = settings.exposureBias;
    const bool variant = settings.variantTables;
    for (int32_t i = 0; i < 256; ++i) {
        const double x = (i - 128) / 128.0;
        const double x2 = x * x;
        double d0, t1;
        if (variant) {
            d0 = x < 0 ? 0.5 : (s1 > 0 ? 0.33333334 : s1 / 3.0 + 1.0 / 3.0);
            const double d1 = x > 0 ? 1.0 / 3.0 - 0.025 * s1 : 0.33333334;
            t1 = std::exp(-x2 / d1);
        } else {
            d0 = s1 < 0 && x > 0 ? 0.035 * s1 + 0.5 : 0.5;
            if (s1 > 0 && x > 0) {
                t1 = std::exp(-x2 / (1.0 / 3.0 - 0.025 * s1));
                if (s1 >= 1) t1 *= 1.0 / (std::exp(0.1 * s1 * 128.0 * (x - (1.0 - 0.1 * s1))) + 1.0);
            } else {
                t1 = std::exp(-x2 / 0.33333334);
            }
        }
        T0[i] = finite_or_zero(std::exp(-x2 / d0));
        T1[i] = finite_or_zero(t1);
    }
}

// The two images of the pass, changed in place by the tone steps: their size and sample positions.
struct ImagePair {
    int32_t w, h, spp, rPos, gPos, bPos;
    size_t pixels;
    uint8_t* img0;
    uint8_t* img1;
};

// Runs f(firstPixel, endPixel) over the pair's pixels in bands of whole rows on the pass's threads. Only for
// work where each pixel stands alone, or sums that come out the same in any order.
template <class F>
void for_pixel_rows(const ImagePair& pair, int32_t threads, const F& f) {
    const size_t w = static_cast<size_t>(pair.w);
    fusion_detail::run_large_row_bands(threads, pair.h, w * pair.spp, [&](int32_t first, int32_t count) {
        f(static_cast<size_t>(first) * w, static_cast<size_t>(first + count) * w);
        return count;
    });
}

// Steps 1-2: percentiles of both images, then darken the bright copy's highlights (s1 < 0) or lift the first
// image's shadows in CIELAB (s1 > 0). Skipped where the percentiles would divide by zero.
void tone_pre_adjust(const ImagePair& pair, int32_t threads, float s1) {
    const int32_t spp = pair.spp, rPos = pair.rPos, gPos = pair.gPos, bPos = pair.bPos;
    const size_t pixels = pair.pixels;
    uint8_t* img0 = pair.img0;
    uint8_t* img1 = pair.img1;
    int64_t hist0[256] = {}, hist1[256] = {};
    std::mutex histLock;
    for_pixel_rows(pair, threads, [&](size_t from, size_t to) {
        int64_t h0[256] = {}, h1[256] = {};
        for (size_t p = from; p < to; ++p) {
            const uint8_t* a = img0 + p * spp;
            const uint8_t* c = img1 + p * spp;
            ++h0[std::min(255, (51 * a[rPos] + 179 * a[gPos] + 25 * a[bPos]) >> 8)];
            ++h1[std::min(255, (51 * c[rPos] + 179 * c[gPos] + 25 * c[bPos]) >> 8)];
        }
        std::lock_guard<std::mutex> lock(histLock);
        for (int32_t b = 0; b < 256; ++b) {
            hist0[b] += h0[b];
            hist1[b] += h1[b];
        }
    });
    const int64_t total = static_cast<int64_t>(pixels);
    const int32_t p98 = first_bin_reaching(hist0, total * 98 / 100, 0);
    const int32_t p95 = first_bin_reaching(hist1, total * 95 / 100, 0);

    if (s1 < 0 && p95 > p98 && p98 != 20) {
        const double exponent = std::pow(2.0, 0.3 * s1 + 4.0);
        const double coeff = (p95 - p98 + 20) * (static_cast<double>(p95) / (p98 - 20));
        double shift[256];
        for (int32_t l = 0; l < 256; ++l) shift[l] = coeff * std::pow(l / 255.0, exponent);
        for_pixel_rows(pair, threads, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p) {
                uint8_t* c = img1 + p * spp;
                const double d = shift[std::min(255, (51 * c[rPos] + 179 * c[gPos] + 25 * c[bPos]) >> 8)];
                for (int32_t s : {rPos, gPos, bPos}) {
                    const double v = c[s] - d;
                    c[s] = static_cast<uint8_t>(v <= 0.0 ? 0 : (v >= 255.0 ? 255 : static_cast<int32_t>(v)));
                }
            }
        });
    } else if (s1 > 0 && p98 > 0) {
        const double pc = p98;
        const double c = (pc - 140.0) * 4.0 / 115.0 + 3.0;
        const double e = std::pow(2.0, c - (s1 / 10.0) * (c - 1.0));
        const double k = std::max(30.0, 255.0 - pc);
        float inTable[256];
        int32_t outTable[256];
        double lift[256];
        for (int32_t i = 0; i < 256; ++i) {
            inTable[i] = static_cast<float>(std::pow(i / 255.0, 2.2));
            outTable[i] = static_cast<int32_t>(std::pow(i / 255.0, 1.0 / 2.2) * 255.0);
            lift[i] = 0.3 * k * (255.0 / pc) * std::pow(i / 255.0, e);
        }
        for_pixel_rows(pair, threads, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p) {
                uint8_t* a = img0 + p * spp;
                float Lv, av, bv;
                rgb_to_lab(0, nullptr, inTable, a[rPos], a[gPos], a[bPos], &Lv, &av, &bv);
                Lv += static_cast<float>(lift[(19 * a[rPos] + 183 * a[gPos] + 54 * a[bPos]) >> 8]);
                int32_t out[3];
                lab_to_rgb(0, Lv, av, bv, nullptr, 255, outTable, out);
                a[rPos] = static_cast<uint8_t>(out[0]);
                a[gPos] = static_cast<uint8_t>(out[1]);
                a[bPos] = static_cast<uint8_t>(out[2]);
            }
        });
    }

}

// Step 4 without a mask: each image's weight from its well-exposedness table, normalised over the pair, on
// the 15-bit scale; a stage of rows (the tables must outlive it).
fusion_detail::RowJob table_weights_job(const ImagePair& pair, const float* T0, const float* T1, int16_t* weights0,
                                        int16_t* weights1) {
    const size_t w = static_cast<size_t>(pair.w);
    return {pair.h, w * pair.spp, [=](int32_t first, int32_t count) {
                const int32_t spp = pair.spp, rPos = pair.rPos, gPos = pair.gPos, bPos = pair.bPos;
                for (size_t p = static_cast<size_t>(first) * w, to = static_cast<size_t>(first + count) * w; p < to; ++p) {
                    const uint8_t* a = pair.img0 + p * spp;
                    const uint8_t* c = pair.img1 + p * spp;
                    float w0 = 0.2f * T0[a[rPos]] + 0.7f * T0[a[gPos]] + 0.1f * T0[a[bPos]];
                    float w1 = 0.2f * T1[c[rPos]] + 0.7f * T1[c[gPos]] + 0.1f * T1[c[bPos]];
                    const float sum = w0 + w1;
                    if (sum > 0.0f) {
                        w0 /= sum;
                        w1 /= sum;
                    }
                    const float q0 = w0 * 32767.0f, q1 = w1 * 32767.0f;
                    weights0[p] = static_cast<int16_t>(q0 >= 32768.0f ? 32767 : static_cast<int32_t>(q0));
                    weights1[p] = static_cast<int16_t>(q1 >= 32768.0f ? 32767 : static_cast<int32_t>(q1));
                }
                return count;
            }};
}

// Step 10: accumulator level 0 to 8- or 16-bit output rows (or RGBE rows) through saturation and the midtone
// power, a row at a time (each band of rows with buffers of its own), as R, G, B triples of floats, each step a loop over the row.
class ColourRows {
public:
    struct Buffers {
        std::vector<float> v;
        std::vector<int32_t> codes;
    };

    ColourRows(const ImagePair& pair, const fusion_detail::InMemorySettings& settings, int32_t outBits,
               int32_t rowStrideOut, const int16_t* accumulator, uint8_t* output)
        : pair_(pair), outBits_(outBits), rowStrideOut_(rowStrideOut), accumulator_(accumulator), output_(output),
          F_(outBits == 8 ? 256.0f : 65536.0f), colour_(settings.saturation, settings.midtones) {}

    // False when the row buffers cannot be had.
    bool buffers(Buffers& b) const { return fusion_detail::colour_row_buffers(static_cast<size_t>(pair_.w) * 3, b.v, b.codes); }

    void row(Buffers& b, int32_t y) const {
        const int32_t w = pair_.w, spp = pair_.spp;
        const int32_t pos[3] = {pair_.rPos, pair_.gPos, pair_.bPos};
        const size_t n = static_cast<size_t>(w) * 3;
        const int16_t* a = accumulator_ + static_cast<size_t>(y) * w * spp;
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const int32_t s = a[static_cast<size_t>(x) * spp + pos[k]];
                b.v[3 * static_cast<size_t>(x) + k] = static_cast<float>(outBits_ == 8 ? s >> 7 : s * 2);
            }
        if (colour_.useSaturation || colour_.useMidtones)
            for (size_t i = 0; i < n; i += 3) colour_.apply(b.v.data() + i, F_);
        fusion_detail::codes_of_row(b.v.data(), n, F_ - 1.0f, b.codes.data());
        if (outBits_ == fusion_detail::kRgbeOutputBits) {
            fusion_detail::rgbe_row_of_codes(b.codes.data(), w, pair_.rPos != 0, output_ + static_cast<size_t>(y) * w * 4);
            return;
        }
        const size_t o = static_cast<size_t>(y) * rowStrideOut_;
        for (int32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                const size_t at = o + static_cast<size_t>(x) * spp + pos[k];
                const int32_t q = b.codes[3 * static_cast<size_t>(x) + k];
                if (outBits_ == 16)
                    reinterpret_cast<uint16_t*>(output_)[at] = static_cast<uint16_t>(q);
                else
                    output_[at] = static_cast<uint8_t>(q);
            }
    }

    // Every row over bands on the workers; negative when a row buffer cannot be had.
    int32_t all(int32_t threads) const {
        return fusion_detail::run_large_row_bands(threads, pair_.h, static_cast<size_t>(pair_.w) * 16,
                                                  [&](int32_t first, int32_t count) {
                                                      Buffers b;
                                                      if (!buffers(b)) return -4;
                                                      for (int32_t y = first; y < first + count; ++y) row(b, y);
                                                      return count;
                                                  });
    }

private:
    ImagePair pair_;
    int32_t outBits_, rowStrideOut_;
    const int16_t* accumulator_;
    uint8_t* output_;
    float F_;
    fusion_detail::ColourStage colour_;
};

// What the stages of one call share.
struct FuseRun {
    int32_t n = 0;
    const imageInfo* info = nullptr;
    const optimParam* options = nullptr;
    const progressCallback* progress = nullptr;
    const methodSettings* settings = nullptr;
    int32_t wrap = 0;
    uint8_t* images = nullptr;
    ImagePair pair{};
    size_t P = 0;  // samples of one pyramid
    int32_t L = 0, threads = 0, outBits = 8;
    bool twoStage = false;
    double b = 0.0;  // progress share of the band references
    fusion_detail::PyramidLevels lv;
    int16_t* weightPyr = nullptr;
    int16_t* accumulator = nullptr;
    uint8_t* scratch = nullptr;      // n images' bytes: level copies, then the collapse's expansion
    uint8_t* maskScratch = nullptr;  // n planes of w x h bytes for the painted selection
    uint8_t* output = nullptr;
};

// Step 4 with a painted selection: the blurred mask planes, the last one the remainder, as 15-bit weights.
int32_t mask_weights(const FuseRun& r, const uint8_t* maskBits) {
    const int32_t w = r.pair.w, h = r.pair.h, n = r.n;
    const size_t pixels = r.pair.pixels;
    uint8_t* planes = r.maskScratch;
    std::memset(planes, 0, static_cast<size_t>(n) * pixels);
    int32_t rc = expand_bit_mask(w, h, 8, n - 1, maskBits, planes);
    if (rc < 0) return rc;
    for (int32_t p = 0; p + 1 < n; ++p) box_blur(10, w, h, 8, p * pixels, planes + p * pixels, planes);
    rc = fill_remainder_plane(w, h, 8, n, planes);
    if (rc < 0) return rc;
    for (int32_t i = 0; i < n; ++i)
        for (size_t p = 0; p < pixels; ++p)
            r.weightPyr[i * r.P + p] = static_cast<int16_t>(planes[i * pixels + p] << 7);
    return 0;
}

// Too small for one band level, or no band measured: the first image stands as the result. The band means
// are measured over levels 1 .. L - 2, so below three levels (a short side under 8 pixels) there is nothing
// to measure and the references would be built from zero means, a black picture.
int32_t first_image_as_result(const FuseRun& r) {
    const ImagePair& pair = r.pair;
    const int32_t pos[3] = {pair.rPos, pair.gPos, pair.bPos};
    std::vector<int32_t> codes;
    if (r.outBits == fusion_detail::kRgbeOutputBits) codes.resize(static_cast<size_t>(pair.w) * 3);
    for (int32_t y = 0; y < pair.h; ++y) {
        for (int32_t x = 0; x < pair.w; ++x) {
            const uint8_t* a = pair.img0 + (static_cast<size_t>(y) * pair.w + x) * pair.spp;
            const size_t o = static_cast<size_t>(y) * r.info->rowStrideOut + static_cast<size_t>(x) * pair.spp;
            for (int k = 0; k < 3; ++k) {
                const int32_t s = pos[k];
                if (r.outBits == fusion_detail::kRgbeOutputBits)
                    codes[3 * static_cast<size_t>(x) + k] = a[s] << 8;
                else if (r.outBits == 16)
                    reinterpret_cast<uint16_t*>(r.output)[o + s] = static_cast<uint16_t>(a[s] << 8);
                else
                    r.output[o + s] = a[s];
            }
        }
        if (!codes.empty())
            fusion_detail::rgbe_row_of_codes(codes.data(), pair.w, pair.rPos != 0,
                                             r.output + static_cast<size_t>(y) * pair.w * 4);
    }
    return 1;
}

// Level 0 of image i's pyramid, copied from the image, as a stage of rows.
fusion_detail::RowJob image_level0_job(const FuseRun& r, int32_t i) {
    const size_t rowBytes = static_cast<size_t>(r.pair.w) * r.pair.spp;
    uint8_t* to = r.output + i * r.P * r.pair.spp;
    const uint8_t* from = r.images + i * r.pair.pixels * r.pair.spp;
    return {r.pair.h, rowBytes, [=](int32_t first, int32_t count) {
                std::memcpy(to + first * rowBytes, from + first * rowBytes, count * rowBytes);
                return count;
            }};
}

// Step 5: the weight pyramids in place and the image pyramids in the output buffer, one per image, from their
// level 0 up; one hand-over per level for all of them.
void build_pyramids(const FuseRun& r) {
    const int32_t spp = r.pair.spp;
    const fusion_detail::PyramidLevels& lv = r.lv;
    for (int32_t k = 0; k < r.L; ++k) {
        std::vector<fusion_detail::RowJob> jobs;
        for (int32_t i = 0; i < r.n; ++i) {
            int16_t* wp = r.weightPyr + i * r.P;
            uint8_t* ip = r.output + i * r.P * spp;
            jobs.push_back(fusion_detail::reduce_into_job(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], 1, r.wrap,
                                                          wp + lv.offset[k], wp + lv.offset[k + 1]));
            jobs.push_back(fusion_detail::reduce_u8_job(lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], spp, r.wrap,
                                                        ip + lv.offset[k] * spp, ip + lv.offset[k + 1] * spp));
        }
        fusion_detail::run_row_jobs(r.threads, jobs);
    }
}

// Step 6: one reference per measured band, a group of references at a time (one reference when
// single-threaded), each group followed by its progress: the share of the four bands done, or of the groups
// done. Only the two-stage blend reads the references; otherwise only the progress is reported.
void build_references(const FuseRun& r, const fusion_detail::BandSources& src,
                      const fusion_detail::BandReferences* refs) {
    const int32_t count = refs ? refs->count : 0;
    const int32_t perGroup = r.threads >= 2 ? r.threads : 1;
    const int32_t groups = (count + perGroup - 1) / perGroup;
    for (int32_t group = 0; group < groups; ++group) {
        const int32_t first = group * perGroup, size = std::min(perGroup, count - first);
        if (r.twoStage) fusion_detail::build_reference_level1(src, *refs, first, size);
        const double done = r.threads >= 2 ? static_cast<double>(group + 1) / groups : (first + size) / 4.0;
        report_progress(*r.progress, static_cast<float>(0.4 + r.b * done));
    }
}

void report_level(const FuseRun& r, int32_t k) {
    const double b = r.b;
    report_progress(*r.progress, k == r.L - 1 ? 0.98f : static_cast<float>((0.4 + b) + (0.98 - 0.4 - b) * k / r.L));
}

// Steps 7-8: each band level's weighted Laplacians into the accumulator, the residual level L - 1 last.
void accumulate_levels(const FuseRun& r) {
    const int32_t spp = r.pair.spp, L = r.L, n = r.n, threads = r.threads;
    const fusion_detail::PyramidLevels& lv = r.lv;
    const size_t P = r.P;
    for (int32_t k = 0; k <= L - 1; ++k) {
        const bool residual = k == L - 1;
        const size_t levelSamples = static_cast<size_t>(lv.w[k]) * lv.h[k] * spp;
        const size_t at = lv.offset[k] * spp;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* level = r.output + i * P * spp + at;
            std::memcpy(r.scratch + i * levelSamples, level, levelSamples);
            if (!residual)
                fusion_detail::pyramid_subtract_expanded_u8_threaded(threads, lv.w[k], lv.h[k], lv.w[k + 1],
                                                                     lv.h[k + 1], spp, r.wrap,
                                                                     r.output + i * P * spp + lv.offset[k + 1] * spp,
                                                                     level);
        }
        int16_t* acc = r.accumulator + at;
        const size_t rowSamples = static_cast<size_t>(lv.w[k]) * spp;
        fusion_detail::run_large_row_bands(threads, lv.h[k], rowSamples, [&](int32_t first, int32_t count) {
            const size_t from = static_cast<size_t>(first) * rowSamples, to = from + count * rowSamples;
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t* level = r.output + i * P * spp + at;
                const int16_t* wt = r.weightPyr + i * P + lv.offset[k];
                for (size_t q = from; q < to; ++q) {
                    const int32_t v = std::min<int32_t>((wt[q / spp] * level[q]) >> 8, 32767);
                    acc[q] = static_cast<int16_t>(static_cast<uint16_t>(acc[q] + v));
                }
            }
            return count;
        });
        report_level(r, k);
    }
}

// Steps 7-8 of the two-stage blend: every level of the accumulator is the luma-band interpolation between the
// references, read by the luma of one image's Gaussian level (the weighted Laplacians would be overwritten,
// so they are not formed).
void blend_band_levels(const FuseRun& r, const fusion_detail::BandSources& src,
                       const fusion_detail::BandReferences& refs, const int32_t T[4], bool lumaFromImage1) {
    const uint8_t* luma = r.output + (lumaFromImage1 ? r.P * r.pair.spp : 0);
    fusion_detail::blend_band_levels(src, refs, T, luma, r.accumulator, [&](int32_t k) { report_level(r, k); });
}

// Step 9: collapse with the integer expansion, limited to 32767: each fine row adds its expanded row as it is
// made, one hand-over per level; the finest level's rows go through the colour stage as soon as they are
// collapsed (without a finest step, or for other layouts, the colour stage runs on its own). Negative when a
// row buffer cannot be had.
int32_t collapse_and_colour(const FuseRun& r, const ColourRows& colour) {
    const int32_t spp = r.pair.spp;
    const fusion_detail::PyramidLevels& lv = r.lv;
    const bool rowWise = spp == 1 || spp == 3;
    int16_t* expanded = reinterpret_cast<int16_t*>(r.scratch);
    for (int32_t k = r.L - 2; k >= 0; --k) {
        int16_t* fine = r.accumulator + lv.offset[k] * spp;
        const int16_t* coarse = r.accumulator + lv.offset[k + 1] * spp;
        // Other layouts keep the whole-level expansion, which leaves them alone.
        if (!rowWise)
            fusion_detail::pyramid_expand_threaded(r.threads, lv.w[k], lv.h[k], lv.w[k + 1], lv.h[k + 1], spp, r.wrap,
                                                   coarse, expanded);
        const bool coloured = rowWise && k == 0;
        const size_t rowSamples = static_cast<size_t>(lv.w[k]) * spp;
        const int32_t rc = fusion_detail::run_large_row_bands(r.threads, lv.h[k], rowSamples, [&](int32_t first, int32_t count) {
            std::vector<int16_t> row(rowWise ? rowSamples : 0);
            ColourRows::Buffers buffers;
            if (coloured && !colour.buffers(buffers)) return -4;
            for (int32_t y = first; y < first + count; ++y) {
                const int16_t* e = expanded + static_cast<size_t>(y) * rowSamples;
                if (rowWise) {
                    fusion_detail::expand_row_i16(lv.w[k], lv.w[k + 1], lv.h[k + 1], spp, r.wrap, coarse, y, row.data());
                    e = row.data();
                }
                int16_t* f = fine + static_cast<size_t>(y) * rowSamples;
                for (size_t q = 0; q < rowSamples; ++q) {
                    const int32_t v = f[q] + e[q];
                    f[q] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
                }
                if (coloured) colour.row(buffers, y);
            }
            return count;
        });
        if (rc < 0) return rc;
        if (coloured) return rc;
    }
    return colour.all(r.threads);
}

}  // namespace

int32_t fuse_in_memory(int32_t n, const imageInfo* info, const optimParam* options, const progressCallback& progress,
                       const methodSettings* settings, int32_t wrap, uint8_t* images, int32_t /*unused*/,
                       const uint8_t* maskBits, int16_t* accumulator, size_t workSize, uint8_t* work,
                       uint8_t* output) {
    return fusion_detail::fuse_in_memory(fusion_two_stage_mode() != 0, n, info, options, progress, settings, wrap,
                                         images, maskBits, accumulator, workSize, work, output);
}

int32_t fusion_detail::fuse_in_memory(bool twoStage, int32_t n, const imageInfo* info, const optimParam* options,
                                      const progressCallback& progress, const methodSettings* settingsIn,
                                      int32_t wrap, uint8_t* images, const uint8_t* maskBits, int16_t* accumulator,
                                      size_t workSize, uint8_t* work, uint8_t* output, bool imagesAreScratch) {
    const int32_t w = info->width, h = info->height, spp = info->samplesPerPixel;
    if (n < 2 || w < 1 || h < 1 || spp < 1) return -1;
    fusion_detail::WorkerCrewScope crew;  // the stages' workers, joined before this call returns
    const fusion_detail::InMemorySettings settings = fusion_detail::InMemorySettings::of(*settingsIn);
    FuseRun r;
    r.n = n;
    r.info = info;
    r.options = options;
    r.progress = &progress;
    r.settings = settingsIn;
    r.wrap = wrap;
    r.images = images;
    r.output = output;
    r.outBits = info->bitsPerSampleOut == 16 || info->bitsPerSampleOut == fusion_detail::kRgbeOutputBits
                    ? info->bitsPerSampleOut
                    : 8;
    const int32_t rPos = info->channelOrder ? spp - 1 : 0, gPos = (spp - 1) / 2, bPos = info->channelOrder ? 0 : spp - 1;
    r.P = pyramid_size(w, h);
    r.L = static_cast<int32_t>(std::log(static_cast<double>(std::min(w, h))) / std::log(2.0));
    r.threads = options->useFiles ? 0 : clamp_thread_count(options->nThreads);
    r.twoStage = twoStage;
    r.b = r.twoStage ? 0.3 : 0.05;
    const size_t pixels = static_cast<size_t>(w) * h;
    const size_t imageBytes = pixels * spp;
    r.pair = ImagePair{w, h, spp, rPos, gPos, bPos, pixels, images, images + imageBytes};
    const size_t P = r.P;

    // 1-2. Statistics, then the tone pre-adjustment of one of the images.
    tone_pre_adjust(r.pair, r.threads, settings.exposureBias);

    // 3. Well-exposedness tables.
    float T0[256], T1[256];
    well_exposedness_tables(settings, T0, T1);

    Carver carve(work, workSize);
    r.weightPyr = reinterpret_cast<int16_t*>(carve.take(static_cast<size_t>(n) * P * sizeof(int16_t)));
    std::unique_ptr<int16_t[]> ownAccumulator;
    if (accumulator == nullptr) {
        ownAccumulator.reset(new (std::nothrow) int16_t[P * spp]);
        accumulator = ownAccumulator.get();
    }
    r.accumulator = accumulator;
    // Images that are the caller's scratch serve as the scratch once their pyramids are built; the painted
    // selection's planes, needed before that, then get a piece of their own.
    const bool painted = settings.paintedMask && maskBits != nullptr;
    r.scratch = imagesAreScratch ? images : carve.take(static_cast<size_t>(n) * imageBytes);
    r.maskScratch = imagesAreScratch && painted ? carve.take(static_cast<size_t>(n) * pixels) : r.scratch;
    if (r.weightPyr == nullptr || accumulator == nullptr || r.scratch == nullptr || r.maskScratch == nullptr)
        return -4;
    const bool bands = settings.bandBlend;
    const bool firstImageOnly = r.L < 2 || (bands && r.L < 3);

    // 4. 15-bit weights, after a cleared accumulator and weight pyramids. Without a mask, the weights, the
    // clearing of the rest and the copies of the images' level 0 go to the workers in one hand-over.
    std::vector<fusion_detail::RowJob> start{fusion_detail::clear_job(accumulator, P * spp * sizeof(int16_t))};
    if (painted) {
        start.push_back(fusion_detail::clear_job(r.weightPyr, static_cast<size_t>(n) * P * sizeof(int16_t)));
        fusion_detail::run_row_jobs(r.threads, start);
        start.clear();
        const int32_t rc = mask_weights(r, maskBits);
        if (rc < 0) return rc;
    } else {
        for (int32_t i = 0; i < n; ++i)
            start.push_back(fusion_detail::clear_job(r.weightPyr + i * P + (i < 2 ? pixels : 0),
                                      (P - (i < 2 ? pixels : 0)) * sizeof(int16_t)));
        start.push_back(table_weights_job(r.pair, T0, T1, r.weightPyr, r.weightPyr + P));
    }
    if (!firstImageOnly)
        for (int32_t i = 0; i < n; ++i) start.push_back(image_level0_job(r, i));
    fusion_detail::run_row_jobs(r.threads, start);
    if (firstImageOnly) return first_image_as_result(r);

    // 5. Pyramids of weights and images.
    fusion_detail::pyramid_levels(w, h, r.L, &r.lv);
    build_pyramids(r);
    if (!bands) report_progress(progress, static_cast<float>(0.4 + r.b));

    // 6. Band analysis and one reference per measured band.
    int32_t T[4] = {0, 0, 0, 0};
    lumaBandMeans means1{}, means0{};
    lumaBandRefs refs{};
    fusion_detail::BandReferences references;
    const fusion_detail::BandSources sources{w, h, spp, wrap, r.threads, P, &r.lv, r.weightPyr, output};
    if (bands) {
        const int32_t measured = fusion_detail::analyse_luma_bands(twoStage, r.threads, r.L - 1, w, h, spp, r.weightPyr, output,
                                                                   0, T, &means1, &means0, &refs);
        if (measured < 0) return measured;
        if (measured < 1) return first_image_as_result(r);
        references = fusion_detail::BandReferences::of(r.lv, r.L - 1, spp, T, means1, means0, refs, P);
        if (twoStage) {
            references.tails = reinterpret_cast<int16_t*>(
                carve.take(static_cast<size_t>(references.count) * references.tailSamples * sizeof(int16_t)));
            if (references.tails == nullptr) return -4;
        }
        build_references(r, sources, &references);
    }

    // 7-9. Band levels, the residual level, the collapse.
    if (bands && twoStage)
        blend_band_levels(r, sources, references, T, settings.lumaFromImage1);
    else
        accumulate_levels(r);

    // 10. Colour stage: saturation and midtone power on the unit scale, with the collapse's finest step.
    const ColourRows colour(r.pair, settings, r.outBits, info->rowStrideOut, accumulator, output);
    const int32_t coloured = collapse_and_colour(r, colour);
    return coloured < 0 ? coloured : h;
}
