// Affine model search: one hypothesis per anchor match through two random partners, consensus of the
// best-supported hypotheses, then a simplex refinement on their points.
#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "rand_draw.h"
#include "reglib/matching.h"
#include "trace.h"

// Cap on ranked matches used when the plain find_at overload builds its own ModelSearchState.
int32_t MAX_MATCHES = 60;

namespace {

// Affine parameters in the order used below: x' = p0 x + p1 y + p2 and y' = p3 x + p4 y + p5.
const float kIdentity6[6] = {1, 0, 0, 0, 1, 0};

// One hypothesis per anchor rank. r1 and r2 are the ranks of its two partners. support starts at 2
// and then counts the other ranked matches within 2 pixels. meanError is their squared-error sum
// divided by support.
struct AffineHypothesis {
    float p[6] = {0, 0, 0, 0, 0, 0};
    int32_t r1 = 0, r2 = 0;
    int32_t support = 0;
    float meanError = 0.0f;
};

}  // namespace

// Returns match indices whose score lies strictly inside the bounds, ordered by ascending score.
// The stable sort keeps input order on ties, and with truncateScores only integer parts are
// compared, so 3.2 and 3.9 tie. The list is cut to maxMatches, and a negative maxMatches empties
// it.
std::vector<int32_t> rank_matches(int32_t count, const float* score, int32_t maxMatches, bool truncateScores) {
    std::vector<int32_t> idx;
    idx.reserve(count > 0 ? count : 0);
    for (int32_t i = 0; i < count; ++i)
        if (score[i] < 1e8f && score[i] > -99999999.0f) idx.push_back(i);
    auto key = [&](int32_t i) -> double {
        return truncateScores ? static_cast<double>(static_cast<int32_t>(score[i])) : static_cast<double>(score[i]);
    };
    std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
    if (static_cast<int32_t>(idx.size()) > maxMatches) idx.resize(std::max(maxMatches, 0));
    return idx;
}

// Builds a fresh ModelSearchState with the MAX_MATCHES cap for this one call.
int32_t find_at(int32_t width, int32_t height, int32_t count, const int32_t* x1, const int32_t* y1,
                const int32_t* x2, const int32_t* y2, const float* score, float* params) {
    ModelSearchState state(MAX_MATCHES);
    return find_at(state, width, height, count, x1, y1, x2, y2, score, params);
}

int32_t find_at(ModelSearchState& state, int32_t width, int32_t height, int32_t count, const int32_t* x1,
                const int32_t* y1, const int32_t* x2, const int32_t* y2, const float* score, float* params) {
    // For example, a cap of 60 and 100 matches give maxMatches 60 and iterMax 59, while 10 matches
    // give 10 and 9. One match or none gives iterMax 0 and the identity.
    const int32_t cap = state.maxMatches();
    const int32_t maxMatches = std::min(cap, count);
    const int32_t iterMax = std::min(cap, maxMatches - 1);
    reglib_trace(" **************** MAX_MATCHES=%d maxMatches=%d iterMax=%d cntMatch2=%d\n", cap, maxMatches,
                 iterMax, count);
    reglib_trace(" **************** maxMatches=%d iterMax=%d cntMatch2=%d\n", maxMatches, iterMax, count);
    if (iterMax < 1) {
        std::copy(kIdentity6, kIdentity6 + 6, params);
        return 0;
    }
    std::vector<int32_t> rank;
    std::vector<AffineHypothesis> hyp;
    try {
        rank = rank_matches(count, score, maxMatches, false);
        // Hypotheses start zeroed, so anchors skipped below keep support 0 and are left out of the
        // consensus.
        hyp.resize(iterMax);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    const int32_t ranked = static_cast<int32_t>(rank.size());
    auto X1 = [&](int32_t r) { return x1[rank[r]]; };
    auto Y1 = [&](int32_t r) { return y1[rank[r]]; };
    auto X2 = [&](int32_t r) { return x2[rank[r]]; };
    auto Y2 = [&](int32_t r) { return y2[rank[r]]; };

    int32_t largest = 0;
    bool anyHypothesis = false;
    for (int32_t a = 0; a < iterMax && a < ranked; ++a) {
        AffineHypothesis& h = hyp[a];
        int32_t bestSpread = 0;
        // Up to six random partner pairs are drawn. A draw is skipped when it hits the anchor,
        // repeats the first partner, or names a rank beyond those actually ranked. The pair spread
        // farthest from the anchor in L1 distance is kept.
        for (int tries = 0; tries < 6; ++tries) {
            const int32_t r1 = rank_from_unit(maxMatches, rand_unit(state));
            if (r1 == a) continue;
            const int32_t r2 = rank_from_unit(maxMatches, rand_unit(state));
            if (r2 == a || r2 == r1) continue;
            if (r1 >= ranked || r2 >= ranked) continue;
            const int32_t spread = std::abs(X1(r1) - X1(a)) + std::abs(X1(r2) - X1(a)) + std::abs(Y1(r1) - Y1(a)) +
                                   std::abs(Y1(r2) - Y1(a));
            if (spread > bestSpread) {
                bestSpread = spread;
                h.r1 = r1;
                h.r2 = r2;
            }
        }
        // Anchors whose three points give no affine (a result below 1) produce no hypothesis.
        if (affine_from_3_points(h.p, X1(a), Y1(a), X2(a), Y2(a), X1(h.r1), Y1(h.r1), X2(h.r1), Y2(h.r1), X1(h.r2),
                                 Y1(h.r2), X2(h.r2), Y2(h.r2)) < 1)
            continue;
        anyHypothesis = true;
        int32_t support = 2;
        float errorSum = 0.0f;
        for (int32_t k = 0; k < ranked; ++k) {
            if (k == a || k == h.r1 || k == h.r2) continue;
            const float xp = h.p[0] * X1(k) + h.p[1] * Y1(k) + h.p[2];
            const float yp = h.p[3] * X1(k) + h.p[4] * Y1(k) + h.p[5];
            const float dx = X2(k) - xp, dy = Y2(k) - yp;
            const float d2 = dx * dx + dy * dy;
            // A squared distance below 4 means the prediction lies within 2 pixels.
            if (d2 < 4.0f) {
                ++support;
                errorSum += d2;
            }
        }
        h.support = support;
        // support is at least 2, so the division is always defined.
        h.meanError = errorSum / static_cast<float>(support);
        largest = std::max(largest, support);
    }

    // Too little support still returns iterMax, but with the identity in params.
    if (!anyHypothesis || largest < 5) {
        std::copy(kIdentity6, kIdentity6 + 6, params);
        reglib_trace("--5--\n");
        return iterMax;
    }
    // For example, largest = 12 gives a threshold of 9.6, truncated to 9.
    const int32_t threshold = static_cast<int32_t>(0.8 * largest);
    // Seven simplex vertices of six parameters each. They are filled by the first qualifying
    // hypotheses in anchor order, and any vertex not filled stays all zero.
    std::vector<float> simplex(7 * 6, 0.0f);
    int32_t filled = 0;
    std::vector<int32_t> set;
    std::vector<char> inSet(ranked, 0);
    float provisional[6];
    std::copy(kIdentity6, kIdentity6 + 6, provisional);
    float bestError = 999999.0f;
    for (int32_t a = 0; a < iterMax && a < ranked; ++a) {
        const AffineHypothesis& h = hyp[a];
        if (h.support < threshold || h.support == 0) continue;
        if (filled < 7) std::copy(h.p, h.p + 6, simplex.begin() + 6 * filled++);
        // The refinement set gathers every distinct rank that served as anchor or partner of a
        // qualifying hypothesis, in first-seen order.
        for (int32_t r : {a, h.r1, h.r2})
            if (!inSet[r]) {
                inSet[r] = 1;
                set.push_back(r);
            }
        if (h.meanError < bestError) {
            bestError = h.meanError;
            std::copy(h.p, h.p + 6, provisional);
        }
    }
    // A provisional translation above 20 % of the image side is rejected. For example, width 1000
    // with p2 = 250 gives 0.25, so the identity is returned.
    if (std::fabs(provisional[2]) / width > 0.2f || std::fabs(provisional[5]) / height > 0.2f) {
        std::copy(kIdentity6, kIdentity6 + 6, params);
        reglib_trace("--5--\n");
        return iterMax;
    }
    std::vector<int32_t> sx1(set.size()), sy1(set.size()), sx2(set.size()), sy2(set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        sx1[i] = X1(set[i]);
        sy1[i] = Y1(set[i]);
        sx2[i] = X2(set[i]);
        sy2[i] = Y2(set[i]);
    }
    float refined[6];
    // The simplex result replaces the provisional fit only when refine_affine_simplex returns 1 or
    // more. Otherwise the most precise qualifying hypothesis is kept.
    if (refine_affine_simplex(6, static_cast<int32_t>(set.size()), sx1.data(), sy1.data(), sx2.data(), sy2.data(),
                              simplex.data(), refined) >= 1)
        std::copy(refined, refined + 6, provisional);
    std::copy(provisional, provisional + 6, params);
    reglib_trace("--5--\n");
    return iterMax;
}
