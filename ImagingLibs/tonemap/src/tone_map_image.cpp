// Method-1 driver: input checks, the optional reduced pre-pass and warm start, the full-size stages and the
// final reproduction, laid out in one caller-owned work buffer.
//
// Work layout in memory: [0, regionSize) input pixels (later the reproduction's output), then the stages'
// area (luminance pyramid, divergence, solver). With useFiles the stages' area starts at 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "driver_input.h"
#include "settings_views.h"
#include "big_buffer.h"
#include "tonemap/local_contrast.h"
#include "tonemap/luminance_pass.h"
#include "tonemap/tm20.h"
#include "tonemap/tone_map_image.h"
#include "tonemap/tone_reproduction.h"

namespace {

uint64_t input_bytes(int32_t kind, const imageInfo& info) {
    if (kind == 0 && info.formatVariant == 0) return 4ull * info.width * info.height;
    const uint64_t b = kind == 0 && info.formatVariant == 10 ? 4 : kind == 1 ? 2 : 1;
    return static_cast<uint64_t>(info.rowStrideIn) * info.height * b;
}

// Samples of level 0 plus `halvings` further levels (ceil), halving only while both sides of the previous
// size are at least `threshold`, else repeating it.
uint64_t halved_samples(int32_t w, int32_t h, int32_t halvings, int32_t threshold) {
    uint64_t total = static_cast<uint64_t>(w) * h;
    for (int32_t i = 0; i < halvings; ++i) {
        if (w >= threshold && h >= threshold) {
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
        total += static_cast<uint64_t>(w) * h;
    }
    return total;
}

int32_t size_measure(int32_t w, int32_t h, bool byWidth) { return byWidth ? w : 3 * h / 4; }

bool has_hdr_extension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strlen(dot + 1) < 3) return false;
    return std::strncmp(dot + 1, "hdr", 3) == 0 || std::strncmp(dot + 1, "HDR", 3) == 0;
}

struct Sizes {
    std::vector<int32_t> w, h;
};

// Steps 5-6: the reduced-size list, full size first, halving (ceiling) until the size measure is at most 1024;
// the tm20 route stops at that size, the multigrid one goes one halving further.
Sizes reduced_sizes(int32_t w, int32_t h, bool tm20Route) {
    const bool byWidth = w > h;
    int32_t rw = w, rh = h, r = 0;
    const int32_t limit = static_cast<int32_t>(std::log2(static_cast<double>(w + h) / 2.0));
    while (size_measure(rw, rh, byWidth) > 1024 && rw > 3 && rh > 3 && r < limit) {
        rw = (rw + 1) / 2;
        rh = (rh + 1) / 2;
        ++r;
    }
    const int32_t nSizes = tm20Route ? r + 1 : r + 2;
    Sizes sizes;
    sizes.w.push_back(w);
    sizes.h.push_back(h);
    for (int32_t i = 1; i < nSizes; ++i) {
        sizes.w.push_back((sizes.w.back() + 1) / 2);
        sizes.h.push_back((sizes.h.back() + 1) / 2);
    }
    return sizes;
}


// The reduced pre-pass's result: the exp-domain plane of the reduced size at the start of `work`.
struct PrePass {
    tonemap_detail::BigPtr<uint8_t> work;
    int32_t levels = 0;
    bool done = false;
};

// Step 8: the input resampled to the last size of the list into `scratch`, then the luminance pass and the
// local operator of the route on it, without progress. -4 when the reduced work buffer cannot be had; a stage
// that fails leaves pre->done false.
int32_t run_pre_pass(int32_t kind, const imageInfo& info, const Sizes& sizes, const methodSettings& settings,
                     int32_t nThreads, const lumStats& stats, const float* expTable, const float* gammaTable,
                     const uint8_t* source, uint8_t* scratch, PrePass* pre) {
    const bool tm20Route = tonemap_detail::DetailSettings::of(settings).smoothingMode > 0.0f;
    imageInfo red = info;
    red.width = sizes.w.back();
    red.height = sizes.h.back();
    red.bitsPerSample = red.bitsPerSampleOut = 8;
    red.rowStrideIn = red.rowStrideOut = red.width * info.samplesPerPixel;
    uint64_t redWork = 0;
    pre->levels = tone_map_memory_needed(kind, &red, &settings, nullptr, &redWork);
    pre->work = tonemap_detail::big_alloc<uint8_t>(redWork);
    if (!pre->work) return -4;
    std::memset(pre->work.get(), 0, redWork);
    const int32_t format = info.formatVariant == 10 ? 323 : info.bitsPerSample;
    int32_t rc = tonemap_detail::resample(info, red.width, red.height, format, source, scratch);
    optimParam redOptim;
    init_optim_param(&redOptim);
    redOptim.nThreads = nThreads;
    float* rw = reinterpret_cast<float*>(pre->work.get());
    lumStats redStats = stats;
    const progressCallback none;
    if (rc > 0) {
        rc = tm20Route ? luminance_pass_tm20(kind, &red, &settings, pre->levels, &redStats, expTable, gammaTable,
                                             &redOptim, none, scratch, rw)
                       : luminance_pass_local(kind, &red, &settings, &redStats, expTable, gammaTable, &redOptim, none,
                                              scratch, rw);
    }
    if (rc >= 0) {
        rc = tm20Route ? run_tm20_levels(&red, std::max(1, pre->levels - 1), &settings, &redOptim, none, rw)
                       : local_contrast_operator(&red, red.width >> pre->levels, red.height >> pre->levels,
                                                 pyramid_size(red.width, red.height), 0, pre->levels, &settings,
                                                 &redOptim, nullptr, none, rw);
    }
    pre->done = rc >= 0;
    return 0;
}

// Step 13: the pre-pass's plane upsampled level by level from the last plane of the size list to the first,
// laid out one after another from `planes`, then the natural log of the full-size plane. False when an
// upsampling fails.
bool warm_start(const Sizes& sizes, const PrePass& pre, bool wrap, float* planes) {
    std::vector<uint64_t> offsets(sizes.w.size());
    uint64_t off = 0;
    for (std::size_t i = 0; i < sizes.w.size(); ++i) {
        offsets[i] = off;
        off += static_cast<uint64_t>(sizes.w[i]) * sizes.h[i];
    }
    const std::size_t last = sizes.w.size() - 1;
    std::memcpy(planes + offsets[last], pre.work.get(),
                sizeof(float) * static_cast<uint64_t>(sizes.w[last]) * sizes.h[last]);
    for (std::size_t i = last; i-- > 0;)
        if (upsample_level(sizes.w[i], sizes.h[i], sizes.w[i + 1], sizes.h[i + 1], wrap ? 1 : 0, planes + offsets[i + 1],
                           planes + offsets[i]) != sizes.h[i])
            return false;
    const uint64_t n0 = static_cast<uint64_t>(sizes.w[0]) * sizes.h[0];
    for (uint64_t i = 0; i < n0; ++i) planes[i] = static_cast<float>(std::log(static_cast<double>(planes[i])));
    return true;
}


// What the full-size stages of one call share.
struct FullRun {
    int32_t kind = 0;
    const imageInfo* info = nullptr;
    const optimParam* optim = nullptr;
    methodSettings settings{};  // the caller's, with a negative SmoothingMode read as the multigrid route
    bool tm20Route = false;
    lumStats* stats = nullptr;
    const float* expTable = nullptr;
    const float* gammaTable = nullptr;
    const progressCallback* cb = nullptr;
    const uint8_t* caller = nullptr;  // the caller's pixels; null reads the Radiance file
    uint8_t* work = nullptr;
    int32_t w = 0, h = 0;
    uint64_t n0 = 0, inBytes = 0, regionSize = 0, pyramidSamples = 0;
};

// Step 1: without a buffer the source must be a Radiance file. 0, -10 or -11.
int32_t check_source(const void* input, const optimParam& optim) {
    if (input) return 0;
    if (!optim.sourceFile) {
        imaging_core::diagnostic_out("Input buffer is null and optimParam.sourceFile null as well\n");
        return -10;
    }
    if (!has_hdr_extension(optim.sourceFile)) {
        imaging_core::diagnostic_out("optimParam.sourceFile is not a Radiance (.hdr) file\n");
        return -11;
    }
    return 0;
}

// Step 4: the file read early for the pre-pass, into *source. -12 when work cannot hold the input twice.
int32_t read_source_early(const FullRun& r, uint64_t workSize, std::unique_ptr<uint8_t[]>* fileCopy,
                          const uint8_t** source) {
    uint8_t* at;
    if (r.optim->useFiles) {
        // Out of core the work buffer is only regionSize long and the pre-pass resamples into its start.
        fileCopy->reset(new (std::nothrow) uint8_t[r.inBytes]);
        if (!*fileCopy) return -4;
        at = fileCopy->get();
    } else {
        if (workSize < 2 * r.inBytes) {
            imaging_core::diagnostic_out("work has %zu bytes allocated, which is less than twice the size of the input image %zu\n",
                        static_cast<std::size_t>(workSize), static_cast<std::size_t>(r.inBytes));
            return -12;
        }
        at = r.work + r.inBytes;
    }
    const int32_t rc = tonemap_detail::read_radiance(r.optim->sourceFile, r.w, r.h, at);
    if (rc < 0) return rc - 100;
    *source = at;
    return 0;
}

// The full-size pixels at work's start: the caller's, or the file read again (the pre-pass may have used
// the space of its first read).
int32_t place_input(const FullRun& r) {
    if (r.caller) {
        std::memcpy(r.work, r.caller, r.inBytes);
        return 0;
    }
    const int32_t rc = tonemap_detail::read_radiance(r.optim->sourceFile, r.w, r.h, r.work);
    return rc < 0 ? rc - 100 : 0;
}

// Step 9: the input of the luminance pass. In memory the pixels sit at work's start; out of core the stages
// use work's start, so the pass reads the caller's buffer (or a private copy of the file) and the
// reproduction reads pixelFile, written here.
int32_t stage_input(const FullRun& r, std::unique_ptr<uint8_t[]>* fileCopy, const void** passInput) {
    *passInput = r.work;
    if (!r.optim->useFiles) return r.info->formatVariant == 0 ? place_input(r) : 0;
    if (!r.optim->pixelFile) return -13;
    if (!r.caller && !*fileCopy) {
        fileCopy->reset(new (std::nothrow) uint8_t[r.inBytes]);
        if (!*fileCopy) return -4;
        const int32_t rc = tonemap_detail::read_radiance(r.optim->sourceFile, r.w, r.h, fileCopy->get());
        if (rc < 0) return rc - 100;
    }
    *passInput = r.caller ? static_cast<const void*>(r.caller) : fileCopy->get();
    FILE* pf = std::fopen(r.optim->pixelFile, "wb");
    if (!pf) return -13;
    const bool ok = std::fwrite(*passInput, 1, r.inBytes, pf) == r.inBytes;
    std::fclose(pf);
    return ok ? 0 : -13;
}

// Step 10: the full-size luminance pass of the route.
int32_t full_luminance_pass(const FullRun& r, const imageInfo& full, const optimParam& stageOptim, int32_t nLevels,
                            const void* passInput, float* area) {
    const int32_t passKind = r.info->formatVariant > 0 ? -1 : r.kind;
    void* in = const_cast<void*>(passInput);
    return r.tm20Route ? luminance_pass_tm20(passKind, &full, &r.settings, nLevels, r.stats, r.expTable, r.gammaTable,
                                             &stageOptim, *r.cb, in, area)
                       : luminance_pass_local(passKind, &full, &r.settings, r.stats, r.expTable, r.gammaTable,
                                              &stageOptim, *r.cb, in, area);
}

// Step 11: out of core the multigrid reads its divergence from tempPath1, left open for it.
int32_t write_divergence(const FullRun& r, const float* area, FILE** file) {
    *file = r.optim->tempPath1 ? std::fopen(r.optim->tempPath1, "wb+") : nullptr;
    if (!*file) {
        imaging_core::diagnostic_out("can not open temporary file iofpTempPath1");
        return -150;
    }
    if (std::fwrite(area, sizeof(float), r.n0, *file) != r.n0) {
        imaging_core::diagnostic_out("could not write to temporary file iofpTempPath1");
        std::fclose(*file);
        *file = nullptr;
        return -151;
    }
    return 0;
}

// Step 14: the local operator of the route. The tm20 route solves at least one level, also on tiny images.
int32_t run_local_operator(const FullRun& r, const imageInfo& full, const optimParam& stageOptim, int32_t nLevels,
                           FILE* divergenceFile, float* area) {
    if (r.tm20Route) return run_tm20_levels(&full, std::max(1, nLevels - 1), &r.settings, &stageOptim, *r.cb, area);
    const bool warm = stageOptim.mode == 1 && !r.optim->useFiles;
    return local_contrast_operator(&full, r.w >> nLevels, r.h >> nLevels, r.pyramidSamples, r.regionSize, nLevels,
                                   &r.settings, &stageOptim, divergenceFile, *r.cb,
                                   warm ? reinterpret_cast<float*>(r.work) : area);
}

// Steps 16-18: the result plane in its own buffer, the pixels at work's start, the final reproduction, and
// its rows moved to the start of work.
int32_t reproduce(const FullRun& r, const imageInfo& full, const optimParam& stageOptim, const float* area) {
    tonemap_detail::BigPtr<float> luminance = tonemap_detail::big_alloc<float>(r.n0);
    if (!luminance) return -304;
    std::memcpy(luminance.get(), area, sizeof(float) * r.n0);
    uint8_t* output = r.optim->useFiles ? r.work : r.work + r.regionSize;
    if (!r.optim->useFiles && r.info->formatVariant == 0) {
        const int32_t placed = place_input(r);
        if (placed < 0) return placed;
    }
    const int32_t reproKind = r.info->formatVariant == 10 ? 10 : r.kind;
    const progressCallback none;
    const int32_t rc = calc_tm3(reproKind, &full, &r.settings, r.stats, r.expTable, r.gammaTable, &stageOptim,
                                r.info->formatVariant != 0 ? none : *r.cb, r.work, luminance.get(), output);
    if (rc < 0) return rc;
    if (output != r.work)
        std::memmove(r.work, output,
                     static_cast<uint64_t>(r.info->rowStrideOut) * r.h * (r.info->bitsPerSampleOut / 8));
    report_progress(*r.cb, 1.0f);
    return rc;
}

}  // namespace

int32_t tone_map_memory_needed(int32_t kind, const imageInfo* info, const methodSettings* settings,
                               uint64_t* regionPyramid, uint64_t* workSize) {
    const tonemap_detail::DetailSettings d = tonemap_detail::DetailSettings::of(*settings);
    const int32_t w = info->width, h = info->height;
    const uint64_t inBytes = input_bytes(kind, *info);
    const int32_t extra = d.smoothingMode == 0.0f ? 2 - static_cast<int32_t>(d.smoothingWord) : 0;
    auto lsize = [](int32_t v) {
        return v > 0 ? static_cast<int32_t>(std::log2(static_cast<double>(v) * 0.03125) + 0.5) : 0;
    };
    const int32_t L = std::max(1, (extra + lsize(w) + lsize(h)) / 2);
    const uint64_t samplesA = halved_samples(w, h, d.smoothingMode != 0.0f ? L + 3 : 4, 6);
    const uint64_t samplesB = halved_samples(w, h, L, 10);
    const uint64_t pyramidBytes = 4 * std::max(samplesA, samplesB);
    const uint64_t regionSize = std::max(pyramidBytes, inBytes);
    const uint64_t outRows = static_cast<uint64_t>(info->rowStrideIn) * h * (info->bitsPerSampleOut / 8);
    if (regionPyramid) {
        regionPyramid[0] = regionSize;
        regionPyramid[1] = samplesB;
    }
    if (workSize) *workSize = regionSize + std::max(pyramidBytes, outRows);
    const auto flog2 = [](int32_t v) { return v > 0 ? static_cast<int32_t>(std::floor(std::log2(static_cast<double>(v)))) : 0; };
    return std::max(1, std::min({L, flog2(w) - 1, flog2(h) - 1}));
}

int32_t tone_map_image(int32_t kind, const imageInfo* info, optimParam* optim, const methodSettings* callerSettings,
                       lumStats* stats, const float* expTable, const float* gammaTable, const progressCallback& cb,
                       const void* input, void* workPtr) {
    int32_t rc = check_source(input, *optim);
    if (rc < 0) return rc;
    const int32_t w = info->width, h = info->height;
    // Every stage needs at least 10 x 10 pixels; smaller images would run on unset memory.
    if (w < 10 || h < 10) return -3;
    FullRun r;
    r.kind = kind;
    r.info = info;
    r.optim = optim;
    // A negative SmoothingMode would mix the two routes; it means the multigrid route.
    r.settings = *callerSettings;
    if (r.settings[16] < 0.0f) r.settings[16] = 0.0f;
    const tonemap_detail::DetailSettings d = tonemap_detail::DetailSettings::of(r.settings);
    r.tm20Route = d.smoothingMode > 0.0f;
    r.stats = stats;
    r.expTable = expTable;
    r.gammaTable = gammaTable;
    r.cb = &cb;
    r.caller = static_cast<const uint8_t*>(input);
    r.w = w;
    r.h = h;

    // 2-3. Mode and sizes.
    if (d.smoothingMode == 1.0f) optim->mode = 0;
    uint64_t rp[2] = {0, 0};
    uint64_t workSize = 0;
    int32_t nLevels = tone_map_memory_needed(kind, info, &r.settings, rp, &workSize);
    r.regionSize = rp[0];
    r.pyramidSamples = rp[1];
    if (optim->useFiles) workSize = r.regionSize;
    if (!workPtr) return -400;
    r.work = static_cast<uint8_t*>(workPtr);
    r.inBytes = input_bytes(kind, *info);
    r.n0 = static_cast<uint64_t>(w) * h;

    // 4. A file read early for the pre-pass.
    const uint8_t* source = r.caller;
    std::unique_ptr<uint8_t[]> fileCopy;
    if (!input && optim->mode == 1) {
        rc = read_source_early(r, workSize, &fileCopy, &source);
        if (rc < 0) return rc;
    }

    // 5-6. Pre-pass decision and the reduced-size list.
    if (optim->mode == 1 && size_measure(w, h, w > h) <= 512) optim->mode = 0;
    const Sizes sizes = optim->mode == 1 || optim->mode == 9 ? reduced_sizes(w, h, r.tm20Route) : Sizes{};
    // 7. Size query.
    if (optim->mode == 9) {
        const int32_t wh[2] = {sizes.w.back(), sizes.h.back()};
        std::memcpy(r.work, wh, sizeof wh);
        return static_cast<int32_t>(sizes.w.size());
    }

    // 8. Reduced pre-pass.
    PrePass pre;
    if (optim->mode == 1) {
        rc = run_pre_pass(kind, *info, sizes, r.settings, optim->nThreads, *stats, expTable, gammaTable, source,
                          r.work, &pre);
        if (rc < 0) return rc;
        if (!pre.done) optim->mode = 0;  // an unfinished pre-pass gives no warm start
    }

    // 9-10. The full-size input and luminance pass.
    const void* passInput = nullptr;
    rc = stage_input(r, &fileCopy, &passInput);
    if (rc < 0) return rc;
    const imageInfo full = *info;
    optimParam stageOptim = *optim;
    float* area = reinterpret_cast<float*>(optim->useFiles ? r.work : r.work + r.regionSize);
    rc = full_luminance_pass(r, full, stageOptim, nLevels, passInput, area);
    if (rc < 0) return rc;

    // 11-12.
    FILE* divergenceFile = nullptr;
    if (optim->useFiles && !r.tm20Route) {
        rc = write_divergence(r, area, &divergenceFile);
        if (rc < 0) return rc;
    }
    report_progress(cb, 0.4f);

    // 13. Warm start from the pre-pass: upsample plane by plane and take the log of level 0.
    // The estimate feeds the multigrid; out of core the tm20 route keeps its divergence pyramid there.
    if (optim->mode == 1 && pre.done && !(r.tm20Route && optim->useFiles)) {
        if (warm_start(sizes, pre, d.pano, reinterpret_cast<float*>(r.work)))
            nLevels = std::min(nLevels, pre.levels);
        else
            optim->mode = 0;
    }
    pre.work.reset();
    stageOptim.mode = optim->mode;

    // 14. Local operator.
    rc = run_local_operator(r, full, stageOptim, nLevels, divergenceFile, area);
    if (rc < 0) return rc;
    report_progress(cb, 0.8f);

    // 16-18. Final reproduction.
    return reproduce(r, full, stageOptim, area);
}
