/*
 * Exercises keypoint matching and the transform searches built on it, using hand-made keypoint
 * lists and synthetic match sets. Key and List turn a few keypoints with two-value descriptors
 * into the parallel x, y, code and descriptor arrays that match_keypoints reads, and match sizes
 * the outputs to the match cap before calling it. MatchList and translated build match sets under
 * a known shift, with chosen outliers, for find_at, refine_affine_simplex and pick_best_transform.
 * Tests that call find_at set the global MAX_MATCHES and reseed rand() first so their runs repeat.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "photo.h"
#include "reglib/keypoints.h"
#include "reglib/matching.h"
#include "support/test_paths.h"

namespace {

// Keypoint for the tables below: the squared distance between two keys is just the squared
// difference of d0 plus that of d1, e.g. (0, 0) to (3, 1) gives 10.
struct Key {
    int32_t x, y, code;
    float d0, d1;  // first two descriptor values, the rest 0
};

struct List {
    std::vector<int32_t> x, y, code;
    std::vector<float> desc;
    // Each key appends kDescriptorLength floats, so keypoint i's descriptor starts at i *
    // kDescriptorLength; the four arrays stay the same length, which count() relies on.
    explicit List(const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            x.push_back(k.x);
            y.push_back(k.y);
            code.push_back(k.code);
            std::vector<float> d(kDescriptorLength, 0.0f);
            d[0] = k.d0;
            d[1] = k.d1;
            desc.insert(desc.end(), d.begin(), d.end());
        }
    }
    int32_t count() const { return static_cast<int32_t>(x.size()); }
};

struct Result {
    int32_t n;
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
};

// The outputs are sized to maxMatches because match_keypoints writes up to that many pairs into
// them; wx and wy are the column and row reach of the search window (±30 by default), and r.n is
// the number of pairs written.
Result match(const List& a, const List& b, int32_t maxMatches = 10, int32_t wx = 30, int32_t wy = 30) {
    Result r;
    r.x1.resize(maxMatches);
    r.y1.resize(maxMatches);
    r.x2.resize(maxMatches);
    r.y2.resize(maxMatches);
    r.score.resize(maxMatches);
    r.n = match_keypoints(maxMatches, wx, wy, a.count(), a.x.data(), a.y.data(), a.code.data(), a.desc.data(),
                          b.count(), b.x.data(), b.y.data(), b.code.data(), b.desc.data(), r.x1.data(), r.y1.data(),
                          r.x2.data(), r.y2.data(), r.score.data());
    return r;
}

// Each row places B keypoints around A's one keypoint and states how many matches come back and
// which B column wins. Read together: codes within 50 of A's are compared, the best distance may
// be at most 0.4 of the runner-up (4 against 10 passes, 4 against 9 fails), columns and rows 70 to
// 130 lie in the window, and the scan over B ends at the first row past the window or at a code
// too far off.
TEST(MatchKeypoints, ThresholdsOfASingleKeypoint) {
    // A: one keypoint at (100, 100), code 10, descriptor 0. Distances: (2,0) -> 4, (3,0) -> 9, (3,1) -> 10.
    const List a({{100, 100, 10, 0, 0}});
    struct Case {
        const char* what;
        std::vector<Key> b;
        int32_t matches;
        int32_t matchedX;  // x of the chosen B keypoint
    } cases[] = {
        {"code 50 above is compared", {{101, 100, 60, 2, 0}}, 1, 101},
        {"code 50 below is compared", {{101, 100, -40, 2, 0}}, 1, 101},
        {"code 51 above is not", {{101, 100, 61, 2, 0}}, 0, 0},
        {"code 51 below is not", {{101, 100, -41, 2, 0}}, 0, 0},
        {"ratio exactly 0.4 is accepted", {{101, 100, 10, 3, 1}, {102, 100, 10, 2, 0}}, 1, 102},
        {"ratio above 0.4 is ambiguous", {{101, 100, 10, 3, 0}, {102, 100, 10, 2, 0}}, 0, 0},
        // The runner-up is the previous best, not the second-smallest distance: 4 then 9 leaves no runner-up.
        {"a later worse candidate is no runner-up", {{101, 100, 10, 2, 0}, {102, 100, 10, 3, 0}}, 1, 101},
        {"column window bounds are inclusive", {{70, 100, 10, 2, 0}, {131, 100, 10, 0, 0}}, 1, 70},
        {"rows beyond the window end the scan", {{100, 131, 10, 0, 0}}, 0, 0},
        {"rows above the window are skipped", {{100, 69, 10, 0, 0}, {100, 130, 10, 2, 0}}, 1, 100},
        // Keypoints come in row order, not code order: a far code stops the scan before a perfect twin.
        {"the code stop ends the scan early", {{300, 50, 70, 0, 0}, {100, 100, 10, 0, 0}}, 0, 0},
    };
    // Each case builds its own B list; x1 must stay 100 because A has only that keypoint.
    for (const Case& c : cases) {
        const Result r = match(a, List(c.b));
        ASSERT_EQ(r.n, c.matches) << c.what;
        if (c.matches) {
            EXPECT_EQ(r.x2[0], c.matchedX) << c.what;
            EXPECT_EQ(r.x1[0], 100) << c.what;
        }
    }
}

TEST(MatchKeypoints, OneAKeypointPerBKeypointAndBestFirst) {
    // Both A keypoints choose B's first keypoint; the closer one (distance 1) keeps it. A's third keypoint
    // matches B's second at distance 0 and is listed first.
    const List a({{100, 100, 0, 2, 0}, {110, 100, 0, 1, 0}, {200, 100, 0, 5, 5}});
    const List b({{105, 100, 0, 0, 0}, {205, 100, 0, 5, 5}});
    // With the default window each A keypoint sees one B keypoint: A at 100 and 110 see only B at
    // 105, A at 200 only B at 205, and the score equals the descriptor distance.
    const Result r = match(a, b);
    ASSERT_EQ(r.n, 2);
    EXPECT_EQ(r.x1[0], 200);
    EXPECT_EQ(r.score[0], 0.0f);
    EXPECT_EQ(r.x1[1], 110);
    EXPECT_EQ(r.x2[1], 105);
    EXPECT_EQ(r.score[1], 1.0f);

    // Equal distances keep the earlier pair first; maxMatches caps the output.
    const List a2({{100, 100, 0, 1, 0}, {150, 100, 0, 0, 1}, {200, 100, 0, 0, 0}});
    // B's keypoint at 150 is 50 columns from A's at 100 and 200, so each A keypoint meets only the
    // B keypoint in its own column: distances 1, 1 and 0.25. A cap of 2 keeps the 0.25 pair and
    // the earlier of the tied pairs.
    const List b2({{100, 100, 0, 0, 0}, {150, 100, 0, 1, 1}, {200, 100, 0, 0, 0.5f}});
    const Result r2 = match(a2, b2, 2);
    ASSERT_EQ(r2.n, 2);
    EXPECT_EQ(r2.x1[0], 200);  // distance 0.25
    EXPECT_EQ(r2.x1[1], 100);  // distance 1, before the equal pair at 150
}

// Scattered A points and their images under (x, y) -> (x + dx, y + dy).
struct MatchList {
    // Match i maps (x1[i], y1[i]) to (x2[i], y2[i]) with score[i], the layout find_at and the
    // other searches take.
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
    int32_t count() const { return static_cast<int32_t>(x1.size()); }
    void add(int32_t x, int32_t y, int32_t X, int32_t Y, float s) {
        x1.push_back(x);
        y1.push_back(y);
        x2.push_back(X);
        y2.push_back(Y);
        score.push_back(s);
    }
};

MatchList translated(int32_t n, int32_t dx, int32_t dy, int32_t outliers = 0) {
    MatchList m;
    uint32_t s = 11;
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    int32_t badLeft = outliers;
    for (int32_t i = 0; i < n + outliers; ++i) {
        const int32_t x = 20 + static_cast<int32_t>(next() % 360), y = 20 + static_cast<int32_t>(next() % 260);
        // badLeft is only decremented when i % 5 == 4, since && stops short otherwise; for n = 20
        // and outliers = 6 that moves indices 4, 9, 14, 19 and 24 by (17, -9).
        const bool bad = i % 5 == 4 && badLeft-- > 0;
        m.add(x, y, x + dx + (bad ? 17 : 0), y + dy + (bad ? -9 : 0), 0.01f * static_cast<float>(next() % 100));
    }
    return m;
}

TEST(FindAt, RecoversAPureTranslation) {
    // MAX_MATCHES is global, so each test sets it before searching; 60 is above every set built
    // here.
    MAX_MATCHES = 60;
    for (int32_t outliers : {0, 6}) {
        std::srand(0);
        MatchList m = translated(20, 12, -7, outliers);
        float p[6];
        // find_at must return count - 1 and write six affine parameters, with the shift in p[2]
        // and p[5]; the displaced matches must not pull it off (12, -7) by more than 1e-3.
        EXPECT_EQ(find_at(400, 300, m.count(), m.x1.data(), m.y1.data(), m.x2.data(), m.y2.data(), m.score.data(), p),
                  m.count() - 1);
        const float want[6] = {1, 0, 12, 0, 1, -7};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], want[i], 1e-3) << "outliers " << outliers << " p" << i;
    }
}

// Two windows of a real photo, the second moved by (7, -5): detection, matching and the affine search give the
// translation exactly.
TEST(FindAt, RecoversAKnownTranslationOnARealPhoto) {
    // A missing photo skips the test instead of failing it.
    const auto photo = reglib_test::loadTestPhoto("brackets/OldHouse/OldHouse2.jpg");
    if (!photo) VB_SKIP_WITHOUT_TESTDATA();
    const int32_t w = 900, h = 600, dx = 7, dy = -5;
    const auto luma = reglib_test::lumaOf(photo->rgb.data(), photo->width, photo->height);
    // Copies a w x h block of luma from column x0, row y0. With dx = 7 and dy = -5, b's pixel (x,
    // y) is luma at (53 + x, 65 + y), which is a's pixel (x - 7, y + 5), so A maps to B by (x + 7,
    // y - 5).
    auto window = [&](int32_t x0, int32_t y0) {
        std::vector<uint8_t> out(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            std::copy_n(&luma[static_cast<size_t>(y0 + y) * photo->width + x0], w, &out[static_cast<size_t>(y) * w]);
        return out;
    };
    // Shot B at (x, y) shows what shot A shows at (x - dx, y - dy).
    const auto a = window(60, 60), b = window(60 - dx, 60 - dy);
    // Buffers hold kKeypointCapacity keypoints with 64 descriptor floats each; n keeps the count
    // detect_keypoints returns.
    struct Keys {
        std::vector<int32_t> x = std::vector<int32_t>(kKeypointCapacity), y = x, code = x;
        std::vector<float> desc = std::vector<float>(kKeypointCapacity * 64);
        int32_t n = 0;
    } ka, kb;
    for (auto [img, k] : {std::pair{&a, &ka}, std::pair{&b, &kb}})
        k->n = detect_keypoints(1, w, h, kKeypointLimit, 0, 0, img->data(), 0, k->x.data(), k->y.data(),
                                k->code.data(), k->desc.data());
    ASSERT_GT(ka.n, 100);
    // (900 + 600) >> 4 gives a cap of 93, and the window passed below is 90 by 60 (w / 10, h /
    // 10).
    MAX_MATCHES = (w + h) >> 4;
    std::vector<int32_t> x1(MAX_MATCHES), y1(MAX_MATCHES), x2(MAX_MATCHES), y2(MAX_MATCHES);
    std::vector<float> score(MAX_MATCHES);
    const int32_t n = match_keypoints(MAX_MATCHES, w / 10, h / 10, ka.n, ka.x.data(), ka.y.data(), ka.code.data(),
                                      ka.desc.data(), kb.n, kb.x.data(), kb.y.data(), kb.code.data(), kb.desc.data(),
                                      x1.data(), y1.data(), x2.data(), y2.data(), score.data());
    ASSERT_GE(n, 7);
    std::srand(0);
    float p[6];
    ASSERT_GT(find_at(w, h, n, x1.data(), y1.data(), x2.data(), y2.data(), score.data(), p), 0);
    const float want[6] = {1, 0, dx, 0, 1, dy};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], want[i], 1e-4) << "p" << i;
}

TEST(FindAt, FallsBackToTheIdentity) {
    MAX_MATCHES = 60;
    const float identity[6] = {1, 0, 0, 0, 1, 0};
    // tried is what find_at must return, count - 1 of each set. Limits traced: 81 exceeds 20% of
    // the width 400 (80), -61 exceeds 20% of the height 300 (60), and four matches leave fewer
    // than five to support a model.
    struct Case {
        const char* what;
        MatchList m;
        int32_t tried;
    } cases[] = {
        {"one match", translated(1, 5, 5), 0},
        {"shift above 20% of the width", translated(20, 81, 0), 19},
        {"shift above 20% of the height", translated(20, 0, -61), 19},
        {"fewer than 5 supporting", translated(4, 3, 3), 3},
    };
    for (Case& c : cases) {
        std::srand(0);
        // Sevens show that find_at overwrote every parameter with the identity.
        float p[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_EQ(find_at(400, 300, c.m.count(), c.m.x1.data(), c.m.y1.data(), c.m.x2.data(), c.m.y2.data(),
                          c.m.score.data(), p),
                  c.tried)
            << c.what;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], identity[i]) << c.what;
    }
}

// Seven vertices of six parameters go in; refine_affine_simplex must return 1 and a result whose
// integer L1 residual is no larger than the best vertex's.
TEST(RefineAffineSimplex, NeverEndsWorseThanItsBestStartingVertex) {
    const MatchList m = translated(12, 4, 3);
    auto l1 = [&](const float* p) {
        return affine_l1_residual(m.count(), p, 0, m.x1.data(), m.y1.data(), m.x2.data(), m.y2.data());
    };
    // Vertices around the truth, none of them exact.
    std::vector<float> start;
    for (int v = 0; v < 7; ++v) {
        float p[6] = {1, 0, 4, 0, 1, 3};
        // The linear terms move by 0.01 or -0.02, the shifts p[2] and p[5] by 100 times that (-2
        // and +1); v = 6 wraps back to p[0].
        p[v % 6] += (v % 2 ? 0.01f : -0.02f) * (v % 6 == 2 || v % 6 == 5 ? 100 : 1);
        start.insert(start.end(), p, p + 6);
    }
    int32_t bestStart = INT32_MAX;
    for (int v = 0; v < 7; ++v) bestStart = std::min(bestStart, l1(&start[6 * v]));
    float out[6];
    ASSERT_EQ(refine_affine_simplex(6, m.count(), m.x1.data(), m.y1.data(), m.x2.data(), m.y2.data(), start.data(),
                                    out),
              1);
    EXPECT_LE(l1(out), bestStart);
    // With no matches the residual is 0 whatever the parameters.
    EXPECT_EQ(affine_l1_residual(0, out, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(PickBestTransform, ScoresByTheFiveSmallestResiduals) {
    // Good matches follow a shift of (5, 5); bad ones land at (-5, -5) from the source.
    auto build = [](int32_t good, int32_t bad) {
        MatchList m;
        for (int32_t i = 0; i < good; ++i) m.add(10 * i, 20, 10 * i + 5, 25, 0);
        for (int32_t i = 0; i < bad; ++i) m.add(10 * i, 40, 10 * i - 5, 35, 0);
        return m;
    };
    // rec[0] stays default; rec[3] and rec[4] are set up to be passed over.
    std::vector<pairFit> rec(5);
    const float shift[8] = {1, 0, 5, 0, 1, 5, 0, 0}, identity[8] = {1, 0, 0, 0, 1, 0, 0, 0};
    std::copy(shift, shift + 8, rec[1].params);
    rec[1].error = 1;
    std::copy(identity, identity + 8, rec[2].params);
    rec[2].error = 1;
    rec[3].error = 1;
    rec[3].deferred = true;  // holds matches: not a candidate
    rec[4].error = -1;       // no model: not a candidate
    // Three matches: all three averaged (shift: 200/3, identity: 50).
    const MatchList few = build(2, 1);
    EXPECT_EQ(pick_best_transform(5, rec.data(), 3, few.count(), few.x1.data(), few.y1.data(), few.x2.data(),
                                  few.y2.data()),
              2);
    // Eight matches: the five smallest (shift: 0, identity: 50).
    const MatchList many = build(5, 3);
    EXPECT_EQ(pick_best_transform(5, rec.data(), 3, many.count(), many.x1.data(), many.y1.data(), many.x2.data(),
                                  many.y2.data()),
              1);
    // With 1 as the third argument rec[1] is passed over, so the identity wins even though the
    // shift scores 0.
    EXPECT_EQ(pick_best_transform(5, rec.data(), 1, many.count(), many.x1.data(), many.y1.data(), many.x2.data(),
                                  many.y2.data()),
              2);
    // A count of 1 leaves only rec[0], which is also the third argument, so no candidate remains
    // and -1 comes back.
    EXPECT_EQ(pick_best_transform(1, rec.data(), 0, many.count(), many.x1.data(), many.y1.data(), many.x2.data(),
                                  many.y2.data()),
              -1);
}

}  // namespace
