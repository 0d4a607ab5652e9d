// Exposure-fusion driver: weight maps, per-shot weight and image pyramids accumulated into one pyramid,
// collapse and finishing; buffers carved from the caller's work buffer, allocated, or kept in three temp
// files; and the two-stage variant, which fuses the first result once more with a brightened copy of the
// darkest shot.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fusion/fusion.h"
#include "tonemap/rgbe_encode.h"
#include "pyramid_levels.h"
#include "row_bands.h"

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

// `rows` rows of 8- or 16-bit samples onto the 15-bit scale of the image pyramid.
void scale_shot_rows(int32_t bitsIn, size_t rowSamples, const uint8_t* src, uint16_t* dst, int32_t rows) {
    const size_t count = rowSamples * static_cast<size_t>(rows);
    if (bitsIn == 16) {
        const uint16_t* s16 = reinterpret_cast<const uint16_t*>(src);
        for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint16_t>(s16[k] >> 1);
    } else {
        for (size_t k = 0; k < count; ++k) dst[k] = static_cast<uint16_t>(src[k] << 7);
    }
}

// RGBE shots (planar rows: R, G and B mantissas and the exponents, width bytes each) as 16-bit linear RGB,
// 1.0 at 65535 and brighter values held there.
int32_t decode_rgbe_shots(int32_t n, int32_t w, int32_t h, const uint8_t* shots, std::vector<uint16_t>* out) {
    const size_t pixels = static_cast<size_t>(w) * h;
    try {
        out->resize(static_cast<size_t>(n) * pixels * 3);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    float table[256];
    rgbe_exponent_table(table, -8);
    const size_t row = static_cast<size_t>(w) * 4;
    uint16_t* o = out->data();
    for (size_t r = 0; r < static_cast<size_t>(n) * h; ++r) {
        const uint8_t* in = shots + r * row;
        for (int32_t x = 0; x < w; ++x, o += 3) {
            float c[3];
            rgbe_to_float(in, table, w, 2 * static_cast<uint64_t>(w), 3 * static_cast<uint64_t>(w), x, &c[0], &c[1],
                          &c[2]);
            for (int k = 0; k < 3; ++k)
                o[k] = static_cast<uint16_t>(c[k] >= 1.0f ? 65535 : static_cast<int32_t>(c[k] * 65535.0f + 0.5f));
        }
    }
    return 0;
}

// The 16-bit picture (1.0 at 65535) as RGBE rows of 4 x w bytes.
void encode_rgbe_rows(int32_t w, int32_t h, const uint16_t* picture, uint8_t* out) {
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* R = out + static_cast<size_t>(y) * w * 4;
        const uint16_t* p = picture + static_cast<size_t>(y) * w * 3;
        for (int32_t x = 0; x < w; ++x, p += 3)
            tonemap_detail::encode_rgbe(p[0] / 65535.0f, p[1] / 65535.0f, p[2] / 65535.0f, R + x, R + w + x,
                                        R + 2 * w + x, R + 3 * w + x);
    }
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

int32_t fuse_exposures(optimParam* options, const progressCallback& progress, methodSettings* settings,
                       int32_t numImages, imageInfo* info, int32_t weightBits, int32_t accumulatorBits, int32_t wrap,
                       float /*unusedFloat*/, int32_t /*unusedWord*/, uint8_t* backup, uint8_t* shots,
                       const int32_t* maskIndex, const uint8_t* maskBits, size_t workBytes, uint8_t* work) {
    if (options == nullptr || settings == nullptr || info == nullptr || shots == nullptr || work == nullptr) return -1;
    fusion_detail::WorkerCrewScope crew;  // the stages' workers, joined before this call returns
    const int32_t n = numImages, w = info->width, h = info->height, spp = info->samplesPerPixel;
    const int32_t bitsOut = info->bitsPerSampleOut;
    // RGBE shots run through the 16-bit route as linear samples and come out as RGBE rows.
    const bool rgbe = info->bitsPerSample == 32;
    const int32_t bitsIn = rgbe ? 16 : info->bitsPerSample;
    const int32_t rowStrideOut = info->rowStrideOut, channelOrder = info->channelOrder;
    if (n < 1 || w < 1 || h < 1 || spp < 1 || (weightBits != 8 && weightBits != 16 && weightBits != 32)) return -1;
    methodSettings& s = *settings;
    const float slot1OnEntry = s[1];

    // 1-2. Progress plan, and the two-stage variant's first-pass settings.
    double F = bitsOut == 32 ? 0.1 : 0.3, T = 1.0, R = 0.2;
    double exponent = 1.0;
    TwoStageScope twoStageScope;
    const bool twoStage = s[9] == 1.0f;
    if (twoStage) {
        twoStageScope.enter();
        s[1] = static_cast<float>(s[2] > 0 ? s[2] * 0.4 : s[2] * 0.8);
        s[2] = 0.0f;
        s[10] = 5.625f;
        exponent = std::max(0.5, (s[0] > 0 ? s[0] / 10.0 : s[0] / 20.0) + 1.2);
        s[0] = 0.0f;
        s[18] = 1.0f;
        F *= 0.4;
        T = 0.4;
        R = 0.08;
    }

    // 3. 8- and 16-bit shots into 8- or 16-bit pictures through the 16-bit accumulator; RGBE shots (with the
    // 32-bit accumulator request) into RGBE rows, through the same 16-bit accumulator.
    if (rgbe ? (bitsOut != 32 || accumulatorBits != 32)
             : ((bitsIn != 8 && bitsIn != 16) || (bitsOut != 8 && bitsOut != 16) || accumulatorBits != 16))
        return -2;
    std::vector<uint16_t> linear;
    if (rgbe) {
        if (spp != 3) return -1;
        const int32_t rc = decode_rgbe_shots(n, w, h, shots, &linear);
        if (rc < 0) return rc;
    }
    uint8_t* const images = rgbe ? reinterpret_cast<uint8_t*>(linear.data()) : shots;

    const size_t P = pyramid_size(w, h);
    const size_t pixels = static_cast<size_t>(w) * h;
    const size_t inBytes = static_cast<size_t>(bitsIn / 8);
    const size_t wBytes = static_cast<size_t>(weightBits / 8);
    const size_t accBytes = P * spp * sizeof(uint16_t);
    const size_t imagesBytes = static_cast<size_t>(n) * pixels * spp * inBytes;
    uint8_t* const area = work + 2 * P * spp;

    // 4. File mode reuses the images buffer for the weight maps and then the accumulator, so both must fit
    // there (and the weight pyramid in the output area); the two-stage variant always runs in memory.
    bool fileMode = !rgbe && options->useFiles != 0 && options->sourceFile != nullptr && options->tempPath1 != nullptr &&
                    options->tempPath2 != nullptr && (n >= 3 || bitsIn >= 16) && !twoStage &&
                    static_cast<size_t>(n) * pixels * wBytes <= imagesBytes && accBytes <= imagesBytes &&
                    P * wBytes <= 2 * P * spp;
    int32_t weightThreads = options->nThreads;
    TempFiles files;
    Owned rowBuffer;
    if (fileMode && !files.open(options)) fileMode = false;
    if (fileMode) {
        rowBuffer.p = std::calloc(static_cast<size_t>(n) * w * spp, inBytes);
        if (rowBuffer.p == nullptr) return -4;
        if (std::fwrite(images, 1, imagesBytes, files.source) != imagesBytes || std::fflush(files.source) != 0) {
            files.close();
            fileMode = false;
            weightThreads = 0;
        }
    }

    // 5. Accumulator and weight planes: carved after the output area when they fit, else allocated.
    Owned ownAccumulator, ownWeights;
    void* acc = nullptr;
    void* weights = nullptr;
    bool accCarved = false;
    if (fileMode) {
        weights = images;
    } else {
        const size_t weightPlaneBytes = (static_cast<size_t>(n - 1) * pixels + P) * wBytes;
        if (workBytes >= accBytes) {
            acc = area;
            accCarved = true;
        } else if ((acc = ownAccumulator.p = std::calloc(accBytes, 1)) == nullptr) {
            return -4;
        }
        if (workBytes >= accBytes + weightPlaneBytes)
            weights = area + accBytes;
        else if ((weights = ownWeights.p = std::calloc(weightPlaneBytes, 1)) == nullptr)
            return -4;
    }

    // Later stages split rows over workers in memory; out of core they read the temp files row by row.
    const int32_t stageThreads = fileMode ? 1 : clamp_thread_count(weightThreads);

    // 6. Weights.
    int32_t darkestIndex = 0;
    int32_t result = compute_fusion_weights(fileMode ? 0 : weightThreads, settings, n, w, h, spp, bitsIn, weightBits,
                                            bitsOut == 32, 0, fileMode, files.source,
                                            static_cast<uint8_t*>(rowBuffer.p), images, maskIndex, maskBits, 0,
                                            &darkestIndex, weights);
    if (result < 0) return result;
    report_progress(progress, static_cast<float>(F));
    if (fileMode && std::fwrite(weights, wBytes, static_cast<size_t>(n) * pixels, files.weights) !=
                        static_cast<size_t>(n) * pixels)
        return -2;

    // 7-8. Levels; band levels start at the 32767 offset, the residual at 0.
    int32_t L = static_cast<int32_t>(std::log(static_cast<double>(std::min(w, h))) / std::log(2.0)) - 1;
    if (L >= 6 && bitsOut == 32) --L;
    if (L < 0) L = 0;
    if (fileMode) acc = images;
    uint16_t* acc16 = static_cast<uint16_t*>(acc);
    fusion_detail::PyramidLevels lv;
    fusion_detail::pyramid_levels(w, h, L, &lv);
    // Filled in blocks over the workers: this is the first touch of most of the accumulator's pages.
    const size_t bandEnd = lv.offset[L] * spp, accSamples = P * spp, block = size_t{1} << 16;
    fusion_detail::run_large_row_bands(
        stageThreads, static_cast<int32_t>((accSamples + block - 1) / block), block, [&](int32_t first, int32_t count) {
            const size_t from = static_cast<size_t>(first) * block;
            const size_t to = std::min(accSamples, static_cast<size_t>(first + count) * block);
            std::fill(acc16 + from, acc16 + std::clamp(bandEnd, from, to), uint16_t{32767});
            std::fill(acc16 + std::clamp(bandEnd, from, to), acc16 + to, uint16_t{0});
            return count;
        });

    // 9. Shots from the last to the first, so the weight pyramid overwrites planes already consumed.
    uint16_t* shot = reinterpret_cast<uint16_t*>(work);
    uint8_t* lastPlane = static_cast<uint8_t*>(weights) + static_cast<size_t>(n - 1) * pixels * wBytes;
    const size_t rowSamples = static_cast<size_t>(w) * spp;
    for (int32_t i = n - 1; i >= 0; --i) {
        const void* weightPyramid = nullptr;
        if (fileMode) {
            if (fseeko(files.weights, static_cast<off_t>(static_cast<size_t>(i) * pixels * wBytes), SEEK_SET) != 0)
                return -3;
            const size_t got = std::fread(work, wBytes, pixels, files.weights);
            if (got != pixels) {
                std::fprintf(stderr, "could not read fpPoids - returned %d instead of %d\n", static_cast<int>(got),
                             static_cast<int>(pixels));
                return -3;
            }
            build_weight_pyramid(L, w, h, weightBits, wrap, work);
            if (fseeko(files.pyramid, 0, SEEK_SET) != 0) return -3;
            if (std::fwrite(work, wBytes, P, files.pyramid) != P || std::fflush(files.pyramid) != 0) return -2;
        } else {
            if (i != n - 1)
                std::memcpy(lastPlane, static_cast<uint8_t*>(weights) + static_cast<size_t>(i) * pixels * wBytes,
                            pixels * wBytes);
            fusion_detail::build_weight_pyramid_threaded(stageThreads, L, w, h, weightBits, wrap, lastPlane);
            weightPyramid = lastPlane;
        }

        // The shot on the 15-bit scale.
        if (fileMode) {
            for (int32_t y = 0; y < h; ++y) {
                const off_t at = static_cast<off_t>((static_cast<size_t>(i) * pixels * spp + y * rowSamples) * inBytes);
                if (fseeko(files.source, at, SEEK_SET) != 0) return -3;
                const size_t got = std::fread(rowBuffer.p, inBytes, rowSamples, files.source);
                if (got != rowSamples) {
                    std::fprintf(stderr, "could not read fpSource - returned %d instead of %d  at  %d\n",
                                 static_cast<int>(got), static_cast<int>(rowSamples), y);
                    return -3;
                }
                scale_shot_rows(bitsIn, rowSamples, static_cast<const uint8_t*>(rowBuffer.p), shot + y * rowSamples, 1);
            }
        } else {
            const uint8_t* src = images + static_cast<size_t>(i) * pixels * spp * inBytes;
            fusion_detail::run_large_row_bands(stageThreads, h, rowSamples, [&](int32_t first, int32_t count) {
                scale_shot_rows(bitsIn, rowSamples, src + static_cast<size_t>(first) * rowSamples * inBytes,
                                shot + static_cast<size_t>(first) * rowSamples, count);
                return count;
            });
        }

        result = fusion_detail::accumulate_image_threaded(stageThreads, L, w, h, spp, 16, weightBits, wrap,
                                                          weightPyramid, fileMode ? files.pyramid : nullptr,
                                                          static_cast<uint8_t*>(rowBuffer.p), shot, acc);
        if (result < 0) return result;
        report_progress(progress, static_cast<float>(F + (T - F - R) * (n - i) / n));
    }

    // 10-11.
    files.close();
    std::free(rowBuffer.p);
    rowBuffer.p = nullptr;
    std::free(ownWeights.p);
    ownWeights.p = nullptr;
    if (rgbe) {
        // Finished at 16 bits in a picture of its own, then written as RGBE rows at the start of work.
        std::vector<uint16_t> picture;
        try {
            picture.resize(pixels * 3);
        } catch (const std::bad_alloc&) {
            return -4;
        }
        result = fusion_detail::collapse_and_finish_threaded(stageThreads, settings, L, w, h, spp, 16, 16, w * spp,
                                                             channelOrder, wrap, acc, picture.data());
        if (result > 0) encode_rgbe_rows(w, h, picture.data(), work);
        return result;
    }
    result = fusion_detail::collapse_and_finish_threaded(stageThreads, settings, L, w, h, spp, bitsOut, 16,
                                                         twoStage ? w * spp : rowStrideOut,
                                                         twoStage ? 0 : channelOrder, wrap, acc, work);
    if (!twoStage || result <= 0) return result;

    // 12. Second stage: the first result and a brightened copy of the darkest shot, fused in memory.
    s[1] = slot1OnEntry;
    s[2] = 0.0f;
    const size_t imageBytes8 = pixels * spp;
    if (backup != nullptr) std::memcpy(backup, images, 2 * imageBytes8);
    uint8_t* S = static_cast<uint8_t*>(acc);
    if (bitsIn == 16) {
        const uint16_t* d16 = reinterpret_cast<const uint16_t*>(images) + static_cast<size_t>(darkestIndex) * imageBytes8;
        for (size_t k = 0; k < imageBytes8; ++k) S[k] = static_cast<uint8_t>(d16[k] >> 8);
    } else {
        std::memcpy(S, images + static_cast<size_t>(darkestIndex) * imageBytes8, imageBytes8);
    }
    int64_t hist[256] = {};
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* q = S + p * spp;
        ++hist[std::min(255, (51 * q[0] + 179 * q[(spp - 1) / 2] + 25 * q[spp - 1]) >> 8)];
    }
    const int64_t whiteCount = static_cast<int64_t>(static_cast<double>(static_cast<float>(pixels)) * 0.9999);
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
        const float v = static_cast<float>(255.0 * std::pow(static_cast<double>(x) / 255.0, exponent));
        lut[i] = static_cast<uint8_t>(std::min(255, static_cast<int32_t>(v + 0.5f)));
    }
    for (size_t k = 0; k < imageBytes8; ++k) S[k] = lut[S[k]];

    if (bitsOut == 16) {
        const uint16_t* r16 = reinterpret_cast<const uint16_t*>(work);
        for (size_t k = 0; k < imageBytes8; ++k) images[k] = static_cast<uint8_t>(r16[k] >> 8);
    } else {
        std::memcpy(images, work, imageBytes8);
    }
    std::memcpy(images + imageBytes8, S, imageBytes8);
    std::memset(acc, 0, accBytes);

    init_image_info(info);
    info->width = w;
    info->height = h;
    info->samplesPerPixel = spp;
    info->bitsPerSampleOut = bitsOut;
    info->rowStrideOut = rowStrideOut;
    info->channelOrder = channelOrder;
    info->bitsPerSample = 8;
    info->rowStrideIn = 0;
    imageInfo infoCopy = *info;
    optimParam optionsCopy = *options;
    uint8_t* freePlace = accCarved ? area + accBytes : area;
    const size_t freeBytes = accCarved ? workBytes - accBytes : workBytes;
    result = fuse_in_memory(2, &infoCopy, &optionsCopy, progress, settings, wrap, images, 0, maskBits,
                            static_cast<int16_t*>(acc), freeBytes, freePlace, work);
    if (backup != nullptr) std::memcpy(images, backup, 2 * imageBytes8);
    return result;
}
