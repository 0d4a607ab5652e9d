// Perspective model search: random minimal samples (four-point homographies, then three-point affines) that
// must look like a small camera motion, consensus of the best-supported ones, lmmin refinement with corner
// penalties, then removal of the worst-ranked points while that lowers the error enough.
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

#include "reglib/perspective.h"
#include "reglib/reglib.h"
#include "predict.h"
#include "sample_search.h"
#include "trace.h"

namespace {

// Identity of the eight-parameter model. p6 and p7 are perspective terms that enter divided by
// 100000, as in drop_far_from_guess.
const float kIdentity8[8] = {1, 0, 0, 0, 1, 0, 0, 0};

// Widens the eight parameters to double. The returned 0.0 carries no information.
double to_double8(const float* p, double* d) {
    for (int i = 0; i < 8; ++i) d[i] = p[i];
    return 0.0;
}

// Largest deviation from 90 of the four corner angles that corner_geometry reports for the model.
// For example, angles 89.2, 90.5, 91.0 and 89.8 give 1.0.
float max_corner_deviation(const float* p, int32_t width, int32_t height) {
    double d[8];
    to_double8(p, d);
    float shift[4], change[4], a[4];
    corner_geometry(width, height, nullptr, d, shift, change, &a[0], &a[1], &a[2], &a[3]);
    float m = 0.0f;
    for (float v : a) m = std::max(m, std::fabs(v - 90.0f));
    return m;
}

// Sum of squared prediction errors (predictions truncated to int) over a point set.
double point_diff(const float* p, const std::vector<int32_t>& x1, const std::vector<int32_t>& y1,
                  const std::vector<int32_t>& x2, const std::vector<int32_t>& y2) {
    // A point that predict_point cannot map makes the whole sum HUGE_VAL. Such a trial is then
    // never accepted as a removal, and judge_result fails such a result.
    double diff = 0.0;
    for (size_t i = 0; i < x1.size(); ++i) {
        int32_t px, py;
        if (!predict_point(p, x1[i], y1[i], &px, &py)) return HUGE_VAL;
        const double dx = static_cast<double>(x2[i]) - px, dy = static_cast<double>(y2[i]) - py;
        diff += dx * dx + dy * dy;
    }
    return diff;
}

// Step 2: the corner-angle tolerance from the pairs already fitted (records 1 .. upTo - 1 without deferred
// matches): their largest deviation from 90 degrees plus a margin, at most 2.5.
float angle_tolerance(const pairFit* records, int32_t upTo, bool withGuess, int32_t width, int32_t height) {
    // Records that hold deferred matches are skipped. With a guess, a worst deviation of 1.2 gives
    // 1.5; without one it gives 1.7. A worst deviation of 2.3 gives the 2.5 cap. No records, or no
    // deviation above 0, gives 2.5.
    float worstDev = 0.0f;
    if (records)
        for (int32_t k = 1; k < upTo; ++k)
            if (!records[k].holdsMatches())
                worstDev = std::max(worstDev, max_corner_deviation(records[k].params, width, height));
    return worstDev > 0.0f ? std::min(worstDev + (withGuess ? 0.3f : 0.5f), 2.5f) : 2.5f;
}

// The common failure exit: identity in params, flag raised, and -1 returned.
float fail(float* params, int32_t* flag) {
    std::copy(kIdentity8, kIdentity8 + 8, params);
    print_homography(params);
    reglib_trace("Using transform %d\n", 0);
    *flag = 1;
    return -1.0f;
}

}  // namespace

using reglib_internal::Hypothesis;
using reglib_internal::SampleSearchInput;
using reglib_internal::SampleSearchResult;
using reglib_internal::sample_search;

namespace {

// With a guess: the matches whose squared residual under it exceeds 10 times the smallest are dropped, the
// worst first, while more than 8 remain; the rest keep their order. Returns the new count.
int32_t drop_far_from_guess(const float* guess, int32_t count, std::vector<int32_t>& mx1, std::vector<int32_t>& my1,
                            std::vector<int32_t>& mx2, std::vector<int32_t>& my2, std::vector<float>& msc) {
    std::vector<std::pair<int32_t, float>> res(count);
    float smallest = HUGE_VALF;
    for (int32_t i = 0; i < count; ++i) {
        // Residual under the guess with its perspective divisor w, the same form as the identity's
        // scaling of p6 and p7.
        const double w = mx1[i] * (guess[6] / 100000.0) + my1[i] * (guess[7] / 100000.0) + 1.0;
        const double xp = (guess[0] * mx1[i] + guess[1] * my1[i] + guess[2]) / w;
        const double yp = (guess[3] * mx1[i] + guess[4] * my1[i] + guess[5]) / w;
        const float dx = static_cast<float>(mx2[i] - xp), dy = static_cast<float>(my2[i] - yp);
        res[i] = {i, dx * dx + dy * dy};
        smallest = std::min(smallest, res[i].second);
    }
    // Stable sort, worst residual first, so equal residuals keep their input order.
    std::stable_sort(res.begin(), res.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::vector<char> keep(count, 1);
    int32_t remaining = count;
    for (const auto& r : res) {
        // For example, a smallest residual of 0.5 drops everything above 5, worst first, until 8
        // remain. A smallest residual of 0 makes every positive residual a candidate.
        if (remaining <= 8 || !(r.second > 10.0f * smallest)) break;
        keep[r.first] = 0;
        --remaining;
    }
    // Compacts in place and keeps the original order. The vectors keep their length, and only the
    // first n entries count afterwards.
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i)
        if (keep[i]) {
            mx1[n] = mx1[i];
            my1[n] = my1[i];
            mx2[n] = mx2[i];
            my2[n] = my2[i];
            msc[n] = msc[i];
            ++n;
        }
    return n;
}

// Step 7: the ranks of every row with support of at least seuilGood, in anchor order, into `set`, and the
// parameters of the one with the smallest mean error into `provisional` (the identity when there is none).
void consensus(const std::vector<Hypothesis>& rows, int32_t seuilGood, int32_t ranked, std::vector<int32_t>* set,
               float* provisionalOut) {
    // Sized at least 1 so that an empty ranking still gives a valid vector. Ranks at or beyond
    // ranked are not added.
    std::vector<char> inSet(std::max(ranked, 1), 0);
    float provisional[8];
    std::copy(kIdentity8, kIdentity8 + 8, provisional);
    float bestError = 999999.0f;
    for (int32_t a = 0; a < static_cast<int32_t>(rows.size()); ++a) {
        const Hypothesis& r = rows[a];
        // Rows with no valid model keep support 0 and are skipped, as are rows below the
        // threshold.
        if (r.support == 0 || r.support < seuilGood) continue;  // never-filled rows take no part
        for (int32_t k : {a, r.r1, r.r2, r.r3})
            if (k < ranked && !inSet[k]) {
                inSet[k] = 1;
                set->push_back(k);
            }
        if (r.meanError < bestError) {
            bestError = r.meanError;
            std::copy(r.p, r.p + 8, provisional);
        }
    }
    std::copy(provisional, provisional + 8, provisionalOut);
}

// Whether the point (x, y) lies outside the bounding box of the points (px, py) and farther than the square
// root of spreadLimit from the nearest of them.
bool far_and_alone(const std::vector<int32_t>& px, const std::vector<int32_t>& py, int32_t x, int32_t y,
                   double spreadLimit) {
    // With no points, nothing counts as far and alone.
    if (px.empty()) return false;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    double nearest = HUGE_VAL;
    for (size_t i = 0; i < px.size(); ++i) {
        minX = std::min(minX, px[i]);
        maxX = std::max(maxX, px[i]);
        minY = std::min(minY, py[i]);
        maxY = std::max(maxY, py[i]);
        const double dx = static_cast<double>(px[i]) - x, dy = static_cast<double>(py[i]) - y;
        nearest = std::min(nearest, dx * dx + dy * dy);
    }
    const bool outside = x < minX || x > maxX || y < minY || y > maxY;
    // spreadLimit is compared with a squared distance. With 0.04 * W * H and a 1000 x 800 image,
    // the limit is 32000, which is about 179 pixels.
    return outside && nearest > spreadLimit;
}

// What the refinement ended with: the points left and taken at the start, the best support, the error sum.
struct ResultFigures {
    int32_t points, startPoints, largest;
    double diff;
};

// Result checks of the search: a result too poor or bent too far is a failure; a doubtful one raises *flag.
// Writes params and returns the error per point, or fails (identity, -1).
float judge_result(const ResultFigures& r, const PerspectiveSearch& search, const float* result, float* params,
                   int32_t* flag) {
    // E is the sum of squared errors over the remaining points. points and startPoints are the
    // sizes of the refinement set at the end and at the start.
    const int32_t points = r.points, startPoints = r.startPoints, largest = r.largest;
    double E = r.diff;
    reglib_trace("::::: oldDiff=%f oldDiff/numPts=%f useOtherTransforms=%d\n", E, points ? E / points : 0.0,
                 search.guess ? 1 : 0);
    // A mean over no points is no result.
    if (points == 0 || E > 100000.0 || E / points > 2000.0 || !std::isfinite(E)) return fail(params, flag);
    // Small starting sets with a very low error get a floor, so their per-point error is not taken
    // at face value. For example, largest = 25 lifts E to at least 2, and largest = 0 lifts it to
    // 20.
    if (startPoints <= 4 && E < 5.0) E = largest == 0 ? std::max(E, 20.0) : std::max(E, 50.0 / largest);
    // A doubtful result raises the flag but is still written: fewer than 5 starting points, more
    // than 200 per point, or a refinement that kept fewer than 6 points and under 30 % of its
    // start.
    if (startPoints < 5 || E / points > 200.0 || (search.refine && points < 6 && points < 0.3 * startPoints))
        *flag = 1;
    // Only weakly supported results have their corner changes checked. Any change above 2.5, or
    // NaN, fails. A change above 2.0 (with more than 5 points) or above 1.5 (otherwise) raises the
    // flag.
    if (largest <= 9) {
        double rd[8];
        to_double8(result, rd);
        float shift[4], change[4];
        corner_geometry(search.width, search.height, nullptr, rd, shift, change, nullptr, nullptr, nullptr, nullptr);
        const float soft = points > 5 ? 2.0f : 1.5f;
        for (float c : change) {
            if (!(c <= 2.5f)) return fail(params, flag);
            if (c > soft) *flag = 1;
        }
    }
    std::copy(result, result + 8, params);
    print_homography(params);
    reglib_trace("Using transform %d\n", 0);
    // The per-point error, after any floor applied above.
    return static_cast<float>(E / points);
}

}  // namespace

// Packs the loose arguments into a PerspectiveSearch; the integer refine becomes a bool.
float find_at9(int32_t width, int32_t height, int32_t count, const int32_t* x1, const int32_t* y1,
               const int32_t* x2, const int32_t* y2, const float* score, float brightness, float* params,
               const pairFit* records, int32_t current, int32_t numImages, int32_t refine, const float* guess,
               int32_t* flag, int32_t nThreads) {
    return find_at9(PerspectiveSearch{.width = width,
                                      .height = height,
                                      .count = count,
                                      .x1 = x1,
                                      .y1 = y1,
                                      .x2 = x2,
                                      .y2 = y2,
                                      .score = score,
                                      .brightness = brightness,
                                      .records = records,
                                      .current = current,
                                      .numImages = numImages,
                                      .refine = refine != 0,
                                      .guess = guess,
                                      .nThreads = nThreads},
                    params, flag);
}

float find_at9(const PerspectiveSearch& search, float* params, int32_t* flag) {
    const int32_t width = search.width, height = search.height, numImages = search.numImages;
    const int32_t current = search.current, nThreads = search.nThreads;
    const int32_t *x1in = search.x1, *y1in = search.y1, *x2in = search.x2, *y2in = search.y2;
    const float* scorein = search.score;
    const float brightness = search.brightness;
    const pairFit* records = search.records;
    const bool refine = search.refine;
    const float* guess = search.guess;
    int32_t count = search.count;
    *flag = 0;
    if (count < 1) {
        std::copy(kIdentity8, kIdentity8 + 8, params);
        return -1.0f;
    }
    try {
        std::optional<ModelSearchState> ownState;
        // Uses the caller's draw state when one is given. Otherwise it constructs one with the
        // MAX_MATCHES cap that lives for the rest of the try block.
        ModelSearchState& draws = search.state ? *search.state : ownState.emplace(MAX_MATCHES);
        // With a guess, every record below numImages is considered; without one, only those before
        // current.
        const float angleTol = angle_tolerance(records, guess ? numImages : current, guess != nullptr, width, height);

        // Working match list, trimmed of gross outliers of the guess.
        std::vector<int32_t> mx1(x1in, x1in + count), my1(y1in, y1in + count), mx2(x2in, x2in + count),
            my2(y2in, y2in + count);
        std::vector<float> msc(scorein, scorein + count);
        if (guess) {
            // A guess needs at least 8 matches. Returning here writes the identity and -1 but
            // leaves the flag at 0, unlike fail.
            if (count < 8) {
                std::copy(kIdentity8, kIdentity8 + 8, params);
                return -1.0f;
            }
            count = drop_far_from_guess(guess, count, mx1, my1, mx2, my2, msc);
        }

        const int32_t cap = draws.maxMatches();
        const int32_t maxMatches = std::min(count, cap);
        // A single match gives iterMax 0.
        const int32_t iterMax = maxMatches - 1;
        reglib_trace(" **************** MAX_MATCHES=%d maxMatches=%d iterMax=%d cntMatch2=%d\n", cap,
                     maxMatches, iterMax, count);
        reglib_trace(" **************** maxMatches=%d iterMax=%d cntMatch2=%d\n", maxMatches, iterMax, count);
        // Scores are compared by their integer parts, so matches within the same unit keep their
        // input order.
        const std::vector<int32_t> rank = rank_matches(count, msc.data(), maxMatches, true);
        const int32_t ranked = static_cast<int32_t>(rank.size());
        // The matches by rank.
        std::vector<int32_t> rx1(ranked), ry1(ranked), rx2(ranked), ry2(ranked);
        for (int32_t r = 0; r < ranked; ++r) {
            rx1[r] = mx1[rank[r]];
            ry1[r] = my1[rank[r]];
            rx2[r] = mx2[rank[r]];
            ry2[r] = my2[rank[r]];
        }
        const SampleSearchInput in{.width = width,
                                   .height = height,
                                   .x1 = rx1.data(),
                                   .y1 = ry1.data(),
                                   .x2 = rx2.data(),
                                   .y2 = ry2.data(),
                                   .ranked = ranked,
                                   .maxMatches = maxMatches,
                                   .iterMax = iterMax,
                                   .angleTolerance = angleTol,
                                   .guess = guess,
                                   .brightness = brightness,
                                   .refine = refine,
                                   .draws = &draws};
        SampleSearchResult found;
        sample_search(in, nThreads, &found);
        const std::vector<Hypothesis>& rows = found.rows;
        const int32_t largest = found.largest, bestRow = found.bestRow, seuilGood = found.seuilGood;
        const float* bestParams = found.bestParams;
        // A search that found nothing fit for consensus ends in failure.
        if (!found.toConsensus) return fail(params, flag);

        // Consensus: the points of every well-supported row; the most precise row gives the provisional fit.
        std::vector<int32_t> set;
        // The provisional fit is written straight into params, so the translation check below
        // reads it there.
        consensus(rows, seuilGood, ranked, &set, params);
        reglib_trace("Translate_x: %f  fval/iMax=%f\n", std::fabs(params[2]), std::fabs(params[2]) / width);
        reglib_trace("Translate_y: %f  fval/jMax=%f\n", std::fabs(params[5]), std::fabs(params[5]) / height);
        // The negated form also rejects NaN. For example, width 1000 and p2 = 310 give 0.31 and
        // fail.
        if (!(std::fabs(params[2]) / width <= 0.3f) || !(std::fabs(params[5]) / height <= 0.3f)) {
            reglib_trace("FAILED: seuilGoodPct=%d  cntBest=%d\n", 80, static_cast<int32_t>(set.size()));
            return fail(params, flag);
        }

        // Point set of the refinement, as ranks.
        std::vector<int32_t> pts;
        bool byRank = false;
        // With a guess, the refinement takes the first iterMax ranks. With refine but weak
        // support, it takes the best n ranks: iterMax 30 gives 10, iterMax 59 gives 14, iterMax 5
        // gives 5. Otherwise it takes the consensus set.
        if (guess) {
            for (int32_t k = 0; k < iterMax && k < ranked; ++k) pts.push_back(k);
            byRank = true;
        } else if (refine && largest < 5) {
            const int32_t n = iterMax < 40 ? std::min(10, iterMax) : iterMax / 4;
            for (int32_t k = 0; k < n && k < ranked; ++k) pts.push_back(k);
            byRank = true;
        } else {
            pts = set;
        }
        // Point sets chosen by rank give every point a support of 5. A consensus rank without a
        // row returns -1, which keeps it from ever being removed.
        auto supportOf = [&](int32_t rankIndex) -> int32_t {  // -1: no support entry
            if (byRank) return 5;
            if (rankIndex < static_cast<int32_t>(rows.size())) return rows[rankIndex].support;
            return -1;
        };

        // The first fit starts from the guess, else from the best row, else from the identity.
        // Removal trials start from the identity whenever no best row exists, even when a guess is
        // given.
        const float* start = bestRow >= 0 ? bestParams : kIdentity8;
        const float* refineStart = guess ? guess : start;
        const float* rerunStart = bestRow < 0 ? kIdentity8 : (guess ? guess : bestParams);
        // A copy of the library's double-precision defaults with a tighter ftol and a much larger
        // call limit.
        lm_control_struct control = lm_control_double;
        control.ftol = 1e-6;
        control.maxcall = 99999;

        std::vector<int32_t> px1, py1, px2, py2;
        auto gather = [&](const std::vector<int32_t>& ranks) {
            px1.clear();
            py1.clear();
            px2.clear();
            py2.clear();
            for (int32_t r : ranks) {
                px1.push_back(rx1[r]);
                py1.push_back(ry1[r]);
                px2.push_back(rx2[r]);
                py2.push_back(ry2[r]);
            }
        };
        // homographyData points into px1..py2, so gather must run before lmmin, and those vectors
        // must not change while lmmin runs. lmmin gets two residuals per point, one each for x and
        // y. The result goes back into out as floats.
        auto fit = [&](const std::vector<int32_t>& ranks, const float* from, float* out, bool trace) {
            gather(ranks);
            homographyData data{px1.data(), py1.data(), px2.data(), py2.data(), guess, width, height, angleTol};
            double par[8];
            for (int i = 0; i < 8; ++i) par[i] = from[i];
            lm_status_struct status;
            lmmin(8, par, 2 * static_cast<int32_t>(ranks.size()), &data, homography_residuals_penalised, &control,
                  &status, lm_printout_std);
            for (int i = 0; i < 8; ++i) out[i] = static_cast<float>(par[i]);
            if (trace)
                reglib_trace("norm=%f  norm/pt*10=%f  %s\n", status.fnorm,
                             ranks.empty() ? 0.0 : status.fnorm / ranks.size() * 10.0, lm_infmsg[status.info]);
        };

        float result[8];
        fit(pts, refineStart, result, true);
        const int32_t startPoints = static_cast<int32_t>(pts.size());
        // point_diff reads the gathered coordinates of pts.
        gather(pts);
        double diff = point_diff(result, px1, py1, px2, py2);
        reglib_trace("Diff=%f\n", diff);

        // Elimination of the worst-ranked points while that lowers the error enough.
        std::vector<char> removed(std::max(ranked, 1), 0);
        // Without refine and without a guess, only points whose row support is below both largest
        // and 20 may be removed.
        const bool plain = !refine && !guess;
        // Each pass tries candidates from the highest rank downward, one below lastTried at a
        // time. A pass that removed something restarts from the top; a pass that removed nothing
        // ends the loop.
        int32_t lastTried = INT32_MAX;
        bool removalInPass = false;
        const double spreadLimit = 0.04 * width * height;
        // Removal stops once the error falls below 200 or fewer than four points remain.
        while (diff >= 200.0 && pts.size() >= 4) {
            int32_t pick = -1;
            for (size_t i = 0; i < pts.size(); ++i) {
                const int32_t r = pts[i];
                const int32_t s = supportOf(r);
                if (r >= lastTried || s < 0 || removed[r]) continue;
                if (plain && !(s < largest && s < 20)) continue;
                if (pick < 0 || r > pts[pick]) pick = static_cast<int32_t>(i);
            }
            if (pick < 0) {
                if (!removalInPass) break;
                lastTried = INT32_MAX;
                removalInPass = false;
                continue;
            }
            const int32_t r = pts[pick];
            lastTried = r;
            std::vector<int32_t> rest(pts);
            rest.erase(rest.begin() + pick);
            float trial[8];
            // Each trial refits from rerunStart, not from the current result.
            fit(rest, rerunStart, trial, false);
            gather(rest);
            const double newDiff = point_diff(trial, px1, py1, px2, py2);
            reglib_trace("Diff=%f\n", newDiff);
            // A far, isolated, well-supported point needs a larger gain before it goes.
            const double needed = 2 * supportOf(r) >= largest && far_and_alone(px1, py1, rx1[r], ry1[r], spreadLimit)
                                      ? 0.6
                                      : 0.1;
            // Acceptance needs newDiff to be at most diff / (1 + needed). For example, diff 1000
            // must fall to about 909 with 0.1, or to 625 with 0.6.
            if (diff - newDiff >= needed * newDiff) {
                pts.swap(rest);
                removed[r] = 1;
                diff = newDiff;
                std::copy(trial, trial + 8, result);
                removalInPass = true;
            }
        }

        return judge_result(ResultFigures{static_cast<int32_t>(pts.size()), startPoints, largest, diff}, search,
                            result, params, flag);
    } catch (const std::bad_alloc&) {
        return -4.0f;
    }
}
