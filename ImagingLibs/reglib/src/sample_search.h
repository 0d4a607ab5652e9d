// Random-sample stage of the perspective search: for each anchor match, minimal samples drawn with rand() are
// fitted (four-point homographies, then three-point affines), checked for a plausible small camera motion, and
// the best-supported hypothesis of each anchor is kept.
#pragma once

#include <cstdint>
#include <vector>

#include "reglib/matching.h"

namespace reglib_internal {

// An anchor's best hypothesis so far.
struct Hypothesis {
    float p[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    int32_t r1 = 0, r2 = 0, r3 = 0;
    int32_t support = 0;  // 0: never filled
    float meanError = 999999.0f;
};

// The matches by rank (ranked entries each) and the fixed parameters of one search.
struct SampleSearchInput {
    int32_t width = 0, height = 0;
    const int32_t *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    int32_t ranked = 0;
    int32_t maxMatches = 0;  // rank draws fall in [0, maxMatches)
    int32_t iterMax = 0;     // anchors 0 .. iterMax - 1 (those under ranked)
    float angleTolerance = 2.5f;
    const float* guess = nullptr;  // null or the reference transform candidates must stay close to
    float brightness = 0.0f;       // mean luma of the pair's second shot
    bool refine = false;
    ModelSearchState* draws = nullptr;  // the random sequence the search draws on (required)
};

struct SampleSearchResult {
    std::vector<Hypothesis> rows;  // one per anchor, iterMax entries
    int32_t largest = 0;           // best support of an unmarked hypothesis
    int32_t bestRow = -1;          // its anchor, -1 when there is none
    float bestParams[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    int32_t seuilGood = 0;         // support a row needs to take part in the consensus
    bool toConsensus = false;      // false: the search found nothing to build a consensus on
};

// Runs the search. The random values it takes, and its result, do not depend on nThreads: homography samples
// are fitted ahead of their turn on up to nThreads threads and replayed in draw order.
void sample_search(const SampleSearchInput& in, int32_t nThreads, SampleSearchResult* out);

// How many evaluations a fit may take before the replay goes on as if it had failed (default 160; negative
// restores the default). Not thread-safe; for tests, which set 1 to make the replay step back often.
void sample_search_set_long_fit_evaluations(int32_t n);

}  // namespace reglib_internal
