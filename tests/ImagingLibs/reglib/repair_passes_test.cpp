#include "repair_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "reglib/perspective.h"

namespace {

using reglib_internal::link_pass;
using reglib_internal::PairFitter;
using reglib_internal::refine_pass;

void shiftParams(float dx, float dy, float* p) {
    const float t[8] = {1, 0, dx, 0, 1, dy, 0, 0};
    std::copy(t, t + 8, p);
}

// A pair with a model of its own and no matches left.
pairFit fitted(float dx, float dy, float error) {
    pairFit r;
    shiftParams(dx, dy, r.params);
    r.error = error;
    return r;
}

// A pair that kept its matches: a grid of points moved by (dx, dy), no model yet.
pairFit holding(float dx, float dy) {
    pairFit r;
    for (int32_t i = 0; i < 12; ++i) {
        const int32_t x = 40 + 50 * (i % 4), y = 30 + 60 * (i / 4);
        r.x1.push_back(x);
        r.y1.push_back(y);
        r.x2.push_back(x + static_cast<int32_t>(dx));
        r.y2.push_back(y + static_cast<int32_t>(dy));
        r.score.push_back(0.1f * static_cast<float>(i));
    }
    r.matchCount = 12;
    r.deferred = true;
    return r;
}

struct Call {
    int32_t k;
    bool hasGuess;
    float guess[8];
    bool refine;
};

// A fitter that records its calls and answers with the result the case gives for each guess.
struct FakeFit {
    std::vector<Call> calls;
    std::function<float(const Call&, int32_t* flag)> answer;
    PairFitter fitter() {
        return [this](int32_t k, const float* guess, bool refine, float* params, int32_t* flag) {
            Call c{k, guess != nullptr, {}, refine};
            if (guess) std::copy(guess, guess + 8, c.guess);
            calls.push_back(c);
            *flag = 0;
            shiftParams(100.0f + static_cast<float>(calls.size()), 0, params);  // marks which call was adopted
            return answer(c, flag);
        };
    }
};

std::vector<pairFit> bracket() {
    std::vector<pairFit> pairs(5);
    pairs[1] = fitted(5, 0, 3.0f);
    pairs[2] = fitted(0, 7, 4.0f);
    pairs[3] = holding(0, 7);   // explained by pair 2's model
    pairs[4] = holding(-9, 2);  // explained by neither; linked to pair 3 before the pass
    pairs[4].link = 3;
    return pairs;
}

TEST(LinkPass, TakesTheModelThatExplainsTheMatchesAndReleasesThem) {
    std::vector<pairFit> pairs = bracket();
    FakeFit fake;
    fake.answer = [](const Call& c, int32_t*) { return c.k == 3 ? 6.0f : -1.0f; };
    ASSERT_EQ(link_pass(pairs, fake.fitter()), 0);
    ASSERT_GE(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0].k, 3);
    ASSERT_TRUE(fake.calls[0].hasGuess);
    EXPECT_EQ(fake.calls[0].guess[5], 7.0f);  // pair 2's model, not pair 1's
    EXPECT_FALSE(fake.calls[0].refine);
    EXPECT_EQ(pairs[3].error, 6.0f);
    EXPECT_EQ(pairs[3].params[2], 101.0f);
    EXPECT_EQ(pairs[3].link, 2);
    EXPECT_FALSE(pairs[3].holdsMatches());
    EXPECT_EQ(pairs[4].link, 0);  // its link pointed at the pair that let go of its matches
    EXPECT_TRUE(pairs[4].holdsMatches());
    EXPECT_EQ(pairs[4].error, -1.0f);
}

TEST(LinkPass, RetriesWithTheInverseWhenTheModelFitsBadly) {
    const struct Case {
        const char* name;
        float first, second;
        int32_t firstFlag, secondFlag;
        float adopted;     // error kept by pair 3
        float adoptedBy;   // marker of the call whose params were kept
        bool keepsMatches;
    } cases[] = {
        {"above 200, inverse better", 250.0f, 9.0f, 0, 0, 9.0f, 102.0f, false},
        {"flagged, inverse better", 8.0f, 5.0f, 1, 0, 5.0f, 102.0f, false},
        {"above 200, inverse worse", 250.0f, 300.0f, 0, 0, 250.0f, 101.0f, false},
        {"above 200, inverse fails", 250.0f, -1.0f, 0, 1, 250.0f, 101.0f, false},
        {"fails, inverse flagged", -1.0f, 7.0f, 1, 1, 7.0f, 102.0f, true},
    };
    for (const Case& c : cases) {
        std::vector<pairFit> pairs = bracket();
        FakeFit fake;
        fake.answer = [&](const Call& call, int32_t* flag) {
            if (call.k != 3) return -1.0f;
            const bool inverse = call.guess[5] < 0.0f;
            *flag = inverse ? c.secondFlag : c.firstFlag;
            return inverse ? c.second : c.first;
        };
        ASSERT_EQ(link_pass(pairs, fake.fitter()), 0) << c.name;
        ASSERT_GE(fake.calls.size(), 2u) << c.name;
        EXPECT_EQ(fake.calls[1].k, 3) << c.name;
        EXPECT_NEAR(fake.calls[1].guess[5], -7.0f, 0.05f) << c.name;  // the inverse of pair 2's shift
        EXPECT_NEAR(fake.calls[1].guess[0], 1.0f, 1e-3f) << c.name;
        EXPECT_EQ(pairs[3].error, c.adopted) << c.name;
        EXPECT_EQ(pairs[3].params[2], c.adoptedBy) << c.name;
        EXPECT_EQ(pairs[3].link, 2) << c.name;
        EXPECT_EQ(pairs[3].holdsMatches(), c.keepsMatches) << c.name;
    }
}

// A pair that stays doubtful keeps its matches and its link, and is not fitted again against the same model.
TEST(LinkPass, ADoubtfulLinkIsNotRetried) {
    std::vector<pairFit> pairs = bracket();
    FakeFit fake;
    fake.answer = [](const Call& c, int32_t* flag) {
        *flag = 1;
        return c.k == 3 ? 5.0f : -1.0f;
    };
    ASSERT_EQ(link_pass(pairs, fake.fitter()), 0);
    int32_t pair3Calls = 0;
    for (const Call& c : fake.calls) pair3Calls += c.k == 3;
    EXPECT_EQ(pair3Calls, 2);  // the guess and its inverse, in the first sweep only
    EXPECT_TRUE(pairs[3].holdsMatches());
    EXPECT_EQ(pairs[3].link, 2);
}

TEST(RefinePass, RefitsWithoutAGuessAndKeepsOnlySureBetterResults) {
    const struct Case {
        float stored, result;
        int32_t flag;
        float kept;
    } cases[] = {{-1.0f, 12.0f, 0, 12.0f}, {20.0f, 12.0f, 0, 12.0f}, {10.0f, 12.0f, 0, 10.0f},
                 {20.0f, 12.0f, 1, 20.0f}, {20.0f, -1.0f, 0, 20.0f}};
    for (const Case& c : cases) {
        std::vector<pairFit> pairs(3);
        pairs[1] = fitted(5, 0, 3.0f);
        pairs[2] = holding(0, 7);
        pairs[2].error = c.stored;
        FakeFit fake;
        fake.answer = [&](const Call&, int32_t* flag) {
            *flag = c.flag;
            return c.result;
        };
        ASSERT_EQ(refine_pass(pairs, fake.fitter()), 0);
        ASSERT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(fake.calls[0].k, 2);
        EXPECT_FALSE(fake.calls[0].hasGuess);
        EXPECT_TRUE(fake.calls[0].refine);
        EXPECT_EQ(pairs[2].error, c.kept) << c.stored << " " << c.result << " " << c.flag;
    }
}

TEST(LinkPass, OutOfMemoryEndsThePass) {
    std::vector<pairFit> pairs = bracket();
    FakeFit fake;
    fake.answer = [](const Call&, int32_t*) { return -4.0f; };
    EXPECT_EQ(link_pass(pairs, fake.fitter()), -4);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(refine_pass(pairs, fake.fitter()), -4);
}

// ---------------------------------------------------------------------------------------------------------
// The search state: match cap and random sequence per caller.

TEST(ModelSearchState, DrawsTheSequenceOfSrandZero) {
    ModelSearchState state(60);
    std::srand(0);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(state.next(), std::rand()) << i;
}

// Peeking ahead takes nothing: next() still gives the sequence, and skip(n) takes what n calls would.
TEST(ModelSearchState, PeekingLeavesTheSequenceAndSkipTakesFromIt) {
    std::srand(0);
    std::vector<int> sequence(400);
    for (int& v : sequence) v = std::rand();
    ModelSearchState state(60);
    size_t at = 0;
    const struct {
        size_t peekUpTo, skip, take;
    } steps[] = {{0, 0, 3}, {50, 0, 10}, {5, 20, 1}, {0, 7, 4}, {200, 100, 30}, {10, 0, 0}};
    for (const auto& step : steps) {
        for (size_t k = step.peekUpTo; k-- > 0;) ASSERT_EQ(state.peek(k), sequence[at + k]) << at << "+" << k;
        state.skip(step.skip);
        at += step.skip;
        for (size_t i = 0; i < step.take; ++i, ++at) ASSERT_EQ(state.next(), sequence[at]) << at;
    }
}

struct Matches {
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
};

// `good` matches of a shift of (6, -4) behind `bad` scattered ones that score better.
Matches shiftedBehindOutliers(int32_t good, int32_t bad) {
    Matches m;
    uint32_t s = 11;
    auto next = [&] { return (s = s * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < bad + good; ++i) {
        const int32_t x = 20 + static_cast<int32_t>(next() % 600), y = 20 + static_cast<int32_t>(next() % 440);
        const bool outlier = i < bad;
        m.x1.push_back(x);
        m.y1.push_back(y);
        m.x2.push_back(outlier ? 20 + static_cast<int32_t>(next() % 600) : x + 6);
        m.y2.push_back(outlier ? 20 + static_cast<int32_t>(next() % 440) : y - 4);
        m.score.push_back(static_cast<float>(i));
    }
    return m;
}

float search(const Matches& m, ModelSearchState* state, float* p, int32_t* flag) {
    return find_at9(PerspectiveSearch{.width = 640,
                                      .height = 480,
                                      .count = static_cast<int32_t>(m.x1.size()),
                                      .x1 = m.x1.data(),
                                      .y1 = m.y1.data(),
                                      .x2 = m.x2.data(),
                                      .y2 = m.y2.data(),
                                      .score = m.score.data(),
                                      .brightness = 100.0f,
                                      .current = 1,
                                      .numImages = 2,
                                      .state = state},
                    p, flag);
}

// Only the cap's best-scored matches enter the search: below the outliers' count it sees no model.
TEST(ModelSearchState, TheMatchCapBoundsTheRankedMatches) {
    const Matches m = shiftedBehindOutliers(30, 12);
    for (const auto& [cap, finds] : {std::pair{12, false}, std::pair{13, false}, std::pair{60, true}}) {
        ModelSearchState state(cap);
        float p[8];
        int32_t flag = 0;
        const float err = search(m, &state, p, &flag);
        if (finds) {
            EXPECT_GE(err, 0.0f) << cap;
            EXPECT_NEAR(p[2], 6.0f, 0.5f) << cap;
            EXPECT_NEAR(p[5], -4.0f, 0.5f) << cap;
        } else {
            EXPECT_EQ(err, -1.0f) << cap;
            EXPECT_EQ(p[2], 0.0f) << cap;
        }
    }
}

// Searches on two threads at once, each with its own state, give the results of one thread after the other,
// and leave the process's rand() alone.
TEST(ModelSearchState, TwoThreadsGiveTheResultsOfOne) {
    const Matches a = shiftedBehindOutliers(30, 5), b = shiftedBehindOutliers(24, 9);
    struct Out {
        float err[3];
        float p[3][8];
    };
    auto series = [&](Out* out) {
        ModelSearchState state(60);
        int32_t flag = 0;
        out->err[0] = search(a, &state, out->p[0], &flag);
        out->err[1] = search(b, &state, out->p[1], &flag);
        out->err[2] = search(a, &state, out->p[2], &flag);
    };
    std::srand(77);
    const int before = std::rand();
    std::srand(77);
    Out one, left, right;
    series(&one);
    std::thread t1(series, &left), t2(series, &right);
    t1.join();
    t2.join();
    EXPECT_EQ(std::rand(), before);
    for (const Out* o : {&left, &right})
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(o->err[i], one.err[i]) << i;
            for (int j = 0; j < 8; ++j) EXPECT_EQ(o->p[i][j], one.p[i][j]) << i << "," << j;
        }
}

}  // namespace
