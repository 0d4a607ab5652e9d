// Repair passes of the perspective model: pairs whose own fit was poor try the models of the other pairs as
// guesses (link pass), then refit on their own matches once more (refine pass).
#include <algorithm>

#include "repair_passes.h"

#include "aligner.h"
#include "reglib/perspective.h"

namespace reglib_internal {

namespace {
constexpr int32_t kMinSweepCap = 16;  // link-pass sweeps allowed at least (numImages^2 when larger)
}  // namespace

int32_t link_pass(std::vector<pairFit>& pairs, const PairFitter& fit) {
    const int32_t n = static_cast<int32_t>(pairs.size());
    // find_at9 draws new random samples on every call, so a pair that keeps its matches could keep improving
    // sweep after sweep; the cap bounds the pass.
    const int32_t cap = std::max(kMinSweepCap, n * n);
    bool changed = true;
    for (int32_t sweep = 0; changed && sweep < cap; ++sweep) {
        changed = false;
        for (int32_t k = 1; k < n; ++k) {
            pairFit& rec = pairs[k];
            // Pairs whose matches were released are skipped, so they keep their adopted model.
            if (!rec.holdsMatches()) continue;
            const int32_t cand = pick_best_transform(n, pairs.data(), k, rec.matchCount, rec.x1.data(),
                                                     rec.y1.data(), rec.x2.data(), rec.y2.data());
            // A candidate equal to the current link is the model whose fit this pair already
            // adopted, so it is not retried.
            if (cand > 0 && cand == rec.link) continue;
            // pick_best_transform returns -1 or an index of at least 1, so any other result falls
            // back to the identity guess.
            const float* guess = cand > 0 ? pairs[cand].params : kIdentity8;
            float p[8];
            int32_t flag = 0;
            float err = fit(k, guess, false, p, &flag);
            // -4 (out of memory) ends the pass at once. Results adopted earlier in the pass stay
            // in place.
            if (err == -4.0f) return -4;
            // A poor result (error above 200 or a set flag) also tries the candidate's inverse
            // model, when invert_homography reports success.
            if (cand > 0 && (err > 200.0f || flag)) {
                float inv[8];
                if (invert_homography(pairs[cand].params, inv) >= 1) {
                    float p2[8];
                    int32_t flag2 = 0;
                    const float err2 = fit(k, inv, false, p2, &flag2);
                    if (err2 == -4.0f) return -4;
                    // The inverse's fit replaces the first only when it is valid and the first was
                    // invalid or worse.
                    if (err2 != -1.0f && (err == -1.0f || err > err2)) {
                        err = err2;
                        flag = flag2;
                        std::copy(p2, p2 + 8, p);
                    }
                }
            }
            // Only a valid result better than the record's current error is adopted. An error of
            // -1 means no fit.
            if (err != -1.0f && (rec.error == -1.0f || err < rec.error)) {
                std::copy(p, p + 8, rec.params);
                rec.error = err;
                rec.link = cand > 0 ? cand : 0;
                changed = true;
                // A zero flag marks the fit as sure, and the pair's matches are released.
                if (!flag) {
                    rec.dropMatches();
                    for (int32_t j = 1; j < n; ++j)
                        if (pairs[j].link == k) pairs[j].link = 0;
                }
            }
        }
    }
    return 0;
}

// Unlike the link pass, this makes a single pass without a guess. It never changes links and keeps
// the matches.
int32_t refine_pass(std::vector<pairFit>& pairs, const PairFitter& fit) {
    for (size_t k = 1; k < pairs.size(); ++k) {
        pairFit& rec = pairs[k];
        if (!rec.holdsMatches()) continue;
        float p[8];
        int32_t flag = 0;
        const float err = fit(static_cast<int32_t>(k), nullptr, true, p, &flag);
        if (err == -4.0f) return -4;
        if (err != -1.0f && !flag && (rec.error == -1.0f || err < rec.error)) {
            std::copy(p, p + 8, rec.params);
            rec.error = err;
        }
    }
    return 0;
}

// Packs pair k's kept matches into a PerspectiveSearch. The brightness is that of the image at
// position k of the brightness order. The aligner's single search state is passed on every call,
// so successive fits continue one random sequence.
float Aligner::fitPair(int32_t k, const float* guess, bool refine, float* params, int32_t* flag) {
    const pairFit& rec = pairs_[static_cast<size_t>(k)];
    return find_at9(PerspectiveSearch{.width = w_,
                                      .height = h_,
                                      .count = rec.matchCount,
                                      .x1 = rec.x1.data(),
                                      .y1 = rec.y1.data(),
                                      .x2 = rec.x2.data(),
                                      .y2 = rec.y2.data(),
                                      .score = rec.score.data(),
                                      .brightness = meanLuma_[order_[k]],
                                      .records = pairs_.data(),
                                      .current = k,
                                      .numImages = n_,
                                      .refine = refine,
                                      .guess = guess,
                                      .nThreads = nThreads_,
                                      .state = &search_},
                    params, flag);
}

int32_t Aligner::linkPass() {
    // Adapts fitPair to the PairFitter signature; the lambda captures this.
    return link_pass(pairs_, [this](int32_t k, const float* guess, bool refine, float* params, int32_t* flag) {
        return fitPair(k, guess, refine, params, flag);
    });
}

int32_t Aligner::refinePass() {
    return refine_pass(pairs_, [this](int32_t k, const float* guess, bool refine, float* params, int32_t* flag) {
        return fitPair(k, guess, refine, params, flag);
    });
}

}  // namespace reglib_internal
