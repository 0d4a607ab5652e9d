#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/big_buffer.h"

namespace {

bool on_huge_page_boundary(const void* p) {
    return reinterpret_cast<uintptr_t>(p) % imaging_core::kHugePage == 0;
}

// Buffers of 2 MiB and more start on a 2 MiB boundary, so that all of their pages can be huge pages; growing
// across that size, and shrinking back, keeps the bytes already written.
TEST(BigBuffer, PixelBytesOfAHugePageOrMoreStartOnItsBoundary) {
    const std::size_t huge = imaging_core::kHugePage;
    for (std::size_t bytes : {huge, huge + 1, 9 * huge / 2}) {
        imaging_core::PixelBytes v;
        imaging_core::resize_for_fill(v, bytes);
        ASSERT_EQ(v.size(), bytes);
        EXPECT_TRUE(on_huge_page_boundary(v.data())) << bytes << " bytes";
    }
    imaging_core::PixelBytes grown(huge / 2);
    for (std::size_t i = 0; i < grown.size(); ++i) grown[i] = static_cast<uint8_t>(i * 7);
    grown.resize(3 * huge);
    EXPECT_TRUE(on_huge_page_boundary(grown.data()));
    grown.resize(huge / 4);
    grown.shrink_to_fit();
    for (std::size_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], static_cast<uint8_t>(i * 7)) << "byte " << i;
    const std::vector<uint8_t> plain(grown.begin(), grown.end());
    EXPECT_TRUE(grown == plain);
}

}  // namespace
