// Choice of an already fitted pair transform that explains another pair's matches best.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "reglib/matching.h"
#include "trace.h"

namespace {
// Pairs a match's index with its squared reprojection residual, so the index stays attached to the
// residual when the entries are sorted.
struct ResidualEntry {
    int32_t index;
    float residual;
};
}  // namespace

// Empties the pair's match arrays and scores and sets its count to zero. link_pass calls this once
// a fit is sure.
void pairFit::dropMatches() {
    matchCount = 0;
    deferred = false;
    x1 = {};
    y1 = {};
    x2 = {};
    y2 = {};
    score = {};
}

// qsort comparator that puts the largest residual first. Equal residuals compare as 0.
int compare_residual_desc(const void* a, const void* b) {
    const float ra = static_cast<const ResidualEntry*>(a)->residual;
    const float rb = static_cast<const ResidualEntry*>(b)->residual;
    if (rb < ra) return -1;
    if (rb > ra) return 1;
    return 0;
}

// Projects the given matches through each fitted record's model, from index 1 on. It skips the
// current pair, records whose error is -1 and records still holding matches. Each candidate is
// scored by the mean of its five smallest squared residuals. Returns the lowest-scoring record, or
// -1 when fewer than two images, no matches or no candidate remain.
int32_t pick_best_transform(int32_t numImages, const pairFit* records, int32_t current, int32_t count,
                            const int32_t* x1, const int32_t* y1, const int32_t* x2, const int32_t* y2) {
    if (numImages < 2 || count < 1) return -1;
    std::vector<ResidualEntry> entries(count);
    int32_t chosen = -1;
    float chosenScore = 0.0f;
    for (int32_t k = 1; k < numImages; ++k) {
        const pairFit& rec = records[k];
        if (k == current || rec.error == -1.0f || rec.holdsMatches()) continue;
        const float* p = rec.params;
        for (int32_t i = 0; i < count; ++i) {
            // Perspective denominator. The last two parameters are stored scaled by 1e5, so they
            // are divided back here.
            const double w = x1[i] * (p[6] / 100000.0) + y1[i] * (p[7] / 100000.0) + 1.0;
            const double xp = (p[0] * x1[i] + p[1] * y1[i] + p[2]) / w;
            const double yp = (p[3] * x1[i] + p[4] * y1[i] + p[5]) / w;
            const float dx = static_cast<float>(x2[i] - xp), dy = static_cast<float>(y2[i] - yp);
            entries[i] = {i, dx * dx + dy * dy};
        }
        std::qsort(entries.data(), entries.size(), sizeof(ResidualEntry), compare_residual_desc);
        reglib_trace("k: %d  - cntMatch2:  %d  - max:  %d\n", k, count, count > 5 ? count - 5 : 0);
        const int32_t used = std::min<int32_t>(5, count);
        float sum = 0.0f;
        // After the descending sort the smallest residuals sit at the end. With count 8 this sums
        // entries 3..7; with count 3, used is 3 and all entries are summed.
        for (int32_t i = count - used; i < count; ++i) sum += entries[i].residual;
        const float s = sum / static_cast<float>(used);
        // The strict comparison keeps the earliest record when two scores tie.
        if (chosen < 0 || s < chosenScore) {
            chosen = k;
            chosenScore = s;
        }
    }
    return chosen;
}
