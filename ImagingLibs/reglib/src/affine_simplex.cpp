// Downhill-simplex refinement of an affine transform on the integer L1 residual of a match set.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "reglib/matching.h"
#include "trace.h"

// Sums |x2 - x'| + |y2 - y'| over the matches, where the six floats at base + offset map (x, y) to
// x' = p0·x + p1·y + p2 and y' = p3·x + p4·y + p5. For example, p = {1,0,2, 0,1,-1} sends (10,5)
// to (12,4), so a match (10,5)→(12,4) adds 0. The float total is passed to to_int32_or with
// INT32_MAX as its second argument.
int32_t affine_l1_residual(int32_t count, const float* base, int32_t offset, const int32_t* x1, const int32_t* y1,
                           const int32_t* x2, const int32_t* y2) {
    // No matches gives a residual of 0.
    if (count < 1) return 0;
    const float* p = base + offset;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float xp = p[0] * x1[i] + p[1] * y1[i] + p[2];
        const float yp = p[3] * x1[i] + p[4] * y1[i] + p[5];
        sum += std::fabs(x2[i] - xp) + std::fabs(y2[i] - yp);
    }
    return to_int32_or(sum, INT32_MAX);
}

// `start` holds n + 1 vertices of n floats each, one row per vertex. At most 15 passes of
// reflection, expansion, contraction or shrink are run. `result` receives the best vertex as it
// stood at the start of the last pass run. Returns 1, or -4 for n < 1 or a failed allocation.
int32_t refine_affine_simplex(int32_t n, int32_t count, const int32_t* x1, const int32_t* y1, const int32_t* x2,
                              const int32_t* y2, const float* start, float* result) {
    if (n < 1) return -4;
    std::vector<float> v, c, r, e, k;
    std::vector<int32_t> f;
    try {
        v.assign(start, start + static_cast<size_t>(n + 1) * n);
        f.resize(n + 1);
        c.resize(n);
        r.resize(n);
        e.resize(n);
        k.resize(n);
    } catch (const std::bad_alloc&) {
        return -4;
    }
    auto residual = [&](const float* p) { return affine_l1_residual(count, p, 0, x1, y1, x2, y2); };
    auto vertex = [&](int32_t i) { return v.data() + static_cast<size_t>(i) * n; };
    // Residuals are integers, so ties between vertices are common. The strict comparisons below
    // keep the lowest index among equals.
    for (int32_t i = 0; i <= n; ++i) f[i] = residual(vertex(i));

    std::vector<float> chosen(vertex(0), vertex(0) + n);
    for (int pass = 0; pass < 15; ++pass) {
        int32_t best = 0, worst = 0;
        for (int32_t i = 1; i <= n; ++i) {
            if (f[i] < f[best]) best = i;
            if (f[i] > f[worst]) worst = i;
        }
        // The second-worst vertex is the highest residual other than the worst one. Reflection is
        // accepted outright when it beats it.
        int32_t second = -1;
        for (int32_t i = 0; i <= n; ++i)
            if (i != worst && (second < 0 || f[i] > f[second])) second = i;
        std::copy(vertex(best), vertex(best) + n, chosen.begin());
        const double fw = f[worst], fb = f[best];
        // Relative spread between worst and best. For example, f = 2000 and 1999 give 1/3999 ≈
        // 0.00025, which stops the search. When both are 0, the result is NaN and the search
        // continues, but `last` ends it after this pass.
        const float spread = static_cast<float>(std::fabs(fw - fb) / (fw + fb));  // 0/0 is NaN: goes on
        if (spread < 0.001f) break;
        const bool last = f[best] == 0;

        // Centroid of every vertex except the worst, summed in double.
        for (int32_t j = 0; j < n; ++j) {
            double s = 0.0;
            for (int32_t i = 0; i <= n; ++i)
                if (i != worst) s += vertex(i)[j];
            c[j] = static_cast<float>(s / n);
        }
        float* w = vertex(worst);
        for (int32_t j = 0; j < n; ++j) r[j] = static_cast<float>(2.0 * c[j] - w[j]);
        const int32_t fr = residual(r.data());
        // A reflection at least as good as the best tries an expansion twice as far. The expansion
        // replaces the worst only when it is strictly below the best; otherwise the reflection
        // does.
        if (fr <= f[best]) {
            for (int32_t j = 0; j < n; ++j) e[j] = static_cast<float>(2.0 * r[j] - c[j]);
            const int32_t fe = residual(e.data());
            if (fe < f[best]) {
                std::copy(e.begin(), e.end(), w);
                f[worst] = fe;
            } else {
                std::copy(r.begin(), r.end(), w);
                f[worst] = fr;
            }
        } else if (fr < f[second]) {
            std::copy(r.begin(), r.end(), w);
            f[worst] = fr;
        } else {
            // Here the reflection failed to beat the second-worst. It still replaces the worst if
            // it improves on it, then the point halfway between the centroid and that vertex is
            // tried.
            if (fr < f[worst]) {
                std::copy(r.begin(), r.end(), w);
                f[worst] = fr;
            }
            for (int32_t j = 0; j < n; ++j) k[j] = static_cast<float>((static_cast<double>(c[j]) + w[j]) * 0.5);
            const int32_t fk = residual(k.data());
            if (fk < f[worst]) {
                std::copy(k.begin(), k.end(), w);
                f[worst] = fk;
            } else {
                // Contraction failed, so every vertex but the best is moved halfway toward it and
                // re-scored.
                const float* b = vertex(best);
                for (int32_t i = 0; i <= n; ++i) {
                    if (i == best) continue;
                    float* p = vertex(i);
                    for (int32_t j = 0; j < n; ++j) p[j] = static_cast<float>((static_cast<double>(p[j]) + b[j]) * 0.5);
                    f[i] = residual(p);
                }
            }
        }
        if (last) break;
    }
    std::copy(chosen.begin(), chosen.end(), result);
    return 1;
}
