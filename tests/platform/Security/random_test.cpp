/*
 * Tests SecRandomCopyBytes against the system source and against sources installed with
 * vb::setSecRandomSource, including a fixed byte pattern and a failing callback.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Security/SecRandom.h"

namespace {

std::vector<uint8_t> draw(size_t n) {
    std::vector<uint8_t> out(n, 0);
    EXPECT_EQ(SecRandomCopyBytes(kSecRandomDefault, n, out.data()), errSecSuccess);
    return out;
}

class RandomTest : public ::testing::Test {
protected:
    // Restores the system source after each test so a fixed or failing source cannot leak into
    // later tests.
    void TearDown() override { vb::setSecRandomSource(nullptr); }
};

TEST_F(RandomTest, SystemBytesDifferFromCallToCall) {
    EXPECT_EQ(kSecRandomDefault, nullptr);
    EXPECT_NE(draw(32), draw(32));
    EXPECT_EQ(SecRandomCopyBytes(kSecRandomDefault, 0, nullptr), errSecSuccess);
    // A null buffer is accepted only when zero bytes are asked for.
    EXPECT_NE(SecRandomCopyBytes(kSecRandomDefault, 4, nullptr), errSecSuccess);
}

TEST_F(RandomTest, FixedBytesRunOnAcrossCallsAndStartOver) {
    vb::setSecRandomSource(vb::fixedSecRandomBytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(draw(2), (std::vector<uint8_t>{1, 2}));
    // The fixed source keeps its position between calls and wraps: after 1, 2 it gives 3, 4, 5,
    // then starts again at 1, 2.
    EXPECT_EQ(draw(5), (std::vector<uint8_t>{3, 4, 5, 1, 2}));
    vb::setSecRandomSource(nullptr);
    EXPECT_NE(draw(16), draw(16));
}

TEST_F(RandomTest, AFailingSourceIsPassedOn) {
    vb::setSecRandomSource([](size_t, uint8_t*) { return -1; });
    std::vector<uint8_t> out(8);
    EXPECT_NE(SecRandomCopyBytes(kSecRandomDefault, out.size(), out.data()), errSecSuccess);
}

}  // namespace
