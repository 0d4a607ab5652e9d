// Registration library: aligns the shots of a bracket to the brightest one, in place, and crops them to the
// area every shot covers.
//
//   int32_t size[2] = {0, 0};
//   int32_t rc = rt_align(processor_count(), w / 10, h / 10, 1, n, w, h, 3, 8, size, set, progress);
//   if (rc >= 0) { w = size[0]; h = size[1]; }   // the set now holds n images of w x h, packed
//
// The stages, in the order the driver runs them: tile luma and keypoints (keypoints.h), matching and the
// affine model (matching.h), the perspective model (perspective.h), the warp (warp.h). All functions are plain
// functions over caller-owned buffers returning int32 codes; -4 means a scratch allocation failed.
#pragma once

#include <cstdint>
#include <vector>

#include "reglib/keypoints.h"
#include "reglib/lmmin.h"
#include "reglib/matching.h"
#include "reglib/perspective.h"
#include "reglib/warp.h"
#include "tonemap/records.h"

// Aligns numImages shots of width x height (samplesPerPixel samples of bitsPerSample = 8 or 16 bits,
// rows packed, one after another in `images`) to the brightest one, in place. shiftWindowX/Y bound the
// search for matches (pixels); perspective non-zero fits 8-parameter transforms, else affine ones.
// sizeOut[0] == 1 on entry keeps the full size. On success the start of `images` holds the aligned shots at
// sizeOut's size and the result is the total trim (>= 0). -1: empty image or unsupported sample layout;
// -4: out of memory (images untouched); -1000: the progress callback asked to stop.
// The random model searches draw from a sequence of the call's own (ModelSearchState), the one srand(0)
// starts rand() on, with the call's own match cap: alignments on several threads at once give the same bytes
// as one after the other, and rand() and MAX_MATCHES are left alone. Every stage runs on
// nThreads threads (clamped to 1..32); the output does not depend on the thread count.
// Along an edge of the output where no shot moved, the crop lies exactly on the shots' last row or column,
// and the warp reads that row or column itself (no white border); a single shot keeps its full size.
int32_t rt_align(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                 int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                 int32_t sizeOut[2], uint8_t* images, const progressCallback& progress);

// The fitting half of rt_align, for callers that want the transforms: brightness order, the chained
// transform table (8 floats per image index for the perspective model, each the pair transform of its rank;
// 6 floats composed from the reference for the affine model), the crop bounds and the output size.
struct alignEstimate {
    std::vector<int32_t> order;
    std::vector<float> meanLuma;
    std::vector<float> table;
    int32_t perspective = 0;
    float minShiftX = 0, maxShiftX = 0, minShiftY = 0, maxShiftY = 0;
    int32_t newWidth = 0, newHeight = 0;
};

// Runs rt_align up to the warp without touching the images (same arguments; keepFullSize as sizeOut[0] == 1).
// Returns 0, or rt_align's failure codes.
int32_t rt_align_estimate(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                          int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                          int32_t bitsPerSample, int32_t keepFullSize, const uint8_t* images,
                          const progressCallback& progress, alignEstimate* out);

// Mean luma per image (out: meanLuma[numImages]) and the image indexes brightest first (out: order); equal
// brightness keeps index order. Returns numImages.
int32_t choose_reference_image(int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                               int32_t bitsPerSample, const uint8_t* images, float* meanLuma, int32_t* order);

// qsort ordering of (index, luma sum) pairs: larger sum first, equal sums by smaller index.
int compare_luma_sums(const void* a, const void* b);

// Tile grid of one alignment: tiles of at most 1024 x 1024, moved to the bottom edge and centred across.
struct TileGrid {
    int32_t tileW, tileH;
    int32_t nx, ny;            // full tiles across and down
    int32_t tilesX, tilesY;    // tiles used
    int32_t offsetX, offsetY;  // added to every tile origin
    int32_t count() const { return tilesX * tilesY; }
    int32_t originX(int32_t t) const { return (t % tilesX) * tileW + offsetX; }
    int32_t originY(int32_t t) const { return (t / tilesX) * tileH + offsetY; }
};

// Fills the tile grid of a width x height image; returns the number of tiles (0 when the image is empty).
int32_t make_tile_grid(int32_t width, int32_t height, TileGrid* grid);

// Maps (x, y) of the reference through the pair transforms of order[1] .. order[k] (8 floats per image in
// table); k = 0 uses the reference's own entry.
void map_through_chain(int32_t k, const float* table, const int32_t* order, double* outX, double* outY, double x,
                       double y);

// Record handed to lmmin by the crop-rectangle fit.
struct cropFitData {
    int32_t width, height, numImages;
    const float* table;
    const int32_t* order;
    float *tlX, *trX, *tlY, *trY, *blX, *blY, *brX, *brY;
};

// lmmin evaluation of the crop-rectangle fit: par = (left inset, top inset, width, height) of the rectangle;
// one residual per image corner outside its shot, then the area term.
void global_fit_residual(const double* par, int32_t m, const void* data, double* fvec, int32_t* info);

// Writes a perspective transform to standard error.
void print_homography(const float* params);

// Turns the library's traces on standard error on or off (on by default). Process-wide.
void reglib_set_trace(bool on);
