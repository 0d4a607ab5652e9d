// Repair passes of the perspective model over the pair records, with the fit of a pair given by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "reglib/matching.h"

namespace reglib_internal {

// Fits pair k's kept matches in the perspective model as find_at9 does: with guess (null: none) as the
// reference transform, refine set in the refine pass. Returns find_at9's result; writes params and flag.
using PairFitter = std::function<float(int32_t k, const float* guess, bool refine, float* params, int32_t* flag)>;

// Link pass over pairs 1 .. pairs.size() - 1: each pair still holding its matches tries the model of the
// pair that best explains them (pick_best_transform; the identity when none), and its inverse when that fits
// badly; a better result is adopted and linked, and a sure one releases the pair's matches. Sweeps until
// nothing changes, at most max(16, pairs^2) times. Returns 0, or -4 when a fit runs out of memory.
int32_t link_pass(std::vector<pairFit>& pairs, const PairFitter& fit);

// Refine pass: each pair still holding its matches is fitted once more without a guess; a sure, better result
// is adopted. Returns 0, or -4.
int32_t refine_pass(std::vector<pairFit>& pairs, const PairFitter& fit);

}  // namespace reglib_internal
