/*
 * Checks the individual pyramid steps of the fusion library (reduce in 16 and 8 bits, expand and
 * subtract-expanded) on small buffers that hold a fine level followed directly by its coarse
 * level. TwoLevels builds that layout, and the tests pass its offsets so that reduce reads the
 * fine level and writes the coarse one into the same buffer. Expected values are traced by hand
 * from the kernels: the 16-bit reduce truncates its three weighted terms separately, while the
 * 8-bit one rounds a single sum. The last test chains reduce, subtract-expanded and expand to show
 * that the Laplacian step can be undone exactly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fusion/fusion.h"

namespace {

// Rounds half up for non-negative sizes, so an odd level keeps its last column: 5 gives 2 + 1 = 3,
// and 6 gives 3.
int32_t half_up(int32_t v) { return v / 2 + v % 2; }

// One fine level followed by its coarse level, as in a packed pyramid.
template <typename T>
struct TwoLevels {
    // Fine size, coarse size (each half of the fine size, rounded up) and the channel count that
    // both levels share.
    int32_t fw, fh, cw, ch, c;
    // Interleaved samples: the fine level's rows come first, then the coarse level from coarseAt()
    // on.
    std::vector<T> buf;
    // For 6 x 5 x 3 the buffer holds (30 + 3 x 3) x 3 = 117 samples; the products are formed in
    // int32_t before the cast.
    TwoLevels(int32_t w, int32_t h, int32_t channels)
        : fw(w), fh(h), cw(half_up(w)), ch(half_up(h)), c(channels),
          buf(static_cast<size_t>(w * h + half_up(w) * half_up(h)) * channels) {}
    // Index of the first coarse sample, passed to the steps as the coarse level's offset into buf
    // and used by coarse() to read the result back.
    size_t coarseAt() const { return static_cast<size_t>(fw) * fh * c; }
    T& fine(int32_t x, int32_t y, int32_t s = 0) { return buf[(static_cast<size_t>(y) * fw + x) * c + s]; }
    T coarse(int32_t x, int32_t y, int32_t s = 0) const { return buf[coarseAt() + (static_cast<size_t>(y) * cw + x) * c + s]; }
};

// With a uniform fine level every neighbourhood is flat, so the 16-bit result is M/4 + (N+S+E+W)/8
// + diagonals/16, each term truncated. For 7 that is 1 + 3 + 1 = 5, for 32767 it is 8191 + 16383 +
// 8191 = 32765, and 100 survives as 25 + 50 + 25.
TEST(PyramidSteps, UniformLevelsReduceByTheTruncatingKernel) {
    struct Case { int16_t in; int16_t out; } cases[] = {{100, 100}, {7, 5}, {0, 0}, {32767, 32765}};
    for (const Case& k : cases) {
        TwoLevels<int16_t> p(6, 5, 3);
        std::fill(p.buf.begin(), p.buf.begin() + p.coarseAt(), k.in);
        // The 16-bit reduce returns the number of coarse rows it wrote.
        EXPECT_EQ(pyramid_reduce(p.fw, p.fh, p.cw, p.ch, 3, 0, 0, p.coarseAt(), p.buf.data()), p.ch);
        for (int32_t y = 0; y < p.ch; ++y)
            for (int32_t x = 0; x < p.cw; ++x)
                for (int32_t s = 0; s < 3; ++s) ASSERT_EQ(p.coarse(x, y, s), k.out) << "v=" << k.in;
    }
    // The 8-bit kernel sums 16 times a uniform value, so the division gives that value back
    // exactly and every value in the list is kept.
    for (int v : {0, 1, 128, 255}) {
        TwoLevels<uint8_t> p(5, 4, 1);
        std::fill(p.buf.begin(), p.buf.begin() + p.coarseAt(), static_cast<uint8_t>(v));
        pyramid_reduce_u8(p.fw, p.fh, p.cw, p.ch, 1, 0, 0, p.coarseAt(), p.buf.data());
        for (int32_t y = 0; y < p.ch; ++y)
            for (int32_t x = 0; x < p.cw; ++x) ASSERT_EQ(p.coarse(x, y), v);
    }
}

TEST(PyramidSteps, EightBitReduceRoundsUpFromRemainderNine) {
    // Coarse (1, 1) sits on fine (2, 2): s = 4C + 2(N + S + E + W) + diagonals.
    for (int diagonal : {0, 1}) {
        // All other fine samples stay zero, so only the centre, its four neighbours and the one
        // diagonal contribute.
        TwoLevels<uint8_t> p(5, 5, 1);
        p.fine(2, 2) = 2;
        p.fine(2, 1) = p.fine(2, 3) = p.fine(1, 2) = p.fine(3, 2) = 2;
        p.fine(1, 1) = static_cast<uint8_t>(diagonal);
        pyramid_reduce_u8(5, 5, 3, 3, 1, 0, 0, p.coarseAt(), p.buf.data());
        // s is 24 without the diagonal and 25 with it; 24 = 16 + 8 gives 1 and 25 = 16 + 9 gives
        // 2, so the division by 16 rounds up only from remainder 9.
        EXPECT_EQ(p.coarse(1, 1), diagonal ? 2 : 1) << "s = " << 24 + diagonal;
    }
}

// Every row is the same, so clamping at the top or bottom changes nothing and only the horizontal
// neighbours matter.
TEST(PyramidSteps, OddAndEvenWidthsClampOnlyWhereTheCentreIsTheLastColumn) {
    // Width 5: coarse column 2 is centred on fine column 4 and takes E := M.
    TwoLevels<int16_t> odd(5, 3, 1);
    const int16_t oddRow[5] = {0, 0, 0, 40, 80};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) odd.fine(x, y) = oddRow[x];
    pyramid_reduce(5, 3, 3, 2, 1, 0, 0, odd.coarseAt(), odd.buf.data());
    EXPECT_EQ(odd.cw, 3);
    // Centre 80 and clamped E 80 give N + S + E + W = 80 + 80 + 80 + 40 = 280 and diagonals 80 +
    // 40 + 80 + 40 = 240, so the result is 35 + 20 + 15 = 70.
    EXPECT_EQ(odd.coarse(2, 1), (280 >> 3) + (80 >> 2) + (240 >> 4));

    // Width 4: coarse columns are centred on fine columns 0 and 2, the latter with a real right neighbour.
    TwoLevels<int16_t> even(4, 3, 1);
    const int16_t evenRow[4] = {10, 20, 30, 40};
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) even.fine(x, y) = evenRow[x];
    pyramid_reduce(4, 3, 2, 2, 1, 0, 0, even.coarseAt(), even.buf.data());
    // Column 0 has no left neighbour and also takes W := M: 10 + 10 + 20 + 10 = 50 and diagonals
    // 20 + 20 + 10 + 10 = 60, so 6 + 2 + 3 = 11.
    EXPECT_EQ(even.coarse(0, 1), (50 >> 3) + (10 >> 2) + (60 >> 4));
    // Fine column 2 has real neighbours 20 and 40: 30 + 30 + 40 + 20 = 120, the same for the
    // diagonals, so 15 + 7 + 7 = 29.
    EXPECT_EQ(even.coarse(1, 1), (120 >> 3) + (30 >> 2) + (120 >> 4));
}

// Even fine columns copy the coarse samples and odd ones average their two neighbours. The last
// odd column has no right neighbour, so without wrap it repeats 30, and with wrap it averages 30
// with the first column's 10.
TEST(PyramidSteps, WrapAveragesTheLastCoarseColumnWithTheFirst) {
    const int16_t coarse[2] = {10, 30};
    for (int32_t wrap : {0, 1}) {
        int16_t fine[4] = {};
        // Here expand returns 1, the fine height; with height zero below it returns 0.
        EXPECT_EQ(pyramid_expand(4, 1, 2, 1, 1, wrap, coarse, fine), 1);
        EXPECT_EQ(fine[0], 10);
        EXPECT_EQ(fine[1], 20);
        EXPECT_EQ(fine[2], 30);
        EXPECT_EQ(fine[3], wrap ? 20 : 30);
    }
}

// With two or four channels every expand-side step returns -1 before writing anything, which the
// unchanged 7s in both fine buffers show.
TEST(PyramidSteps, ExpandStepsRejectChannelCountsOtherThanOneAndThree) {
    for (int32_t c : {2, 4}) {
        std::vector<int16_t> coarse(4 * c, 9), fine(16 * c, 7);
        std::vector<uint8_t> coarse8(4 * c, 9), fine8(16 * c, 7);
        EXPECT_EQ(pyramid_expand(4, 4, 2, 2, c, 0, coarse.data(), fine.data()), -1);
        EXPECT_EQ(pyramid_subtract_expanded(4, 4, 2, 2, c, 0, coarse.data(), fine.data()), -1);
        EXPECT_EQ(pyramid_subtract_expanded_u8(4, 4, 2, 2, c, 0, coarse8.data(), fine8.data()), -1);
        EXPECT_EQ(fine, std::vector<int16_t>(16 * c, 7));
        EXPECT_EQ(fine8, std::vector<uint8_t>(16 * c, 7));
    }
    // A zero height is accepted with three channels and returns 0 without touching the null
    // buffers.
    EXPECT_EQ(pyramid_expand(4, 0, 2, 0, 3, 0, nullptr, nullptr), 0);
}

// A Laplacian level plus the expansion of its coarser level gives back the fine level exactly, for
// 16 and 8 bits, odd and even sizes, with and without wrap.
TEST(PyramidSteps, SubtractThenAddExpandedRestoresTheFineLevel) {
    // A fixed seed gives the same random levels on every run.
    uint32_t seed = 12345;
    // Linear congruential step. The comma yields bits 16 to 30 of the new seed, a value from 0 to
    // 32767, of which the 8-bit level keeps only the low byte.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int32_t wrap : {0, 1})
        for (auto [w, h] : {std::pair{7, 5}, std::pair{8, 6}}) {
            TwoLevels<int16_t> p(w, h, 3);
            TwoLevels<uint8_t> q(w, h, 3);
            for (size_t i = 0; i < p.coarseAt(); ++i) {
                p.buf[i] = static_cast<int16_t>(next());
                q.buf[i] = static_cast<uint8_t>(next());
            }
            const std::vector<int16_t> original(p.buf.begin(), p.buf.begin() + p.coarseAt());
            const std::vector<uint8_t> original8(q.buf.begin(), q.buf.begin() + q.coarseAt());
            pyramid_reduce(w, h, p.cw, p.ch, 3, wrap, 0, p.coarseAt(), p.buf.data());
            pyramid_reduce_u8(w, h, q.cw, q.ch, 3, wrap, 0, q.coarseAt(), q.buf.data());
            // Replaces each fine level in place by its difference from the expanded coarse level;
            // the coarse level stays where reduce wrote it.
            pyramid_subtract_expanded(w, h, p.cw, p.ch, 3, wrap, p.buf.data() + p.coarseAt(), p.buf.data());
            pyramid_subtract_expanded_u8(w, h, q.cw, q.ch, 3, wrap, q.buf.data() + q.coarseAt(), q.buf.data());
            // Makes sure the subtraction changed the level, since an unchanged level would let the
            // final comparison pass without testing anything.
            EXPECT_NE(std::vector<int16_t>(p.buf.begin(), p.buf.begin() + p.coarseAt()), original);

            std::vector<int16_t> expanded(p.coarseAt());
            pyramid_expand(w, h, p.cw, p.ch, 3, wrap, p.buf.data() + p.coarseAt(), expanded.data());
            // The sum goes through uint16_t so it wraps modulo 65536, undoing a difference that
            // wrapped the same way in 16-bit storage.
            for (size_t i = 0; i < p.coarseAt(); ++i) p.buf[i] = static_cast<int16_t>(static_cast<uint16_t>(p.buf[i] + expanded[i]));
            // 8-bit: subtracting from zero gives -expand mod 256, so 0 - (-expand) adds it back.
            std::vector<uint8_t> negated(q.coarseAt(), 0);
            pyramid_subtract_expanded_u8(w, h, q.cw, q.ch, 3, wrap, q.buf.data() + q.coarseAt(), negated.data());
            for (size_t i = 0; i < q.coarseAt(); ++i) q.buf[i] = static_cast<uint8_t>(q.buf[i] - negated[i]);

            // Exact equality needs subtract-expanded and expand to compute the same expansion,
            // including the wrap and the edge handling at odd sizes.
            EXPECT_EQ(std::vector<int16_t>(p.buf.begin(), p.buf.begin() + p.coarseAt()), original);
            EXPECT_EQ(std::vector<uint8_t>(q.buf.begin(), q.buf.begin() + q.coarseAt()), original8);
        }
}

}  // namespace
