// Stages of the keypoint detector, shared by the public detect_keypoints and the driver's threaded detection:
//   hessian_rows.cpp     integral image, and one row of the three determinant-of-Hessian response planes
//   band_extrema.cpp     extrema of a band of rows with their sub-pixel offsets (bands are independent)
//   tolerance_scan.cpp   the ordered scan that accepts extrema under tolerances adapting as it runs
//   detect_keypoints.cpp the public entry, band after band on the caller's thread
//
//   std::vector<Band> bands = plan_bands(w, h, octaves, 64);
//   KeypointScan scan(w, h, octaves, limit, x, y, code);
//   for (const Band& b : bands) { find_band_extrema(I, w, h, b, scratch, found); if (!scan.visit(b, found)) break; }
//   int32_t n = scan.finish();
#pragma once

#include <cstdint>
#include <vector>

namespace reglib_internal {

// Responses need this margin of tile pixels around a point for the largest filter.
inline constexpr int32_t kResponseBorder = 20;
// Scanned plane pixels keep this distance to the plane's edges.
inline constexpr int32_t kScanMargin = 21;
// Smallest plane side that has a scanned pixel.
inline constexpr int32_t kMinPlaneSide = 2 * kScanMargin + 1;

// Sums of luma above and left, inclusive, 32-bit with wrap-around (see integral.h). I: w x h, caller's.
void build_integral(const uint8_t* luma, int32_t w, int32_t h, uint32_t* I);
// The same in two steps that split over threads: running sums along each row (any rows, any order), then,
// once every row is done, the sums down columns x0 .. x1-1 (any column ranges, any order).
void integral_row_sums(const uint8_t* luma, int32_t w, uint32_t* row);
void integral_add_columns(uint32_t* I, int32_t w, int32_t h, int32_t x0, int32_t x1);

// Responses of plane row py of `octave` for the three filter sizes into rows[0..2] (w >> octave floats each,
// caller's): plane pixel (px, py) samples tile pixel (px, py) << octave, zero outside the filters' margin.
void response_row(const uint32_t* I, int32_t w, int32_t h, int32_t octave, int32_t py, float* const rows[3]);

// Scanned plane rows [first, end) of one octave.
struct Band {
    int32_t octave, first, end;
};

// The scanned rows of every octave the detector visits, in scan order, cut into bands of at most `rows` rows.
std::vector<Band> plan_bands(int32_t width, int32_t height, int32_t octaves, int32_t rows);

// A 26-neighbour extremum of the middle response plane and its Newton step (x, y, scale); solved is false when
// the step's 3 x 3 system is singular.
struct Extremum {
    int32_t px, py;
    bool solved;
    double off[3];
};

// Per-thread buffers of find_band_extrema; reused from band to band.
struct BandScratch {
    std::vector<float> ring;    // three rows of each response plane
    std::vector<uint8_t> flags;  // candidates of one row
};

// Extrema of the scanned pixels of band b, in scan order (rows, then columns), into `found` (cleared first).
// Reads only the integral image, so bands may run on any threads in any order.
void find_band_extrema(const uint32_t* I, int32_t w, int32_t h, const Band& b, BandScratch& scratch,
                       std::vector<Extremum>& found);

// The ordered acceptance of extrema: the offset and scale tolerances adapt after every 50 scanned pixels to how
// the keypoints found so far compare with the share of the area scanned, so bands must be visited in plan order.
class KeypointScan {
public:
    // Keypoints go to x, y, code (caller's, limit + 1 entries): x, y in hundredths until their octave is done.
    KeypointScan(int32_t width, int32_t height, int32_t octaves, int32_t limit, int32_t* x, int32_t* y,
                 int32_t* code);
    // Visits every scanned pixel of band b, whose extrema are `found`. Returns false once the scan is full
    // (limit + 1 keypoints); later bands are then not needed.
    bool visit(const Band& b, const std::vector<Extremum>& found);
    // Ends the scan: keypoints in whole tile pixels. Returns their count.
    int32_t finish();

private:
    void advance(int32_t pixels);
    void adapt();
    void closeOctave();

    const int32_t width_, limit_;
    int32_t* const x_;
    int32_t* const y_;
    int32_t* const code_;
    float validArea_ = 0.0f;
    double offsetTol_ = 0.6, scaleTol_ = 0.5;
    int32_t count_ = 0;
    int64_t visited_ = 0;
    int32_t untilAdapt_ = 50;
    bool full_ = false;
    int32_t octave_ = -1, octaveFirst_ = 0;  // octave being scanned and its first keypoint
};

}  // namespace reglib_internal
