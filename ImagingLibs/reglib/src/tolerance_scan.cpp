// The detector's ordered scan: extrema are accepted in row order under offset and scale tolerances that
// tighten while the keypoints found run ahead of the area scanned and widen while they lag behind.
#include <algorithm>
#include <cmath>

#include "detector.h"
#include "trace.h"

namespace reglib_internal {

namespace {
constexpr int32_t kAdaptEvery = 50;  // scanned pixels between two tolerance adaptations

// Hundredths back to whole pixels, rounded to the nearest.
int32_t from_hundredths(int32_t v) { return static_cast<int32_t>(std::floor((v + 50) / 100.0)); }
}  // namespace

KeypointScan::KeypointScan(int32_t width, int32_t height, int32_t octaves, int32_t limit, int32_t* x, int32_t* y,
                           int32_t* code)
    : width_(width), limit_(limit), x_(x), y_(y), code_(code) {
    for (int32_t o = 0; o < octaves; ++o)
        validArea_ += static_cast<float>((width >> o) - 42) * static_cast<float>((height >> o) - 42);
}

void KeypointScan::adapt() {
    untilAdapt_ = kAdaptEvery;
    const float foundShare = static_cast<float>(count_) / static_cast<float>(limit_ > 0 ? limit_ : 1);
    visited_ += kAdaptEvery;
    const float areaShare = static_cast<float>(visited_) / validArea_;
    if (foundShare > areaShare) {
        offsetTol_ = std::max(0.2, offsetTol_ - 0.001);
        scaleTol_ = std::max(0.2, scaleTol_ - 0.001);
    } else if (foundShare < areaShare) {
        offsetTol_ = std::min(0.8, offsetTol_ + 0.1);
        scaleTol_ = std::min(0.7, scaleTol_ + 0.1);
    }
}

// Counts `pixels` scanned pixels, adapting after every 50th.
void KeypointScan::advance(int32_t pixels) {
    while (pixels >= untilAdapt_) {
        pixels -= untilAdapt_;
        adapt();
    }
    untilAdapt_ -= pixels;
}

void KeypointScan::closeOctave() {
    for (int32_t i = octaveFirst_; i < count_; ++i) {
        x_[i] = from_hundredths(x_[i]);
        y_[i] = from_hundredths(y_[i]);
    }
}

bool KeypointScan::visit(const Band& b, const std::vector<Extremum>& found) {
    if (full_) return false;
    if (b.octave != octave_) {
        if (octave_ >= 0) closeOctave();
        octave_ = b.octave;
        octaveFirst_ = count_;
    }
    const int32_t o = b.octave, rowEnd = (width_ >> o) - kScanMargin;
    size_t next = 0;
    for (int32_t py = b.first; py < b.end; ++py) {
        int32_t px = kScanMargin;  // first pixel of the row not yet counted
        for (; next < found.size() && found[next].py == py; ++next) {
            const Extremum& e = found[next];
            advance(e.px - px);
            px = e.px + 1;
            if (!e.solved) {
                reglib_trace("%d  %d rejete - resolution impossible\n", py, e.px);
            } else if (std::fabs(e.off[0]) <= offsetTol_ && std::fabs(e.off[1]) <= offsetTol_ &&
                       std::fabs(e.off[2]) <= scaleTol_) {  // written so that a NaN offset fails
                x_[count_] = (100 * e.px + static_cast<int32_t>(100 * e.off[0])) << o;
                y_[count_] = (100 * py + static_cast<int32_t>(100 * e.off[1])) << o;
                code_[count_] = 100 * o + static_cast<int32_t>(100 * e.off[2]);
                ++count_;
                if (count_ - 1 >= limit_) {
                    full_ = true;
                    return false;
                }
            }
            advance(1);
        }
        advance(rowEnd - px);
    }
    return true;
}

int32_t KeypointScan::finish() {
    if (octave_ >= 0) closeOctave();
    octave_ = -1;
    return count_;
}

}  // namespace reglib_internal
