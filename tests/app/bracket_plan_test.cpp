/*
 * Checks app::planBracket, which spreads still exposure times evenly in stops between a shortest
 * and a longest time, and the two texts shown after a bracket. The shown cases agree with count =
 * ceil(stops / 2) + 1 and spacing = stops / (count - 1). For example, 1/200 to 1/20 s is log2(10)
 * = 3.32 stops, which gives 3 stills 1.66 stops apart.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/BracketPlan.h"

namespace {

TEST(BracketPlan, SpacesStillsEvenlyFromShortestToLongest) {
    struct Case {
        double shortest, longest;
        int count;
    } cases[] = {
        {1.0 / 200, 1.0 / 20, 3},   // 3.32 stops
        {1.0 / 60, 1.0 / 60, 1},    // nothing to bracket
        {1.0 / 100, 1.0 / 25, 2},   // exactly 2 stops
        {1.0 / 400, 1.0 / 25, 3},   // exactly 4 stops
        {1.0 / 1000, 1.0 / 20, 4},  // 5.64 stops
        {1.0 / 1000, 1.0 / 999, 2}, // a sliver above 0 stops already takes two
    };
    for (const Case& c : cases) {
        app::BracketPlan plan = app::planBracket(c.shortest, c.longest);
        SCOPED_TRACE(plan.stops);
        ASSERT_EQ(plan.count, c.count);
        ASSERT_EQ(plan.exposures.size(), size_t(c.count));
        EXPECT_EQ(plan.exposures.front(), c.shortest);
        EXPECT_EQ(plan.exposures.back(), c.longest);
        // Only the gaps between the inner stills are compared with the spacing; the ends are
        // checked exactly above. With a count of 1 or 2 this loop does not run.
        for (int i = 1; i + 1 < c.count; ++i)
            EXPECT_NEAR(std::log2(plan.exposures[i] / plan.exposures[i - 1]), plan.spacing, 1e-5);
    }
    app::BracketPlan p = app::planBracket(1.0 / 200, 1.0 / 20);
    EXPECT_NEAR(p.spacing, 1.66, 0.01);
    // The middle still is 1/200 × 2^1.66 ≈ 0.0158 s, about 1/63 s.
    EXPECT_NEAR(1.0 / p.exposures[1], 63.0, 0.5);
    // A single still has no gap to divide, and its spacing comes back as 1.
    EXPECT_EQ(app::planBracket(0.5, 0.5).spacing, 1.0f);
}

TEST(BracketPlan, RejectsTimesThatCannotBeBracketed) {
    // The rejected inputs are a zero or negative shortest time, a shortest time longer than the
    // longest, a NaN, and an infinite longest time.
    for (auto [s, l] : {std::pair{0.0, 1.0}, {-1.0, 1.0}, {0.1, 0.05}, {NAN, 1.0}, {0.01, INFINITY}})
        EXPECT_THROW(app::planBracket(s, l), std::invalid_argument) << s << " " << l;
}

TEST(BracketPlan, NoteAndMessageTexts) {
    // The first flag selects the highlights warning for the shortest exposure and the second
    // selects the shadows warning for the longest. With both flags set, a single combined note
    // replaces the two.
    EXPECT_EQ(app::bracketNote(false, false), "");
    EXPECT_EQ(app::bracketNote(true, true),
              "\nNote: Due to limitations of the camera, the photos taken may not represent the full range of "
              "exposures you need.");
    EXPECT_NE(app::bracketNote(false, true).find("longest exposure may not sufficiently capture the shadows"),
              std::string::npos);
    EXPECT_NE(app::bracketNote(true, false).find("shortest exposure may not sufficiently capture the highlights"),
              std::string::npos);
    // The suffix is appended right after the closing period, with no separator.
    EXPECT_EQ(app::photosTakenMessage(2, "!"),
              "Took 2 photos.\nBefore saving the merged image, you can change the effect and adjust its brightness, "
              "contrast or saturation.!");
}

}  // namespace
