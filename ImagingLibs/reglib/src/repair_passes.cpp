// Repair passes of the perspective model: pairs whose own fit was poor try the models of the other pairs as
// guesses (link pass), then refit on their own matches once more (refine pass).
#include <algorithm>

#include "aligner.h"

namespace reglib_internal {

namespace {
constexpr int32_t kMinSweepCap = 16;  // link-pass sweeps allowed at least (numImages^2 when larger)
}  // namespace

int32_t Aligner::linkPass() {
    // find_at9 draws new random samples on every call, so a pair that keeps its matches could keep improving
    // sweep after sweep; the cap bounds the pass.
    const int32_t cap = std::max(kMinSweepCap, n_ * n_);
    bool changed = true;
    for (int32_t sweep = 0; changed && sweep < cap; ++sweep) {
        changed = false;
        for (int32_t k = 1; k < n_; ++k) {
            pairFit& rec = pairs_[k];
            if (!rec.holdsMatches()) continue;
            const int32_t cand = pick_best_transform(n_, pairs_.data(), k, rec.matchCount, rec.x1.data(),
                                                     rec.y1.data(), rec.x2.data(), rec.y2.data());
            if (cand > 0 && cand == rec.link) continue;
            const float* guess = cand > 0 ? pairs_[cand].params : kIdentity8;
            float p[8];
            int32_t flag = 0;
            float err = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(), rec.y2.data(),
                                 rec.score.data(), meanLuma_[order_[k]], p, pairs_.data(), k, n_, 0, guess, &flag,
                                 nThreads_);
            if (err == -4.0f) return -4;
            if (cand > 0 && (err > 200.0f || flag)) {
                float inv[8];
                if (invert_homography(pairs_[cand].params, inv) >= 1) {
                    float p2[8];
                    int32_t flag2 = 0;
                    const float err2 = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(),
                                                rec.y2.data(), rec.score.data(), meanLuma_[order_[k]], p2,
                                                pairs_.data(), k, n_, 0, inv, &flag2, nThreads_);
                    if (err2 == -4.0f) return -4;
                    if (err2 != -1.0f && (err == -1.0f || err > err2)) {
                        err = err2;
                        flag = flag2;
                        std::copy(p2, p2 + 8, p);
                    }
                }
            }
            if (err != -1.0f && (rec.error == -1.0f || err < rec.error)) {
                std::copy(p, p + 8, rec.params);
                rec.error = err;
                rec.link = cand > 0 ? cand : 0;
                changed = true;
                if (!flag) {
                    rec.dropMatches();
                    for (int32_t j = 1; j < n_; ++j)
                        if (pairs_[j].link == k) pairs_[j].link = 0;
                }
            }
        }
    }
    return 0;
}

int32_t Aligner::refinePass() {
    for (int32_t k = 1; k < n_; ++k) {
        pairFit& rec = pairs_[k];
        if (!rec.holdsMatches()) continue;
        float p[8];
        int32_t flag = 0;
        const float err = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(),
                                   rec.y2.data(), rec.score.data(), meanLuma_[order_[k]], p, pairs_.data(), k, n_, 1,
                                   nullptr, &flag, nThreads_);
        if (err == -4.0f) return -4;
        if (err != -1.0f && !flag && (rec.error == -1.0f || err < rec.error)) {
            std::copy(p, p + 8, rec.params);
            rec.error = err;
        }
    }
    return 0;
}

}  // namespace reglib_internal
