#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "reglib/keypoints.h"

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

Keys detect(const std::vector<uint8_t>& luma, int32_t w, int32_t h, int32_t limit = kKeypointLimit) {
    Keys k;
    k.x.resize(limit + 1);
    k.y.resize(limit + 1);
    k.code.resize(limit + 1);
    k.desc.resize(static_cast<size_t>(limit + 1) * kDescriptorLength);
    k.count = detect_keypoints(1, w, h, limit, 0, 0, luma.data(), 0, k.x.data(), k.y.data(), k.code.data(),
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

}  // namespace
