// Descriptor matcher: nearest B keypoint within the code, row and column windows, ratio test against the
// previous best, one A keypoint per B keypoint, the best pairs first.
#include <algorithm>
#include <new>
#include <numeric>
#include <vector>

#include "reglib/keypoints.h"
#include "reglib/matching.h"

namespace {
constexpr int32_t kPairTable = 100000;
constexpr float kNoMatch = 99999999.0f;
}  // namespace

int32_t match_keypoints(int32_t maxMatches, int32_t windowX, int32_t windowY, int32_t countA, const int32_t* Ax,
                        const int32_t* Ay, const int32_t* Acode, const float* Adesc, int32_t countB,
                        const int32_t* Bx, const int32_t* By, const int32_t* Bcode, const float* Bdesc,
                        int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, float* score) {
    std::vector<int32_t> pairA, pairB, pairOfB;
    std::vector<float> pairDist;
    try {
        pairA.reserve(kPairTable);
        pairB.reserve(kPairTable);
        pairDist.reserve(kPairTable);
        pairOfB.assign(countB > 0 ? countB : 0, -1);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    for (int32_t i = 0; i < countA && static_cast<int32_t>(pairA.size()) < kPairTable; ++i) {
        float best = 1e8f, runnerUp = 1e8f;
        int32_t bestJ = 0;
        const float* a = Adesc + static_cast<int64_t>(i) * kDescriptorLength;
        for (int32_t j = 0; j < countB; ++j) {
            if (Bcode[j] < Acode[i] - 50) continue;
            // B is in detection (row) order, not code order: this stop can end the scan before the row
            // window is reached and so miss true matches. Kept as the matcher has always behaved.
            if (Bcode[j] > Acode[i] + 50) break;
            if (By[j] < Ay[i] - windowY) continue;
            if (By[j] > Ay[i] + windowY) break;
            if (Bx[j] < Ax[i] - windowX || Bx[j] > Ax[i] + windowX) continue;
            const float* b = Bdesc + static_cast<int64_t>(j) * kDescriptorLength;
            float d = 0.0f;
            for (int32_t k = 0; k < kDescriptorLength; ++k) {
                const float t = a[k] - b[k];
                d += t * t;
            }
            if (d < best) {
                runnerUp = best;
                best = d;
                bestJ = j;
            }
        }
        if (!(best < kNoMatch)) continue;
        if (runnerUp < kNoMatch) {
            const float ratio = runnerUp == 0.0f ? 0.0f : best / runnerUp;
            if (ratio > 0.4f) continue;
        }
        const int32_t existing = pairOfB[bestJ];
        if (existing >= 0) {
            if (best < pairDist[existing]) {
                pairA[existing] = i;
                pairDist[existing] = best;
            }
            continue;
        }
        pairOfB[bestJ] = static_cast<int32_t>(pairA.size());
        pairA.push_back(i);
        pairB.push_back(bestJ);
        pairDist.push_back(best);
    }

    std::vector<int32_t> idx(pairA.size());
    std::iota(idx.begin(), idx.end(), 0);
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t p, int32_t q) { return pairDist[p] < pairDist[q]; });
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(idx.size()), std::max(maxMatches, 0));
    for (int32_t k = 0; k < n; ++k) {
        const int32_t p = idx[k];
        x1[k] = Ax[pairA[p]];
        y1[k] = Ay[pairA[p]];
        x2[k] = Bx[pairB[p]];
        y2[k] = By[pairB[p]];
        score[k] = pairDist[p];
    }
    return n;
}
