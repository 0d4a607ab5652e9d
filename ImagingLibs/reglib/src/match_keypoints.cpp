// Descriptor matcher: nearest B keypoint within the code, row and column windows, ratio test against the
// previous best, one A keypoint per B keypoint, the best pairs first.
#include <algorithm>
#include <atomic>
#include <new>
#include <numeric>
#include <vector>

#include "pooled_stages.h"
#include "reglib/keypoints.h"
#include "reglib/matching.h"

namespace {
constexpr int32_t kPairTable = 100000;
constexpr float kNoMatch = 99999999.0f;

// Squared descriptor distances of `a` to the B keypoints cand[0 .. n-1], into d. Each sum runs over the 64
// components in order, as a single sum would; four candidates go side by side so that their sums overlap.
void distances(const float* a, const float* Bdesc, const int32_t* cand, int32_t n, float* d) {
    int32_t c = 0;
    for (; c + 4 <= n; c += 4) {
        const float* b0 = Bdesc + static_cast<int64_t>(cand[c]) * kDescriptorLength;
        const float* b1 = Bdesc + static_cast<int64_t>(cand[c + 1]) * kDescriptorLength;
        const float* b2 = Bdesc + static_cast<int64_t>(cand[c + 2]) * kDescriptorLength;
        const float* b3 = Bdesc + static_cast<int64_t>(cand[c + 3]) * kDescriptorLength;
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
        for (int32_t k = 0; k < kDescriptorLength; ++k) {
            const float t0 = a[k] - b0[k], t1 = a[k] - b1[k], t2 = a[k] - b2[k], t3 = a[k] - b3[k];
            s0 += t0 * t0;
            s1 += t1 * t1;
            s2 += t2 * t2;
            s3 += t3 * t3;
        }
        d[c] = s0;
        d[c + 1] = s1;
        d[c + 2] = s2;
        d[c + 3] = s3;
    }
    for (; c < n; ++c) {
        const float* b = Bdesc + static_cast<int64_t>(cand[c]) * kDescriptorLength;
        float sum = 0.0f;
        for (int32_t k = 0; k < kDescriptorLength; ++k) {
            const float t = a[k] - b[k];
            sum += t * t;
        }
        d[c] = sum;
    }
}
// Nearest and second-nearest B keypoint of each A keypoint in [i0, i1) within the windows.
struct Nearest {
    std::vector<float> best, runnerUp;
    std::vector<int32_t> bestJ;
};

struct MatchInput {
    int32_t windowX, windowY, countA, countB;
    const int32_t *Ax, *Ay, *Acode, *Bx, *By, *Bcode;
    const float *Adesc, *Bdesc;
    // Running maxima over B of code and row, B being in detection order with rows rising only roughly.
    std::vector<int32_t> highestCode, highestRow;
};

void find_nearest(const MatchInput& in, int32_t i0, int32_t i1, Nearest& out) {
    std::vector<int32_t> cand(static_cast<size_t>(in.countB));
    std::vector<float> dist(cand.size());
    for (int32_t i = i0; i < i1; ++i) {
        // Every B keypoint before the first that reaches the row window lies below it: the scan would skip
        // them all, or stop at the first whose code is too high.
        const int32_t lo = in.Ay[i] - in.windowY;
        const int32_t first = static_cast<int32_t>(
            std::lower_bound(in.highestRow.begin(), in.highestRow.end(), lo) - in.highestRow.begin());
        const bool stopped = first > 0 && in.highestCode[first - 1] > in.Acode[i] + 50;
        int32_t n = 0;
        for (int32_t j = stopped ? in.countB : first; j < in.countB; ++j) {
            if (in.Bcode[j] < in.Acode[i] - 50) continue;
            // B is in detection (row) order, not code order: this stop can end the scan before the row
            // window is reached and so miss true matches. Kept as the matcher has always behaved.
            if (in.Bcode[j] > in.Acode[i] + 50) break;
            if (in.By[j] < lo) continue;
            if (in.By[j] > in.Ay[i] + in.windowY) break;
            if (in.Bx[j] < in.Ax[i] - in.windowX || in.Bx[j] > in.Ax[i] + in.windowX) continue;
            cand[n++] = j;
        }
        distances(in.Adesc + static_cast<int64_t>(i) * kDescriptorLength, in.Bdesc, cand.data(), n, dist.data());
        float best = 1e8f, runnerUp = 1e8f;
        int32_t bestJ = 0;
        for (int32_t c = 0; c < n; ++c) {
            if (dist[c] < best) {
                runnerUp = best;
                best = dist[c];
                bestJ = cand[c];
            }
        }
        out.best[i] = best;
        out.runnerUp[i] = runnerUp;
        out.bestJ[i] = bestJ;
    }
}

constexpr int32_t kNearestBlock = 64;  // A keypoints of one job

}  // namespace

namespace reglib_internal {

int32_t match_keypoints_pooled(BatchPool* pool, const MatchJob& job) {
    const int32_t countA = std::max(job.a.count, 0), countB = std::max(job.b.count, 0);
    const int32_t *Ax = job.a.x, *Ay = job.a.y, *Acode = job.a.code, *Bx = job.b.x, *By = job.b.y,
                  *Bcode = job.b.code;
    const float *Adesc = job.a.desc, *Bdesc = job.b.desc;
    const int32_t windowX = job.windowX, windowY = job.windowY, maxMatches = job.maxMatches;
    int32_t *x1 = job.x1, *y1 = job.y1, *x2 = job.x2, *y2 = job.y2;
    float* score = job.score;
    std::vector<int32_t> pairA, pairB, pairOfB;
    std::vector<float> pairDist;
    MatchInput in{windowX, windowY, countA, countB, Ax, Ay, Acode, Bx, By, Bcode, Adesc, Bdesc, {}, {}};
    Nearest near;
    try {
        pairA.reserve(kPairTable);
        pairB.reserve(kPairTable);
        pairDist.reserve(kPairTable);
        pairOfB.assign(countB, -1);
        in.highestCode.resize(countB);
        in.highestRow.resize(countB);
        near.best.resize(countA);
        near.runnerUp.resize(countA);
        near.bestJ.resize(countA);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    for (int32_t j = 0; j < countB; ++j) {
        in.highestCode[j] = j > 0 ? std::max(in.highestCode[j - 1], Bcode[j]) : Bcode[j];
        in.highestRow[j] = j > 0 ? std::max(in.highestRow[j - 1], By[j]) : By[j];
    }
    // Each A keypoint's nearest B keypoints are independent of the others'; the pairing below is not.
    const int32_t blocks = (countA + kNearestBlock - 1) / kNearestBlock;
    std::atomic<bool> failed{false};
    auto nearest = [&](int32_t b) {
        try {
            find_nearest(in, b * kNearestBlock, std::min(countA, (b + 1) * kNearestBlock), near);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    if (pool)
        pool->run(blocks, nearest);
    else
        for (int32_t b = 0; b < blocks; ++b) nearest(b);
    if (failed) return -4;

    for (int32_t i = 0; i < countA && static_cast<int32_t>(pairA.size()) < kPairTable; ++i) {
        const float best = near.best[i], runnerUp = near.runnerUp[i];
        const int32_t bestJ = near.bestJ[i];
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

}  // namespace reglib_internal

int32_t match_keypoints(int32_t maxMatches, int32_t windowX, int32_t windowY, int32_t countA, const int32_t* Ax,
                        const int32_t* Ay, const int32_t* Acode, const float* Adesc, int32_t countB,
                        const int32_t* Bx, const int32_t* By, const int32_t* Bcode, const float* Bdesc,
                        int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, float* score) {
    return reglib_internal::match_keypoints_pooled(
        nullptr, reglib_internal::MatchJob{maxMatches, windowX, windowY, {countA, Ax, Ay, Acode, Adesc},
                                           {countB, Bx, By, Bcode, Bdesc}, x1, y1, x2, y2, score});
}
