// Exposure-fusion driver: weight maps, per-shot weight and image pyramids accumulated into one pyramid,
// collapse and finishing; buffers carved from the caller's work buffer, allocated, or kept in three temp
// files; and the two-stage variant, which fuses the first result once more with a brightened copy of the
// darkest shot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "fusion/fusion.h"
#include "colour_stage.h"
#include "in_memory.h"
#include "pyramid_levels.h"
#include "row_bands.h"
#include "settings_views.h"

namespace {

// The flag belongs to the thread that runs the fusion, so fusions on two threads never see each other's.
thread_local int32_t t_twoStage = 0;

// Sets the two-stage flag for one call and clears it again however the call ends.
class TwoStageScope {
public:
    void enter() {
        set_fusion_two_stage_mode(1);
        active_ = true;
    }
    ~TwoStageScope() {
        if (active_) set_fusion_two_stage_mode(0);
    }

private:
    bool active_ = false;
};

struct TempFiles {
    FILE* source = nullptr;    // fpSource: the shots as they are in memory
    FILE* weights = nullptr;   // fpPoids: the weight maps
    FILE* pyramid = nullptr;   // fpPyramPoids: the weight pyramid of the shot being accumulated
    ~TempFiles() { close(); }
    void close() {
        for (FILE** f : {&source, &weights, &pyramid})
            if (*f != nullptr) {
                std::fclose(*f);
                *f = nullptr;
            }
    }
    bool open(const optimParam* o) {
        source = std::fopen(o->sourceFile, "wb+");
        weights = source ? std::fopen(o->tempPath1, "wb+") : nullptr;
        pyramid = weights ? std::fopen(o->tempPath2, "wb+") : nullptr;
        if (pyramid == nullptr) close();
        return pyramid != nullptr;
    }
};

// Owns a zeroed allocation, or nothing when the piece was carved from the work buffer.
struct Owned {
    void* p = nullptr;
    ~Owned() { std::free(p); }
};

// RGBE shots (planar rows: R, G and B mantissas and the exponents, width bytes each) as 16-bit linear RGB,
// 1.0 at 65535 and brighter values held there; bands of rows on the workers.
int32_t decode_rgbe_shots(int32_t threads, int32_t n, int32_t w, int32_t h, const uint8_t* shots,
                          std::vector<uint16_t>* out) {
    const size_t pixels = static_cast<size_t>(w) * h;
    try {
        out->resize(static_cast<size_t>(n) * pixels * 3);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    float table[256];
    rgbe_exponent_table(table, -8);
    const size_t row = static_cast<size_t>(w) * 4;
    uint16_t* const o = out->data();
    fusion_detail::run_large_row_bands(threads, n * h, row, [&](int32_t first, int32_t count) {
        for (size_t r = static_cast<size_t>(first); r < static_cast<size_t>(first + count); ++r) {
            const uint8_t* in = shots + r * row;
            uint16_t* px = o + r * w * 3;
            for (int32_t x = 0; x < w; ++x, px += 3) {
                float c[3];
                rgbe_to_float(in, table, w, 2 * static_cast<uint64_t>(w), 3 * static_cast<uint64_t>(w), x, &c[0],
                              &c[1], &c[2]);
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<uint16_t>(c[k] >= 1.0f ? 65535 : static_cast<int32_t>(c[k] * 65535.0f + 0.5f));
            }
        }
        return count;
    });
    return 0;
}

}  // namespace

int32_t fusion_two_stage_mode() { return t_twoStage; }
void set_fusion_two_stage_mode(int32_t on) { t_twoStage = on ? 1 : 0; }

int32_t fusion_memory_needed(int32_t fusionMethod, int32_t numImages, const imageInfo* info, int32_t weightBits,
                             int32_t accumulatorBits, size_t* bytes) {
    if (fusionMethod != 1 && fusionMethod != 2) return -1;
    const size_t P = pyramid_size(info->width, info->height);
    const size_t spp = static_cast<size_t>(info->samplesPerPixel);
    const size_t pixels = static_cast<size_t>(info->width) * info->height;
    const size_t accBytes = static_cast<size_t>(accumulatorBits / 8);
    size_t need = accBytes * spp * P + (P + pixels * static_cast<size_t>(numImages - 1)) * static_cast<size_t>(weightBits / 8);
    if (fusionMethod == 2) need = std::max(need, P * (accBytes * spp + 4) + spp * (pixels + 4 * P) * 2);
    *bytes = need;
    return 1;
}

namespace {

// What the driver decides once at entry and every stage reads.
struct FusionPlan {
    int32_t n, w, h, spp, bitsIn, bitsOut, weightBits, wrap;
    bool rgbe;            // RGBE shots, fused as 16-bit linear samples into RGBE rows
    bool twoStage;        // fusion method 2: a second, in-memory pass follows (not for RGBE shots)
    int32_t firstPassBits;  // the first pass's output depth: RGBE rows before a second pass come at 16 bits
    double F, T, R;       // progress: after the weights, top of the first pass, tail left for the finish
    double exponent;      // brightening of the darkest shot for the second pass
    float slot1OnEntry;   // restored before the second pass
    int32_t rowStrideOut, channelOrder;
    size_t P, pixels, inBytes, wBytes, accBytes, imagesBytes;
};

// Steps 1-3: the progress plan, the two-stage variant's first-pass settings, and the sample widths accepted.
// Returns 0, or the driver's negative code.
int32_t plan_fusion(const imageInfo& info, int32_t n, int32_t weightBits, int32_t accumulatorBits, int32_t wrap,
                    methodSettings& s, FusionPlan* plan) {
    FusionPlan& p = *plan;
    p.n = n;
    p.w = info.width;
    p.h = info.height;
    p.spp = info.samplesPerPixel;
    p.bitsOut = info.bitsPerSampleOut;
    p.rgbe = info.bitsPerSample == 32;
    p.bitsIn = p.rgbe ? 16 : info.bitsPerSample;
    p.weightBits = weightBits;
    p.wrap = wrap;
    p.rowStrideOut = info.rowStrideOut;
    p.channelOrder = info.channelOrder;
    if (n < 1 || p.w < 1 || p.h < 1 || p.spp < 1 || (weightBits != 8 && weightBits != 16 && weightBits != 32))
        return -1;
    const fusion_detail::TwoStageSettings entry = fusion_detail::TwoStageSettings::of(s);
    p.slot1OnEntry = entry.exposureBias;
    p.F = p.bitsOut == 32 ? 0.1 : 0.3;
    p.T = 1.0;
    p.R = 0.2;
    p.exponent = 1.0;
    p.twoStage = entry.on;
    if (p.twoStage) {
        // The first pass weighs the shots by the shaping and leaves contrast to the darkest shot's brightening.
        using namespace fusion_detail;
        const double shaping = entry.shaping;
        s[kExposureBiasSlot] = static_cast<float>(shaping > 0 ? shaping * 0.4 : shaping * 0.8);
        s[kShapingSlot] = 0.0f;
        s[kBandBlendSlot] = 5.625f;
        const double contrast = entry.contrast;
        p.exponent = std::max(0.5, (contrast > 0 ? contrast / 10.0 : contrast / 20.0) + 1.2);
        s[kContrastSlot] = 0.0f;
        s[kLumaSourceSlot] = 1.0f;
        p.F *= 0.4;
        p.T = 0.4;
        p.R = 0.08;
    }
    // 8- and 16-bit shots into 8- or 16-bit pictures or RGBE rows through the 16-bit accumulator; RGBE shots
    // (with the 32-bit accumulator request) into RGBE rows, through the same 16-bit accumulator.
    if (p.rgbe ? (p.bitsOut != 32 || accumulatorBits != 32)
               : ((p.bitsIn != 8 && p.bitsIn != 16) || (p.bitsOut != 8 && p.bitsOut != 16 && p.bitsOut != 32) ||
                  accumulatorBits != 16))
        return -2;
    // RGBE rows (4 x w bytes) must fit the output area, 2 x P x spp bytes.
    if ((p.rgbe && p.spp != 3) || (p.bitsOut == 32 && p.spp < 2)) return -1;
    // The second pass blends 8-bit pictures: RGBE shots have none, and their fusion ends after the first.
    if (p.rgbe) p.twoStage = false;
    p.firstPassBits = p.twoStage ? fusion_detail::finishing_bits(p.bitsOut) : p.bitsOut;
    p.P = pyramid_size(p.w, p.h);
    p.pixels = static_cast<size_t>(p.w) * p.h;
    p.inBytes = static_cast<size_t>(p.bitsIn / 8);
    p.wBytes = static_cast<size_t>(weightBits / 8);
    p.accBytes = p.P * p.spp * sizeof(uint16_t);
    p.imagesBytes = static_cast<size_t>(n) * p.pixels * p.spp * p.inBytes;
    return 0;
}

// Where the accumulator, the weight planes and (out of core) the shots live for one call.
struct FusionBuffers {
    bool fileMode = false;
    TempFiles files;
    Owned rowBuffer, ownAccumulator, ownWeights;
    void* acc = nullptr;
    void* weights = nullptr;
    bool accCarved = false;
    int32_t weightThreads = 0;  // workers of the weight maps
    int32_t stageThreads = 1;   // workers of the later stages
};

// Steps 4-5. File mode reuses the images buffer for the weight maps and then the accumulator, so both must fit
// there (and the weight pyramid in the output area); the two-stage variant and RGBE shots run in memory. In
// memory the accumulator and the weight planes are carved after the output area when they fit, else allocated.
int32_t place_buffers(const FusionPlan& p, const optimParam& options, uint8_t* images, size_t workBytes,
                      uint8_t* area, FusionBuffers* b) {
    b->fileMode = !p.rgbe && options.useFiles != 0 && options.sourceFile != nullptr && options.tempPath1 != nullptr &&
                  options.tempPath2 != nullptr && (p.n >= 3 || p.bitsIn >= 16) && !p.twoStage &&
                  static_cast<size_t>(p.n) * p.pixels * p.wBytes <= p.imagesBytes && p.accBytes <= p.imagesBytes &&
                  p.P * p.wBytes <= 2 * p.P * p.spp;
    b->weightThreads = options.nThreads;
    if (b->fileMode && !b->files.open(&options)) b->fileMode = false;
    if (b->fileMode) {
        b->rowBuffer.p = std::calloc(static_cast<size_t>(p.n) * p.w * p.spp, p.inBytes);
        if (b->rowBuffer.p == nullptr) return -4;
        if (std::fwrite(images, 1, p.imagesBytes, b->files.source) != p.imagesBytes ||
            std::fflush(b->files.source) != 0) {
            b->files.close();
            b->fileMode = false;
            b->weightThreads = 0;
        }
    }
    if (b->fileMode) {
        b->weights = images;
    } else {
        const size_t weightPlaneBytes = (static_cast<size_t>(p.n - 1) * p.pixels + p.P) * p.wBytes;
        if (workBytes >= p.accBytes) {
            b->acc = area;
            b->accCarved = true;
        } else if ((b->acc = b->ownAccumulator.p = std::calloc(p.accBytes, 1)) == nullptr) {
            return -4;
        }
        if (workBytes >= p.accBytes + weightPlaneBytes)
            b->weights = area + p.accBytes;
        else if ((b->weights = b->ownWeights.p = std::calloc(weightPlaneBytes, 1)) == nullptr)
            return -4;
    }
    // Later stages split rows over workers in memory; out of core they read the temp files row by row.
    b->stageThreads = b->fileMode ? 1 : clamp_thread_count(b->weightThreads);
    return 0;
}

// Steps 7-8: band levels start at the 32767 offset, the residual at 0. Filled in blocks over the workers: this
// is the first touch of most of the accumulator's pages.
fusion_detail::RowJob fill_accumulator_job(const FusionPlan& p, const fusion_detail::PyramidLevels& lv, int32_t L,
                                           uint16_t* acc16) {
    const size_t bandEnd = lv.offset[L] * p.spp, accSamples = p.P * p.spp, block = size_t{1} << 16;
    return {static_cast<int32_t>((accSamples + block - 1) / block), block, [=](int32_t first, int32_t count) {
                const size_t from = static_cast<size_t>(first) * block;
                const size_t to = std::min(accSamples, static_cast<size_t>(first + count) * block);
                std::fill(acc16 + from, acc16 + std::clamp(bandEnd, from, to), uint16_t{32767});
                std::fill(acc16 + std::clamp(bandEnd, from, to), acc16 + to, uint16_t{0});
                return count;
            }};
}

// Step 9 in memory: the accumulator's fill before the first shot, then every shot's pyramids and band levels,
// level 0 read from the shot itself. The weight pyramids grow in place from each shot's plane over the planes
// after it, which the shots after it have consumed (the area holds n - 1 planes and a whole pyramid). The
// collapse's boost tables are filled beside the first shot's first stage.
int32_t accumulate_in_memory(const FusionPlan& p, FusionBuffers& b, const fusion_detail::PyramidLevels& lv, int32_t L,
                             const uint8_t* images, uint16_t* pyramids, fusion_detail::BoostTables* boost,
                             const std::function<void(int32_t shot)>& shotDone) {
    const std::vector<fusion_detail::RowJob> prepare{fill_accumulator_job(p, lv, L, static_cast<uint16_t*>(b.acc)),
                                                     fusion_detail::fill_boost_tables_job(boost)};
    return fusion_detail::accumulate_shots_in_memory(b.stageThreads, p.n, L, p.w, p.h, p.spp, p.bitsIn, p.weightBits,
                                                     p.wrap, images, prepare, b.weights, pyramids,
                                                     static_cast<uint16_t*>(b.acc), shotDone);
}

// Step 9.1 out of core: shot i's weight pyramid, built in `work` and written to fpPyramPoids.
int32_t weight_pyramid_to_file(const FusionPlan& p, FusionBuffers& b, int32_t L, int32_t i, uint8_t* work) {
    if (fseeko(b.files.weights, static_cast<off_t>(static_cast<size_t>(i) * p.pixels * p.wBytes), SEEK_SET) != 0)
        return -3;
    const size_t got = std::fread(work, p.wBytes, p.pixels, b.files.weights);
    if (got != p.pixels) {
        imaging_core::diagnostic_err("could not read fpPoids - returned %d instead of %d\n", static_cast<int>(got),
                                     static_cast<int>(p.pixels));
        return -3;
    }
    build_weight_pyramid(L, p.w, p.h, p.weightBits, p.wrap, work);
    if (fseeko(b.files.pyramid, 0, SEEK_SET) != 0) return -3;
    if (std::fwrite(work, p.wBytes, p.P, b.files.pyramid) != p.P || std::fflush(b.files.pyramid) != 0) return -2;
    return 0;
}

// Step 9.2 out of core: shot i on the 15-bit scale at the start of `work`, read back row by row.
int32_t load_shot_from_file(const FusionPlan& p, FusionBuffers& b, int32_t i, uint16_t* shot) {
    const size_t rowSamples = static_cast<size_t>(p.w) * p.spp;
    for (int32_t y = 0; y < p.h; ++y) {
        const off_t at = static_cast<off_t>((static_cast<size_t>(i) * p.pixels * p.spp + y * rowSamples) * p.inBytes);
        if (fseeko(b.files.source, at, SEEK_SET) != 0) return -3;
        const size_t got = std::fread(b.rowBuffer.p, p.inBytes, rowSamples, b.files.source);
        if (got != rowSamples) {
            imaging_core::diagnostic_err("could not read fpSource - returned %d instead of %d  at  %d\n",
                                         static_cast<int>(got), static_cast<int>(rowSamples), y);
            return -3;
        }
        fusion_detail::scale_shot_rows(p.bitsIn, rowSamples, static_cast<const uint8_t*>(b.rowBuffer.p), shot + y * rowSamples, 1);
    }
    return 0;
}

// Step 12, the second pass of the two-stage variant: the first result and a brightened copy of the darkest
// shot, fused in memory. The pair is made in `backup` when there is one, which the pass then also takes as its
// scratch, so the shots are never written; without it the images buffer's first two slots hold the pair.
int32_t second_stage(const FusionPlan& p, FusionBuffers& b, optimParam* options, const progressCallback& progress,
                     methodSettings* settings, imageInfo* info, uint8_t* backup, uint8_t* images,
                     const uint8_t* maskBits, int32_t darkestIndex, size_t workBytes, uint8_t* area, uint8_t* work) {
    methodSettings& s = *settings;
    s[fusion_detail::kExposureBiasSlot] = p.slot1OnEntry;
    s[fusion_detail::kShapingSlot] = 0.0f;
    const size_t imageBytes8 = p.pixels * p.spp;
    uint8_t* const pair = backup != nullptr ? backup : images;
    const size_t rowSamples = static_cast<size_t>(p.w) * p.spp;
    // Every step below is elementwise or counts integers, so bands of rows on the stage's threads give the
    // same bytes in any split.
    const auto rows = [&](auto&& step) {
        fusion_detail::run_large_row_bands(b.stageThreads, p.h, rowSamples, [&](int32_t first, int32_t count) {
            step(static_cast<size_t>(first) * rowSamples, static_cast<size_t>(first + count) * rowSamples);
            return count;
        });
    };
    // The darkest shot as 8-bit samples. An 8-bit shot is read where it is when the pair goes to the backup;
    // otherwise it is copied first, as the pair is made over the shots.
    const uint8_t* S = images + static_cast<size_t>(darkestIndex) * imageBytes8;
    if (p.bitsIn == 16 || backup == nullptr) {
        uint8_t* copy = static_cast<uint8_t*>(b.acc);
        const uint16_t* d16 = reinterpret_cast<const uint16_t*>(images) + static_cast<size_t>(darkestIndex) * imageBytes8;
        rows([&](size_t from, size_t to) {
            if (p.bitsIn == 16)
                for (size_t k = from; k < to; ++k) copy[k] = static_cast<uint8_t>(d16[k] >> 8);
            else
                std::memcpy(copy + from, S + from, to - from);
        });
        S = copy;
    }
    int64_t hist[256] = {};
    std::mutex histLock;
    rows([&](size_t from, size_t to) {
        int64_t band[256] = {};
        for (size_t k = from; k < to; k += p.spp)
            ++band[std::min(255, (51 * S[k] + 179 * S[k + (p.spp - 1) / 2] + 25 * S[k + p.spp - 1]) >> 8)];
        std::lock_guard<std::mutex> lock(histLock);
        for (int32_t i = 0; i < 256; ++i) hist[i] += band[i];
    });
    const int64_t whiteCount = static_cast<int64_t>(static_cast<double>(static_cast<float>(p.pixels)) * 0.9999);
    int32_t white = 255;
    for (int64_t run = 0, bin = 0; bin < 256; ++bin) {
        run += hist[bin];
        if (run > whiteCount) {
            white = static_cast<int32_t>(bin);
            break;
        }
    }
    // A white point of 0 (an all-black darkest shot) would stretch without bound: keep the exponent alone.
    if (white == 0) white = 255;
    uint8_t lut[256];
    for (int32_t i = 0; i < 256; ++i) {
        const float x = (255.0f / static_cast<float>(white)) * static_cast<float>(i);
        const float v = static_cast<float>(255.0 * std::pow(static_cast<double>(x) / 255.0, p.exponent));
        lut[i] = static_cast<uint8_t>(std::min(255, static_cast<int32_t>(v + 0.5f)));
    }
    // The pair: the first pass's result, then the brightened darkest shot. The accumulator is cleared by the
    // pass itself.
    rows([&](size_t from, size_t to) {
        if (p.firstPassBits == 16) {
            const uint16_t* r16 = reinterpret_cast<const uint16_t*>(work);
            for (size_t k = from; k < to; ++k) pair[k] = static_cast<uint8_t>(r16[k] >> 8);
        } else {
            std::memcpy(pair + from, work + from, to - from);
        }
        uint8_t* bright = pair + imageBytes8;
        for (size_t k = from; k < to; ++k) bright[k] = lut[S[k]];
    });

    init_image_info(info);
    info->width = p.w;
    info->height = p.h;
    info->samplesPerPixel = p.spp;
    info->bitsPerSampleOut = p.bitsOut;
    info->rowStrideOut = p.rowStrideOut;
    info->channelOrder = p.channelOrder;
    info->bitsPerSample = 8;
    info->rowStrideIn = 0;
    imageInfo infoCopy = *info;
    optimParam optionsCopy = *options;
    uint8_t* freePlace = b.accCarved ? area + p.accBytes : area;
    const size_t freeBytes = b.accCarved ? workBytes - p.accBytes : workBytes;
    return fusion_detail::fuse_in_memory(true, 2, &infoCopy, &optionsCopy, progress, settings, p.wrap, pair, maskBits,
                                         static_cast<int16_t*>(b.acc), freeBytes, freePlace, work,
                                         /*imagesAreScratch=*/backup != nullptr);
}

}  // namespace

int32_t fuse_exposures(optimParam* options, const progressCallback& progress, methodSettings* settings,
                       int32_t numImages, imageInfo* info, int32_t weightBits, int32_t accumulatorBits, int32_t wrap,
                       float /*unusedFloat*/, int32_t /*unusedWord*/, uint8_t* backup, uint8_t* shots,
                       const int32_t* maskIndex, const uint8_t* maskBits, size_t workBytes, uint8_t* work) {
    if (options == nullptr || settings == nullptr || info == nullptr || shots == nullptr || work == nullptr) return -1;
    // The stages read and rewrite the call's own copy of the settings; the caller's record is not touched while
    // the call runs (another thread may read it) and receives the final state when the call returns, as
    // callers of the fusion expect.
    methodSettings working = *settings;
    struct WriteBack {
        methodSettings* to;
        const methodSettings* from;
        ~WriteBack() { *to = *from; }
    } writeBack{settings, &working};
    settings = &working;
    fusion_detail::WorkerCrewScope crew;  // the stages' workers, joined before this call returns
    FusionPlan p;
    TwoStageScope twoStageScope;
    int32_t result = plan_fusion(*info, numImages, weightBits, accumulatorBits, wrap, *settings, &p);
    if (result < 0) return result;
    if (p.twoStage) twoStageScope.enter();
    std::vector<uint16_t> linear;
    if (p.rgbe && (result = decode_rgbe_shots(clamp_thread_count(options->nThreads), p.n, p.w, p.h, shots, &linear)) < 0)
        return result;
    uint8_t* const images = p.rgbe ? reinterpret_cast<uint8_t*>(linear.data()) : shots;
    uint8_t* const area = work + 2 * p.P * p.spp;

    FusionBuffers b;
    if ((result = place_buffers(p, *options, images, workBytes, area, &b)) < 0) return result;

    // 6. Weights.
    int32_t darkestIndex = 0;
    result = compute_fusion_weights(b.fileMode ? 0 : b.weightThreads, settings, p.n, p.w, p.h, p.spp, p.bitsIn,
                                    weightBits, p.bitsOut == 32, 0, b.fileMode, b.files.source,
                                    static_cast<uint8_t*>(b.rowBuffer.p), images, maskIndex, maskBits, 0,
                                    &darkestIndex, b.weights);
    if (result < 0) return result;
    report_progress(progress, static_cast<float>(p.F));
    if (b.fileMode && std::fwrite(b.weights, p.wBytes, static_cast<size_t>(p.n) * p.pixels, b.files.weights) !=
                          static_cast<size_t>(p.n) * p.pixels)
        return -2;

    // 7-8. Levels and the accumulator's starting values.
    int32_t L = static_cast<int32_t>(std::log(static_cast<double>(std::min(p.w, p.h))) / std::log(2.0)) - 1;
    if (L >= 6 && p.bitsOut == 32) --L;
    if (L < 0) L = 0;
    if (b.fileMode) b.acc = images;
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(p.w, p.h, L, &lv);
    if (b.fileMode) {
        const fusion_detail::RowJob fill = fill_accumulator_job(p, lv, L, static_cast<uint16_t*>(b.acc));
        fill.work(0, fill.rows);
    }

    // 9. Shots from the last to the first, so the weight pyramid overwrites planes already consumed.
    uint16_t* shot = reinterpret_cast<uint16_t*>(work);
    const auto shotDone = [&](int32_t i) {
        report_progress(progress, static_cast<float>(p.F + (p.T - p.F - p.R) * (p.n - i) / p.n));
    };
    fusion_detail::BoostTables boost;  // filled ahead in memory; out of core the collapse makes its own
    if (b.fileMode) {
        for (int32_t i = p.n - 1; i >= 0; --i) {
            if ((result = weight_pyramid_to_file(p, b, L, i, work)) < 0) return result;
            if ((result = load_shot_from_file(p, b, i, shot)) < 0) return result;
            result = fusion_detail::accumulate_image_threaded(1, L, p.w, p.h, p.spp, 16, weightBits, wrap, nullptr,
                                                              b.files.pyramid, static_cast<uint8_t*>(b.rowBuffer.p),
                                                              shot, b.acc);
            if (result < 0) return result;
            shotDone(i);
        }
    } else {
        if (!fusion_detail::size_boost_tables((*settings)[fusion_detail::kSharpnessSlot], L, &boost)) return -4;
        if ((result = accumulate_in_memory(p, b, lv, L, images, shot, &boost, shotDone)) < 0) return result;
    }

    // 10-11.
    b.files.close();
    std::free(b.rowBuffer.p);
    b.rowBuffer.p = nullptr;
    std::free(b.ownWeights.p);
    b.ownWeights.p = nullptr;
    result = fusion_detail::collapse_and_finish_threaded(b.stageThreads, settings, L, p.w, p.h, p.spp, p.firstPassBits,
                                                         16, p.twoStage ? p.w * p.spp : p.rowStrideOut,
                                                         p.twoStage ? 0 : p.channelOrder, wrap, b.acc, work, &boost);
    if (!p.twoStage || result <= 0) return result;
    return second_stage(p, b, options, progress, settings, info, backup, images, maskBits, darkestIndex, workBytes,
                        area, work);
}
