// Red-black Gauss-Seidel relaxation ("blur") of one multigrid level, on the calling thread or with the
// interior rows in bands on worker threads.
//
// One colour never reads a cell of its own colour in another row, so bands of rows are independent and
// the result does not depend on the number of workers.
#include <cstdio>
#include <memory>

#include "core/diagnostics.h"
#include "band_runner.h"
#include "grid_neighbours.h"
#include "relax.h"
#include "tonemap/local_contrast.h"

using tonemap_detail::neighbour_sum;

namespace tonemap_detail {

// Gauss-Seidel update, in place, of the cells of one colour in row y. Interior cells take the
// five-point Poisson step: the sum of four neighbours minus f times h2, divided by 4. The first
// and last rows, rows narrower than 3 and the end columns go through neighbour_sum and relaxed,
// which receive pano.
void relax_row(float* u, const float* fRow, int32_t w, int32_t h, int32_t y, int32_t colour, bool pano, float h2) {
    float* c = u + static_cast<uint64_t>(y) * w;
    // Example: y = 3 with colour 0 starts at x = 1, since (1 + 3) % 2 == 0.
    int32_t x = ((y + colour) & 1) ? 1 : 0;  // first x with (x + y) % 2 == colour
    const bool interiorRow = y > 0 && y < h - 1 && w >= 3;
    if (!interiorRow) {
        for (; x < w; x += 2) {
            int32_t n = 0;
            const float s = neighbour_sum(u, w, h, x, y, pano, n);
            c[x] = relaxed(s, fRow[x], h2, n);
        }
        return;
    }
    const float* up = c - w;
    const float* dn = c + w;
    if (x == 0) {
        int32_t n = 0;
        const float s = neighbour_sum(u, w, h, 0, y, pano, n);
        c[0] = relaxed(s, fRow[0], h2, n);
        x = 2;
    }
    // The loop stops before the last column, which needs the edge treatment. With w = 6, y = 1 and
    // colour 0 it visits 1 and 3 and leaves x = 5 for the branch below.
    for (; x < w - 1; x += 2) c[x] = (c[x - 1] + c[x + 1] + up[x] + dn[x] - fRow[x] * h2) / 4.0f;
    if (x == w - 1) {
        int32_t n = 0;
        const float s = neighbour_sum(u, w, h, x, y, pano, n);
        c[x] = relaxed(s, fRow[x], h2, n);
    }
}

}  // namespace tonemap_detail

using tonemap_detail::relax_row;

namespace {

// Reports base + (2 x sweep + colour) x step, one tick per half-sweep. For example, base 0.2, step
// 0.01, sweep 3 and colour 1 give 0.27.
void report(blurProgress* progress, int32_t sweep, int32_t colour) {
    if (!progress || !progress->cb || !*progress->cb) return;
    report_progress(*progress->cb, progress->base + static_cast<float>(2 * sweep + colour) * progress->step);
}

}  // namespace

// Single-threaded relaxation. With useFiles, the right-hand side is reread from fFile on every
// half-sweep, one row at a time into fOrRow, which must hold width floats. Otherwise fOrRow is the
// in-memory array. Returns 0, -1 when the seek fails, or -2 on a short read.
int32_t blur1(int32_t width, int32_t height, int32_t sweeps, int32_t pano, blurProgress* progress,
              uint64_t levelOffset, float* u, int32_t useFiles, FILE* fFile, float* fOrRow, float h2) {
    float* uLevel = u + levelOffset;
    const uint64_t W = static_cast<uint64_t>(width);
    for (int32_t sweep = 0; sweep < sweeps; ++sweep) {
        for (int32_t colour = 0; colour < 2; ++colour) {
            if (useFiles) {
                // The level's offset counts floats, so the byte position is four times it.
                if (std::fseek(fFile, static_cast<long>(levelOffset * 4), SEEK_SET) != 0) {
                    imaging_core::diagnostic_out(colour == 0 ? "fseek blur1 failed for %zu\n" : "fseek2 blur1 failed for %zu\n",
                                static_cast<std::size_t>(levelOffset));
                    return -1;
                }
                for (int32_t y = 0; y < height; ++y) {
                    if (std::fread(fOrRow, sizeof(float), W, fFile) != W) {
                        if (y == 0 && colour == 0) imaging_core::diagnostic_out("could not read from temporary file iofp11");
                        return -2;
                    }
                    relax_row(uLevel, fOrRow, width, height, y, colour, pano != 0, h2);
                }
            } else {
                const float* fLevel = fOrRow + levelOffset;
                for (int32_t y = 0; y < height; ++y)
                    relax_row(uLevel, fLevel + y * W, width, height, y, colour, pano != 0, h2);
            }
            report(progress, sweep, colour);
        }
    }
    return 0;
}

void blur_threaded(int32_t workers, int32_t width, int32_t height, int32_t sweeps, int32_t pano,
                   blurProgress* progress, uint64_t levelOffset, float* u, const float* f, float h2) {
    // A team is built only for at least two workers with at least 80 rows each. Height 300 with 4
    // workers gives 75 rows, so it runs on the calling thread.
    workers = clamp_thread_count(workers);
    std::unique_ptr<tonemap_detail::BandTeam> team(
        workers >= 2 && height / workers >= 80 ? new tonemap_detail::BandTeam(workers) : nullptr);
    tonemap_detail::blur_team(team.get(), width, height, sweeps, pano, progress, levelOffset, u, f, h2);
}

namespace tonemap_detail {

void blur_team(BandTeam* team, int32_t width, int32_t height, int32_t sweeps, int32_t pano, blurProgress* progress,
               uint64_t levelOffset, float* u, const float* f, float h2) {
    float* uLevel = u + levelOffset;
    const float* fLevel = f + levelOffset;
    const uint64_t W = static_cast<uint64_t>(width);
    const int32_t workers = team ? team->bands() : 1;
    const int32_t rows = height / workers;
    // Recomputed here because a caller may pass a team whose bands would be shorter than 80 rows.
    const bool threaded = workers >= 2 && rows >= 80;
    for (int32_t sweep = 0; sweep < sweeps; ++sweep) {
        for (int32_t colour = 0; colour < 2; ++colour) {
            auto relax = [&](int32_t y0, int32_t y1) {
                for (int32_t y = y0; y < y1; ++y)
                    relax_row(uLevel, fLevel + y * W, width, height, y, colour, pano != 0, h2);
            };
            relax(0, 1);
            if (threaded) {
                team->run([&](int32_t b) {
                    // Bands split rows 1 to height - 2, and the last band takes the remainder.
                    // Height 250 with 3 workers gives rows = 83 and bands [1, 83), [83, 166) and
                    // [166, 249), with rows 0 and 249 on the calling thread.
                    relax(b == 0 ? 1 : b * rows, b == workers - 1 ? height - 1 : (b + 1) * rows);
                });
            } else {
                relax(1, height - 1);
            }
            // Guarded so a single-row level is not relaxed twice.
            if (height > 1) relax(height - 1, height);
            report(progress, sweep, colour);
        }
    }
}

}  // namespace tonemap_detail
