// Pairing keypoints of two shots, the affine transform search and the small linear algebra they share.
//
// Transform layouts used throughout the library:
//   affine, 6 floats:       x' = p0 x + p1 y + p2,  y' = p3 x + p4 y + p5
//   perspective, 8 floats:  w = p6/1e5 x + p7/1e5 y + 1,  x' = (p0 x + p1 y + p2) / w,  y' = (p3 x + p4 y + p5) / w
// The perspective terms are held multiplied by 100000 so that all eight have comparable magnitudes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

// Caps the matches a transform search ranks when it is called without a state of its own (60). Inside rt_align
// the searches use the call's own cap, max((width + height) >> 4, 20). Read only by the searches.
extern int32_t MAX_MATCHES;

// What a series of model searches draws on: the match cap and a random sequence of its own, the one that
// srand(0) starts rand() on. rt_align keeps one per call, so that searches on several threads neither share
// nor disturb each other's draws; a caller that chains searches (a driver, a test) passes its own.
class ModelSearchState {
public:
    explicit ModelSearchState(int32_t maxMatches) : maxMatches_(maxMatches) {
        initstate_r(0, state_, sizeof state_, &random_);  // glibc's reentrant twin of srand(0)
    }
    ModelSearchState(const ModelSearchState&) = delete;  // the generator points into its own state
    ModelSearchState& operator=(const ModelSearchState&) = delete;

    int32_t maxMatches() const { return maxMatches_; }
    // The next value of the sequence, 0 .. RAND_MAX.
    int next() {
        if (seen_.empty()) return draw();
        const int v = seen_.front();
        seen_.pop_front();
        return v;
    }
    // The value that next() returns after k other calls, without taking any.
    int peek(size_t k) {
        while (seen_.size() <= k) seen_.push_back(draw());
        return seen_[k];
    }
    // Takes n values, as n calls of next() would.
    void skip(size_t n) {
        for (; n > 0; --n) next();
    }

private:
    int draw() {
        int32_t v = 0;
        random_r(&random_, &v);
        return v;
    }

    std::deque<int> seen_;  // values peeked at and not yet taken
    random_data random_{};
    char state_[128] = {};
    int32_t maxMatches_;
};

// Per-pair transform record of the driver (pair k relates shot order[k-1] to shot order[k]).
struct pairFit {
    int32_t matchCount = 0;
    // Deferred match list: kept only while the pair still needs work; empty otherwise.
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
    float params[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    float error = -1.0f;  // perspective: fit error, -1 without a model; affine: find_at's result
    int32_t link = 0;     // index of the pair whose model was adopted, 0 = none
    bool deferred = false;  // holds its match list (possibly empty) for the repair passes

    bool holdsMatches() const { return deferred; }
    void dropMatches();
};

// Pairs keypoints of A with those of B (code within 50, row within windowY, column within windowX, ratio test
// 0.4, one A per B). Writes at most maxMatches matches into x1, y1 (A), x2, y2 (B) and score (descriptor
// distance), best first; all caller-allocated with maxMatches entries. Returns the count written, or -4.
int32_t match_keypoints(int32_t maxMatches, int32_t windowX, int32_t windowY, int32_t countA, const int32_t* Ax,
                        const int32_t* Ay, const int32_t* Acode, const float* Adesc, int32_t countB,
                        const int32_t* Bx, const int32_t* By, const int32_t* Bcode, const float* Bdesc,
                        int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2, float* score);

// Fits the affine transform carrying the matches' A points onto their B points (params: 6 floats out).
// Returns the number of hypotheses tried (0 with fewer than two matches, params then the identity), or -4
// with params untouched. Ranks at most state.maxMatches() matches and draws from state's sequence.
int32_t find_at(ModelSearchState& state, int32_t width, int32_t height, int32_t count, const int32_t* x1,
                const int32_t* y1, const int32_t* x2, const int32_t* y2, const float* score, float* params);

// find_at with a fresh state of MAX_MATCHES: every call draws the same sequence.
int32_t find_at(int32_t width, int32_t height, int32_t count, const int32_t* x1, const int32_t* y1,
                const int32_t* x2, const int32_t* y2, const float* score, float* params);

// Writes the 6 affine parameters carrying (x, y) exactly onto (X, Y) for three pairs. Returns 1, or -1 with
// params untouched when the points are collinear.
int32_t affine_from_3_points(float* params, float xa, float ya, float Xa, float Ya, float xb, float yb, float Xb,
                             float Yb, float xc, float yc, float Xc, float Yc);

// Solves the n x n system A x = b (A row-major) by elimination with partial pivoting; A and b are
// overwritten. Returns 1, or -1 on a zero pivot (x then not written).
int32_t gauss_solve(int32_t n, double* A, double* b, double* x);

// Sum over count matches of |x2 - x'| + |y2 - y'| under the affine parameters at base + offset, truncated
// to int32 (INT32_MAX when it does not fit). 0 when count < 1.
int32_t affine_l1_residual(int32_t count, const float* base, int32_t offset, const int32_t* x1, const int32_t* y1,
                           const int32_t* x2, const int32_t* y2);

// Nelder-Mead search over n parameters minimising affine_l1_residual, from the (n + 1) x n starting simplex;
// writes n floats to result. Returns 1, or -4.
int32_t refine_affine_simplex(int32_t n, int32_t count, const int32_t* x1, const int32_t* y1, const int32_t* x2,
                              const int32_t* y2, const float* start, float* result);

// R = A B for n x n row-major float matrices. Returns n; 0 (nothing written) when n < 1.
int32_t matrix_multiply(int32_t n, const float* A, const float* B, float* R);

// Index k (1 .. numImages - 1, not current) of the pair record with a model and no deferred matches whose
// perspective transform best explains the match list (mean of its 5 smallest squared residuals); -1 if none.
int32_t pick_best_transform(int32_t numImages, const pairFit* records, int32_t current, int32_t count,
                            const int32_t* x1, const int32_t* y1, const int32_t* x2, const int32_t* y2);

// qsort ordering of (int32 index, float32 squared residual) elements: largest residual first.
int compare_residual_desc(const void* a, const void* b);

// Match indexes ordered by score (smallest first; equal scores keep list order), the first
// min(maxMatches, count) of them; scores outside (-1e8, 1e8) are never ranked. truncateScores compares the
// scores truncated to int32.
std::vector<int32_t> rank_matches(int32_t count, const float* score, int32_t maxMatches, bool truncateScores);
