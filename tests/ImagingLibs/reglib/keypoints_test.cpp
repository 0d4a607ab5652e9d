#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "detector.h"
#include "pooled_stages.h"
#include "reglib/keypoints.h"
#include "reglib/matching.h"
#include "reglib/reglib.h"

namespace {

struct Blob {
    double x, y, amplitude;
};

std::vector<uint8_t> blobTile(int32_t w, int32_t h, const std::vector<Blob>& blobs, double sigma = 2.0) {
    std::vector<double> v(static_cast<size_t>(w) * h, 128.0);
    for (const Blob& b : blobs)
        for (int32_t y = std::max(0, static_cast<int32_t>(b.y) - 12); y < std::min(h, static_cast<int32_t>(b.y) + 13); ++y)
            for (int32_t x = std::max(0, static_cast<int32_t>(b.x) - 12); x < std::min(w, static_cast<int32_t>(b.x) + 13);
                 ++x)
                v[static_cast<size_t>(y) * w + x] +=
                    b.amplitude * std::exp(-((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (2 * sigma * sigma));
    std::vector<uint8_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<uint8_t>(std::clamp(std::lround(v[i]), 0L, 255L));
    return out;
}

struct Keys {
    std::vector<int32_t> x, y, code;
    std::vector<float> desc;
    int32_t count = 0;
};

Keys detect(const std::vector<uint8_t>& luma, int32_t w, int32_t h, int32_t limit = kKeypointLimit,
           int32_t octaves = 1) {
    Keys k;
    k.x.resize(limit + 1);
    k.y.resize(limit + 1);
    k.code.resize(limit + 1);
    k.desc.resize(static_cast<size_t>(limit + 1) * kDescriptorLength);
    k.count = detect_keypoints(octaves, w, h, limit, 0, 0, luma.data(), 0, k.x.data(), k.y.data(), k.code.data(),
                               k.desc.data());
    return k;
}

// Deterministic scatter of well-separated bright and dark blobs.
std::vector<Blob> scatter(int32_t w, int32_t h, int32_t spacing, uint32_t seed) {
    std::vector<Blob> blobs;
    uint32_t s = seed;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    for (int32_t y = 30; y < h - 30; y += spacing)
        for (int32_t x = 30; x < w - 30; x += spacing)
            blobs.push_back({x + static_cast<double>(next() % 5) - 2, y + static_cast<double>(next() % 5) - 2,
                             (next() % 2 ? 1.0 : -1.0) * (60.0 + next() % 60)});
    return blobs;
}

TEST(TileLuma, WeightsSamplesAndRejectsOtherDepths) {
    const uint8_t rgb[6] = {255, 0, 0, 10, 200, 30};
    uint8_t out[2];
    ASSERT_EQ(tile_luma(2, 1, 3, 8, 0, rgb, out), 1);
    EXPECT_EQ(out[0], (54 * 255) >> 8);
    EXPECT_EQ(out[1], (54 * 10 + 183 * 200 + 19 * 30) >> 8);

    // Four samples per pixel: G is sample 1, B the last one; 16-bit samples lose their low byte first.
    const uint16_t rgba16[4] = {0x1234, 0xFF00, 0x7777, 0x0100};
    ASSERT_EQ(tile_luma(1, 1, 4, 16, 0, rgba16, out), 1);
    EXPECT_EQ(out[0], (54 * 0x12 + 183 * 0xFF + 19 * 0x01) >> 8);

    EXPECT_EQ(tile_luma(2, 1, 3, 12, 0, rgb, out), 0);
    EXPECT_EQ(tile_luma(2, 0, 3, 8, 0, rgb, out), 0);
}

TEST(DetectKeypoints, FlatAndTooSmallTilesHaveNoKeypoints) {
    const std::vector<uint8_t> flat(200 * 150, 90);
    EXPECT_EQ(detect(flat, 200, 150).count, 0);
    const auto small = blobTile(42, 42, {{21, 21, 120}});
    EXPECT_EQ(detect(small, 42, 42).count, 0);
    EXPECT_EQ(detect_keypoints(0, 200, 150, 10, 0, 0, flat.data(), 0, nullptr, nullptr, nullptr, nullptr), 0);
}

int32_t findAt(const Keys& k, int32_t x, int32_t y) {
    for (int32_t i = 0; i < k.count; ++i)
        if (k.x[i] == x && k.y[i] == y) return i;
    return -1;
}

TEST(DetectKeypoints, FindsABlobAtItsCentreWithTheSignOfItsTrace) {
    for (double amplitude : {100.0, -100.0}) {
        const auto tile = blobTile(120, 100, {{60.3, 49.6, amplitude}}, 2.5);
        const Keys k = detect(tile, 120, 100);
        const int32_t i = findAt(k, 60, 50);
        ASSERT_GE(i, 0) << amplitude;
        // A bright blob has a negative Hessian trace.
        if (amplitude > 0) {
            EXPECT_LT(k.code[i], 0);
        } else {
            EXPECT_GT(k.code[i], 0);
        }
        for (int32_t j = 0; j < k.count; ++j) {
            double norm = 0;
            for (int d = 0; d < kDescriptorLength; ++d) norm += k.desc[j * 64 + d] * k.desc[j * 64 + d];
            EXPECT_NEAR(norm, 1.0, 1e-5);
        }
    }
}

TEST(DetectKeypoints, OffsetsShiftKeypointsIntoImageCoordinates) {
    const auto tile = blobTile(120, 100, {{60.3, 49.6, 100}}, 2.5);
    const Keys plain = detect(tile, 120, 100);
    Keys k = plain;
    ASSERT_EQ(detect_keypoints(1, 120, 100, kKeypointLimit, 300, 200, tile.data(), 0, k.x.data(), k.y.data(),
                               k.code.data(), k.desc.data()),
              plain.count);
    for (int32_t i = 0; i < plain.count; ++i) {
        EXPECT_EQ(k.x[i], plain.x[i] + 300);
        EXPECT_EQ(k.y[i], plain.y[i] + 200);
    }
}

TEST(DetectKeypoints, ShiftedContentGivesShiftedKeypointsWithEqualDescriptors) {
    const int32_t w = 300, h = 240, dx = 7, dy = 4;
    auto blobs = scatter(w, h, 24, 7);
    const auto a = blobTile(w, h, blobs);
    for (Blob& b : blobs) {
        b.x += dx;
        b.y += dy;
    }
    const auto b = blobTile(w, h, blobs);
    Keys ka = detect(a, w, h), kb = detect(b, w, h);
    ASSERT_GT(ka.count, 20);
    int32_t compared = 0;
    for (int32_t i = 0; i < ka.count; ++i) {
        if (ka.x[i] + dx > w - 40 || ka.y[i] + dy > h - 40) continue;
        int32_t j = 0;
        while (j < kb.count && !(kb.x[j] == ka.x[i] + dx && kb.y[j] == ka.y[i] + dy)) ++j;
        ASSERT_LT(j, kb.count) << "keypoint " << ka.x[i] << "," << ka.y[i] << " has no shifted twin";
        EXPECT_EQ(kb.code[j], ka.code[i]);
        for (int d = 0; d < kDescriptorLength; ++d) EXPECT_EQ(kb.desc[j * 64 + d], ka.desc[i * 64 + d]);
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

TEST(DetectKeypoints, StopsOneAfterTheLimit) {
    const int32_t w = 1064, h = 1064;
    const auto tile = blobTile(w, h, scatter(w, h, 12, 3));
    EXPECT_EQ(detect(tile, w, h).count, kKeypointCapacity);
    EXPECT_EQ(detect(tile, w, h, 5).count, 6);
}

// The driver cuts a detection into row bands that run on any thread; whatever their height, the ordered scan
// must accept the same keypoints, also when it fills up inside a band and across octaves.
TEST(DetectKeypoints, BandHeightsDoNotChangeTheKeypoints) {
    using namespace reglib_internal;
    const int32_t w = 300, h = 260;
    // Overlapping blobs: many extrema sit off their pixel, so the tolerances decide.
    const auto tile = blobTile(w, h, scatter(w, h, 6, 5), 2.2);
    std::vector<uint32_t> integral(static_cast<size_t>(w) * h), pieces(integral.size());
    build_integral(tile.data(), w, h, integral.data());
    // The integral in the driver's two steps: rows in any order, then blocks of columns.
    for (int32_t y = h - 1; y >= 0; --y)
        integral_row_sums(tile.data() + static_cast<size_t>(y) * w, w, pieces.data() + static_cast<size_t>(y) * w);
    for (int32_t x0 = 0; x0 < w; x0 += 7) integral_add_columns(pieces.data(), w, h, x0, std::min(w, x0 + 7));
    ASSERT_EQ(pieces, integral);

    for (int32_t octaves : {1, 3})
        for (int32_t limit : {kKeypointLimit, 40, 3}) {
            const Keys want = detect(tile, w, h, limit, octaves);
            ASSERT_GT(want.count, std::min(limit, 20));
            for (int32_t rows : {1, 5, 1000}) {
                // Bands found last to first with one scratch, as threads may take them; scanned in order.
                const std::vector<Band> bands = plan_bands(w, h, octaves, rows);
                std::vector<std::vector<Extremum>> found(bands.size());
                BandScratch scratch;
                for (size_t b = bands.size(); b-- > 0;)
                    find_band_extrema(integral.data(), w, h, bands[b], scratch, found[b]);
                std::vector<int32_t> x(limit + 1), y(limit + 1), code(limit + 1);
                KeypointScan scan(w, h, octaves, limit, x.data(), y.data(), code.data());
                for (size_t b = 0; b < bands.size() && scan.visit(bands[b], found[b]); ++b) {
                }
                const std::string where = std::to_string(octaves) + " octaves, limit " + std::to_string(limit) +
                                          ", bands of " + std::to_string(rows);
                ASSERT_EQ(scan.finish(), want.count) << where;
                for (int32_t i = 0; i < want.count; ++i) {
                    EXPECT_EQ(x[i], want.x[i]) << where << ", keypoint " << i;
                    EXPECT_EQ(y[i], want.y[i]) << where << ", keypoint " << i;
                    // The sign, the Hessian trace's, comes with the descriptors.
                    EXPECT_EQ(std::abs(code[i]), std::abs(want.code[i])) << where << ", keypoint " << i;
                }
            }
        }
}

// A 142 x 100 tile scans rows 21 .. 78, 100 pixels each. The tolerances start at 0.6 and adapt after every
// 50th pixel scanned: wider by 0.1 while the keypoints found lag behind the area scanned, narrower by 0.001
// once they run ahead. Hand-placed extrema pin those moments, one band per row and all rows in one band.
TEST(KeypointScan, TolerancesAdaptAfterEveryFiftyPixels) {
    using namespace reglib_internal;
    struct Case {
        int32_t px, py;
        double offset;
        bool kept;
    };
    const Case cases[] = {
        {70, 21, 0.65, false},   // pixel 49: tolerance 0.6
        {71, 21, 0.65, true},    // pixel 50: 0.7 after one lagging adaptation
        {21, 22, 0.6995, false}, // pixel 100: 0.699, one keypoint of 10 runs ahead of 100 of 5800 pixels
        {22, 22, 0.6985, true},
        {60, 22, -0.699, true},  // pixel 139: still 0.699 (both signs count)
        {70, 22, 0.6985, true},  // pixel 149, the last before the third adaptation
        {21, 23, 0.6985, false}, // pixel 200: 0.697
    };
    for (int32_t rows : {1, 100}) {
        std::vector<Extremum> all;
        for (const Case& c : cases) all.push_back({c.px, c.py, true, {c.offset, 0.0, 0.0}});
        std::vector<int32_t> x(11), y(11), code(11);
        KeypointScan scan(142, 100, 1, 10, x.data(), y.data(), code.data());
        for (const Band& b : plan_bands(142, 100, 1, rows)) {
            std::vector<Extremum> found;
            for (const Extremum& e : all)
                if (e.py >= b.first && e.py < b.end) found.push_back(e);
            ASSERT_TRUE(scan.visit(b, found));
        }
        std::vector<int32_t> keptX;
        for (const Case& c : cases)
            if (c.kept) {  // hundredths rounded to the nearest pixel
                const int32_t hundredths = 100 * c.px + static_cast<int32_t>(100 * c.offset);
                keptX.push_back(static_cast<int32_t>(std::floor((hundredths + 50) / 100.0)));
            }
        ASSERT_EQ(scan.finish(), static_cast<int32_t>(keptX.size())) << "bands of " << rows;
        for (size_t i = 0; i < keptX.size(); ++i)
            EXPECT_EQ(x[i], keptX[i]) << "bands of " << rows << ", keypoint " << i;
    }
    // The limit + 1st keypoint ends the scan.
    std::vector<int32_t> x(2), y(2), code(2);
    KeypointScan full(142, 100, 1, 1, x.data(), y.data(), code.data());
    const std::vector<Extremum> two = {{30, 21, true, {0.1, 0.2, 0.0}}, {40, 21, true, {-0.3, 0.0, 0.1}}};
    EXPECT_FALSE(full.visit({0, 21, 79}, two));
    EXPECT_EQ(full.finish(), 2);
    EXPECT_EQ(x[1], 40);
    EXPECT_EQ(y[0], 21);
    EXPECT_EQ(code[1], 10);
}

// The matcher starts each A keypoint at the first B keypoint that reaches its row window and finds the
// nearest ones in blocks on a pool. Against the plain scan of every B keypoint, written out here: B rows
// that step back, codes that stop the scan before the window, equal distances.
TEST(MatchKeypoints, ShortcutsAndPoolFindWhatTheFullScanFinds) {
    struct Set {
        std::vector<int32_t> x, y, code;
        std::vector<float> desc;
    };
    uint32_t seed = 11;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto makeSet = [&](int32_t n) {
        Set s;
        for (int32_t i = 0; i < n; ++i) {
            s.x.push_back(static_cast<int32_t>(next() % 400));
            s.y.push_back(i / 3 + static_cast<int32_t>(next() % 3) - 1);  // rising roughly, as detected
            s.code.push_back(static_cast<int32_t>(next() % 40) - 20);
            for (int32_t k = 0; k < kDescriptorLength; ++k) s.desc.push_back(static_cast<float>(next() % 8) / 8.0f);
        }
        return s;
    };
    for (bool highCodes : {false, true}) {
        Set a = makeSet(300);
        // B: every other keypoint a slightly moved copy of an A keypoint, the rest new.
        Set b = makeSet(280);
        for (size_t j = 0; j < b.x.size(); j += 2) {
            b.x[j] = a.x[j] + static_cast<int32_t>(next() % 5) - 2;
            b.code[j] = a.code[j];
            for (int32_t k = 0; k < kDescriptorLength; ++k)
                b.desc[j * kDescriptorLength + k] =
                    a.desc[j * kDescriptorLength + k] + static_cast<float>(next() % 3) / 64.0f;
        }
        if (highCodes) {  // stops the scan of every A keypoint whose row window starts beyond it
            b.code[201] = 180;
            a.code[30] = 180;
        }
        const int32_t wx = 60, wy = 12, cap = 200;
        // The full scan.
        std::vector<int32_t> pairA, pairB, pairOfB(b.x.size(), -1);
        std::vector<float> dist;
        for (size_t i = 0; i < a.x.size(); ++i) {
            float best = 1e8f, runnerUp = 1e8f;
            int32_t bestJ = 0;
            for (size_t j = 0; j < b.x.size(); ++j) {
                if (b.code[j] < a.code[i] - 50) continue;
                if (b.code[j] > a.code[i] + 50) break;
                if (b.y[j] < a.y[i] - wy) continue;
                if (b.y[j] > a.y[i] + wy) break;
                if (b.x[j] < a.x[i] - wx || b.x[j] > a.x[i] + wx) continue;
                float d = 0.0f;
                for (int32_t k = 0; k < kDescriptorLength; ++k) {
                    const float t = a.desc[i * kDescriptorLength + k] - b.desc[j * kDescriptorLength + k];
                    d += t * t;
                }
                if (d < best) {
                    runnerUp = best;
                    best = d;
                    bestJ = static_cast<int32_t>(j);
                }
            }
            if (!(best < 99999999.0f) || (runnerUp < 99999999.0f && runnerUp != 0.0f && best / runnerUp > 0.4f))
                continue;
            if (pairOfB[bestJ] >= 0) {
                if (best < dist[pairOfB[bestJ]]) {
                    pairA[pairOfB[bestJ]] = static_cast<int32_t>(i);
                    dist[pairOfB[bestJ]] = best;
                }
                continue;
            }
            pairOfB[bestJ] = static_cast<int32_t>(pairA.size());
            pairA.push_back(static_cast<int32_t>(i));
            pairB.push_back(bestJ);
            dist.push_back(best);
        }
        std::vector<size_t> rank(pairA.size());
        for (size_t p = 0; p < rank.size(); ++p) rank[p] = p;
        std::stable_sort(rank.begin(), rank.end(), [&](size_t p, size_t q) { return dist[p] < dist[q]; });
        ASSERT_GT(rank.size(), 20u) << highCodes;

        BatchPool pool(4);
        for (BatchPool* on : {static_cast<BatchPool*>(nullptr), &pool}) {
            std::vector<int32_t> x1(cap), y1(cap), x2(cap), y2(cap);
            std::vector<float> score(cap);
            const reglib_internal::KeypointView va{static_cast<int32_t>(a.x.size()), a.x.data(), a.y.data(),
                                                   a.code.data(), a.desc.data()};
            const reglib_internal::KeypointView vb{static_cast<int32_t>(b.x.size()), b.x.data(), b.y.data(),
                                                   b.code.data(), b.desc.data()};
            const int32_t n = reglib_internal::match_keypoints_pooled(
                on, {cap, wx, wy, va, vb, x1.data(), y1.data(), x2.data(), y2.data(), score.data()});
            ASSERT_EQ(n, static_cast<int32_t>(std::min<size_t>(rank.size(), cap))) << highCodes;
            for (int32_t k = 0; k < n; ++k) {
                const size_t p = rank[k];
                EXPECT_EQ(x1[k], a.x[pairA[p]]) << k;
                EXPECT_EQ(y2[k], b.y[pairB[p]]) << k;
                EXPECT_EQ(score[k], dist[p]) << k;
            }
        }
    }
}

// The brightness order from luma sums taken in parts on a pool, against the plain entry point.
TEST(ChooseReferenceImage, PartsOnAPoolGiveTheSameOrderAndMeans) {
    const int32_t w = 700, h = 400;  // more than one part a shot
    std::vector<uint8_t> set(static_cast<size_t>(w) * h * 3 * 3);
    for (size_t i = 0; i < set.size(); ++i) set[i] = static_cast<uint8_t>((i * 7 + i / 9000) % 256);
    float plainMean[3], pooledMean[3];
    int32_t plainOrder[3], pooledOrder[3];
    choose_reference_image(3, w, h, 3, 8, set.data(), plainMean, plainOrder);
    BatchPool pool(3);
    reglib_internal::choose_reference_image_pooled(&pool, 3, w, h, 3, 8, set.data(), pooledMean, pooledOrder);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plainOrder[i], pooledOrder[i]);
        EXPECT_EQ(plainMean[i], pooledMean[i]);
    }
    // Hand-checked against one pixel: a 1 x 1 shot's mean is its luma.
    const uint8_t px[3] = {200, 100, 50};
    float mean;
    int32_t order;
    choose_reference_image(1, 1, 1, 3, 8, px, &mean, &order);
    EXPECT_EQ(mean, static_cast<float>((54 * 200 + 183 * 100 + 19 * 50) >> 8));
}

}  // namespace
