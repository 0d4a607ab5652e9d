/*
 * Runs the whole merge pipeline (alignment, HDR merge, tone mapping and fusion) through
 * runMergeJob on three synthetic exposures from the virtual camera, which are shot once and cached
 * in a static. jobOf wraps those stills as 3-channel pixel views with exposures 1, 4 and 16 and a
 * target size of 128, so each test varies only the presets, the thread count, the flags or the
 * hooks. The tests check that progress reports move forward with fractions in 0..1, that steps are
 * skipped when they are not needed, and that a caller-packed set renders like the job's own
 * packing. They also check that neither the thread count nor a concurrent job changes a byte, that
 * bad jobs throw std::invalid_argument, and that a steady bracket merges without a bright edge.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "Adjustments/EffectPresets.h"
#include "Adjustments/HdrGeneration.h"
#include "Adjustments/MergeJob.h"
#include "app/Alignment.h"
#include "device/VirtualCamera.h"
#include "tonemap/records.h"

namespace {

using adjustments::MergeJob;
using adjustments::MergeProgress;
using adjustments::MergeStep;

// Three shaken exposures of the built-in scene, two stops apart, 160 x 120.
const std::vector<device::Still>& stills() {
    // C++ static initialization runs this lambda once, even when two threads call in, and the
    // vector lives until exit, so the raw pixel pointers jobs borrow from it never dangle.
    static const std::vector<device::Still> shots = [] {
        device::VirtualCamera camera;
        device::RadianceMap scene = device::makeInteriorScene(160, 120);
        std::vector<device::Still> s;
        int index = 0;
        // Shutter times 1/1000, 1/250 and 1/60 at a setting of 100, with indices 0, 1 and 2 passed
        // in shot order.
        for (double t : {1.0 / 1000, 1.0 / 250, 1.0 / 60}) s.push_back(camera.takeStill(scene, {t, 100}, index++));
        return s;
    }();
    return shots;
}

// Copies the first 20 slots of the method's default settings into the preset, so each preset
// carries the stock parameters of its method number.
EffectPreset presetOf(const char* name, int32_t method) {
    methodSettings s;
    default_method_settings(method, &s);
    return EffectPreset(name, method, std::vector<double>(s.slot, s.slot + 20));
}

MergeJob jobOf(std::vector<EffectPreset> presets, int32_t threads) {
    MergeJob job;
    // Each view is a pointer, the width, the height, a row stride of width * 3 and 3 channels,
    // with no copy of the stills.
    for (const device::Still& s : stills()) job.photos.push_back({s.rgb.data(), s.width, s.height, s.width * 3, 3});
    job.exposures = {1.0f, 4.0f, 16.0f};
    // With alignment off, a 160 x 120 bracket comes out at 128 x 96: the width becomes this size
    // and the height keeps the 4:3 ratio.
    job.size = 128;
    job.threadCount = threads;
    job.presets = std::move(presets);
    return job;
}

const std::vector<EffectPreset>& everyMethod() {
    // Methods 10, 15, 1 and 3 in this order; the progress test expects renderings to finish in
    // exactly this order of names.
    static const std::vector<EffectPreset> p = {presetOf("fusion", 10), presetOf("two-stage", 15),
                                                presetOf("method 1", 1), presetOf("method 3", 3)};
    return p;
}

TEST(MergeJob, ReportsEachStepInOrderWithRisingFractions) {
    std::mutex mutex;
    std::vector<MergeProgress> reports;
    int packedCalls = 0;
    MergeJob job = jobOf(everyMethod(), 2);
    // Progress and this hook may come from worker threads, so both append under the same mutex.
    job.packed = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++packedCalls;
        EXPECT_EQ(reports.size(), 1u);  // after the packing started, before anything else
    };
    adjustments::MergeResult r = adjustments::runMergeJob(job, [&](const MergeProgress& p) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(p);
    });
    EXPECT_EQ(packedCalls, 1);
    ASSERT_EQ(r.renderings.size(), 4u);
    for (const auto& image : r.renderings) {
        EXPECT_EQ(image.width, r.width);
        EXPECT_EQ(image.height, r.height);
    }
    // With alignment on, the width may lose some columns below 128 but must stay above 100.
    EXPECT_LE(r.width, 128);
    EXPECT_GT(r.width, 100);

    // Steps never go back, fractions stay in 0..1 and never fall within a step (a preset starts again at 0).
    ASSERT_FALSE(reports.empty());
    // Highest fraction seen per step, indexed by the step's integer value.
    float highest[4] = {0, 0, 0, 0};
    for (size_t i = 1; i < reports.size(); ++i) {
        const MergeProgress &a = reports[i - 1], &b = reports[i];
        ASSERT_LE(static_cast<int>(a.step), static_cast<int>(b.step)) << i;
        EXPECT_GE(b.fraction, 0.0f);
        EXPECT_LE(b.fraction, 1.0f);
        // Fractions are only compared within one step and one preset, because each preset's
        // rendering starts again at 0.
        if (a.step == b.step && a.preset == b.preset) {
            EXPECT_GE(b.fraction, a.fraction) << i;
        }
        float& top = highest[static_cast<int>(b.step)];
        top = std::max(top, b.fraction);
    }
    EXPECT_GE(highest[static_cast<int>(MergeStep::Aligning)], 0.9f);
    EXPECT_GE(highest[static_cast<int>(MergeStep::MergingHdr)], 0.9f);
    std::vector<std::string> rendered;
    for (const MergeProgress& p : reports)
        if (p.step == MergeStep::Rendering && p.fraction == 1.0f) rendered.push_back(p.preset);
    EXPECT_EQ(rendered, (std::vector<std::string>{"fusion", "two-stage", "method 1", "method 3"}));
}

// Method 10 alone needs no HDR merge, and align = false drops the alignment, so neither step may
// ever be reported and the size is exactly 128 x 96.
TEST(MergeJob, FusionAloneSkipsTheHdrMergeAndNoAlignSkipsTheAlignment) {
    std::vector<MergeStep> steps;
    MergeJob job = jobOf({presetOf("fusion", 10)}, 1);
    job.align = false;
    adjustments::MergeResult r =
        adjustments::runMergeJob(job, [&](const MergeProgress& p) { steps.push_back(p.step); });
    EXPECT_EQ(r.width, 128);
    EXPECT_EQ(r.height, 96);
    for (MergeStep s : steps) {
        EXPECT_NE(s, MergeStep::Aligning);
        EXPECT_NE(s, MergeStep::MergingHdr);
    }
}

// A bracket packed by the caller, photo by photo, renders as the photos the job packs itself; a packed set
// that does not hold every photo is refused.
TEST(MergeJob, APackedSetRendersAsThePhotosItHolds) {
    const MergeJob job = jobOf({presetOf("fusion", 10)}, 2);
    // A null progress callback is accepted.
    const adjustments::MergeResult packedByJob = adjustments::runMergeJob(job, nullptr);
    MergeJob prepacked = job;
    int packedSets = 0;
    // When packedSet is given, the job renders the set it returns instead of packing photos
    // itself; the packer takes the width, height, photo count and target size, and take() hands
    // the finished set over.
    prepacked.packedSet = [&] {
        ++packedSets;
        app::SourceSetPacker packer(job.photos[0].width, job.photos[0].height, 3, job.size);
        for (int32_t i = 0; i < 3; ++i) packer.pack(i, job.photos[static_cast<size_t>(i)]);
        return packer.take();
    };
    const adjustments::MergeResult packedAhead = adjustments::runMergeJob(prepacked, nullptr);
    EXPECT_EQ(packedSets, 1);
    EXPECT_EQ(packedAhead.width, packedByJob.width);
    ASSERT_EQ(packedAhead.renderings.size(), 1u);
    EXPECT_EQ(packedAhead.renderings[0].bytes, packedByJob.renderings[0].bytes);
    // Two photos packed for a job that lists three must be refused.
    prepacked.packedSet = [&] { return app::packSourceSet({job.photos[0], job.photos[1]}, job.size); };
    EXPECT_THROW(adjustments::runMergeJob(prepacked, nullptr), std::invalid_argument);
}

TEST(MergeJob, TheThreadCountDoesNotChangeABit) {
    adjustments::MergeResult one = adjustments::runMergeJob(jobOf(everyMethod(), 1), nullptr);
    adjustments::MergeResult four = adjustments::runMergeJob(jobOf(everyMethod(), 4), nullptr);
    ASSERT_EQ(one.renderings.size(), four.renderings.size());
    EXPECT_EQ(one.width, four.width);
    for (size_t i = 0; i < one.renderings.size(); ++i)
        EXPECT_EQ(one.renderings[i].bytes, four.renderings[i].bytes) << everyMethod()[i].displayName();
}

// Two merges at once (alignment, HDR, both tone mappers, both fusions) on two threads give the bytes they give
// one after the other: the engines keep no state between calls, and their random searches draw from
// sequences of their own.
TEST(MergeJob, TwoJobsAtOnceGiveTheBytesOfOneAfterTheOther) {
    // b gets another size and other exposures, so the two jobs do different work at the same time.
    MergeJob a = jobOf(everyMethod(), 2), b = jobOf(everyMethod(), 2);
    b.size = 96;  // another size, so another match cap
    b.exposures = {1.0f, 3.0f, 9.0f};
    const adjustments::MergeResult aloneA = adjustments::runMergeJob(a, nullptr);
    const adjustments::MergeResult aloneB = adjustments::runMergeJob(b, nullptr);
    // Three rounds give the two threads more chances to interleave differently.
    for (int round = 0; round < 3; ++round) {
        adjustments::MergeResult togetherA, togetherB;
        std::thread other([&] { togetherB = adjustments::runMergeJob(b, nullptr); });
        togetherA = adjustments::runMergeJob(a, nullptr);
        other.join();
        ASSERT_EQ(togetherA.renderings.size(), aloneA.renderings.size());
        ASSERT_EQ(togetherB.renderings.size(), aloneB.renderings.size());
        for (size_t i = 0; i < aloneA.renderings.size(); ++i) {
            EXPECT_EQ(togetherA.renderings[i].bytes, aloneA.renderings[i].bytes) << round << " " << i;
            EXPECT_EQ(togetherB.renderings[i].bytes, aloneB.renderings[i].bytes) << round << " " << i;
        }
    }
}

// Three ways a job cannot run: no presets, no photos, or fewer exposures than photos (two for
// three).
TEST(MergeJob, RefusesAJobItCannotRun) {
    MergeJob noPresets = jobOf({}, 1);
    EXPECT_THROW(adjustments::runMergeJob(noPresets, nullptr), std::invalid_argument);
    MergeJob noPhotos = jobOf(everyMethod(), 1);
    noPhotos.photos.clear();
    noPhotos.exposures.clear();
    EXPECT_THROW(adjustments::runMergeJob(noPhotos, nullptr), std::invalid_argument);
    MergeJob fewExposures = jobOf(everyMethod(), 1);
    fewExposures.exposures.pop_back();
    EXPECT_THROW(adjustments::runMergeJob(fewExposures, nullptr), std::invalid_argument);
}

// A steady bracket (here a smooth gradient, where the alignment finds nothing to fix) keeps its last column
// and row: the merged picture gets no bright border.
TEST(MergeJob, ASteadyBracketMergesWithoutABrightEdge) {
    // A hand-built set of three whole RGB pictures one after another, each a gradient scaled by
    // its gain and clipped at 255.
    app::SourceSet set;
    set.width = 120;
    set.height = 90;
    set.numImages = 3;
    for (double gain : {0.25, 1.0, 4.0})
        for (int32_t y = 0; y < set.height; ++y)
            for (int32_t x = 0; x < set.width; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    set.bytes.push_back(static_cast<uint8_t>(std::min(255.0, (20.0 + x + y / 3.0 + 10 * c) * gain)));
    // The assertions check that alignment kept the full 120 x 90, so the last column and row are
    // still present.
    app::alignSourceSet(set, 2, nullptr);
    ASSERT_EQ(set.width, 120);
    ASSERT_EQ(set.height, 90);
    const std::vector<uint8_t> hdr = adjustments::generateHdr(set, {1.0f, 4.0f, 16.0f}, nullptr);

    // Mean luminance of a column or a row of the RGBE rows (four planes of `width` bytes per row).
    const int32_t w = set.width, h = set.height;
    auto luminance = [&](int32_t x, int32_t y) {
        const uint8_t* row = hdr.data() + static_cast<size_t>(y) * w * 4;
        // RGBE decoding: a mantissa scales by 2^(e − 136), so an exponent byte of 136 gives a
        // factor of 1 and a zero exponent means black.
        const double scale = row[3 * w + x] ? std::ldexp(1.0, row[3 * w + x] - 136) : 0.0;
        return (0.2 * row[x] + 0.7 * row[w + x] + 0.1 * row[2 * w + x]) * scale;
    };
    double lastCol = 0, prevCol = 0, lastRow = 0, prevRow = 0;
    for (int32_t y = 0; y < h; ++y) lastCol += luminance(w - 1, y), prevCol += luminance(w - 2, y);
    for (int32_t x = 0; x < w; ++x) lastRow += luminance(x, h - 1), prevRow += luminance(x, h - 2);
    // The summed luminance of the last column or row must lie within 0.8 to 1.25 times that of its
    // inner neighbour.
    EXPECT_LT(lastCol, prevCol * 1.25);
    EXPECT_GT(lastCol, prevCol * 0.8);
    EXPECT_LT(lastRow, prevRow * 1.25);
    EXPECT_GT(lastRow, prevRow * 0.8);
}

}  // namespace
