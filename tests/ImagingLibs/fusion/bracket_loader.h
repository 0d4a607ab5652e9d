// Loads the shared real brackets (JPEG) into a source set, and measures detail for the fusion tests and
// benchmarks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vb::fusiontest {

struct SourceSet {
    int32_t width = 0;
    int32_t height = 0;
    int32_t count = 0;
    std::vector<uint8_t> pixels;  // count images of width x height packed 8-bit RGB
};

// Decodes the JPEG files into one source set; nullopt when a file is missing or the sizes differ.
std::optional<SourceSet> load_bracket(const std::vector<std::string>& paths);

// The three shots of a bracket in tests/data (e.g. "OldHouse"), darkest first.
std::optional<SourceSet> load_named_bracket(const std::string& name);

// OldHouse, or a synthetic 1080 x 720 bracket of three shots where the test data is missing;
// made once, for the benchmarks.
const SourceSet& oldhouse_or_synthetic();

// Writes an 8-bit RGB picture as a PNG for a person to look at; false on failure.
bool write_png(const std::string& path, const uint8_t* rgb, int32_t width, int32_t height);

// Mean absolute horizontal plus vertical luma gradient of an 8-bit RGB picture over the pixels where
// mask[i] is set.
double mean_gradient(const uint8_t* rgb, int32_t width, int32_t height, const std::vector<uint8_t>& mask);

}  // namespace vb::fusiontest
