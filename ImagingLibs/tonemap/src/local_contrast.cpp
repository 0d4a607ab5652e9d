// Multigrid V-cycles of the local-contrast operator: relax down (3 sweeps), restrict residuals, relax up
// (2 sweeps) after adding the expanded coarse correction. Level 1 is resampled with area weights when
// the image sides are not multiples of 2^nLevels. The out-of-core route streams f and the residual rows
// through temp files and performs the same float operations as the memory route.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "band_runner.h"
#include "grid_neighbours.h"
#include "relax.h"
#include "settings_views.h"
#include "big_buffer.h"
#include "tonemap/local_contrast.h"

using tonemap_detail::neighbour_sum;

namespace {

// Samples of the final exponentials per thread at least: about a millisecond of work.
constexpr uint64_t kExpChunk = 131072;

// One grid of the pyramid. It holds its size and where its samples start, counted in samples, in
// u_ and f_ (or in fFile_, at 4 bytes per sample, on the file route). It also holds h2, the
// divisor applied to its Laplacian.
struct Level {
    int32_t w, h;
    uint64_t offset;
    // Level 0 keeps h2 = 1; a coarse level gets (w0-1)(h0-1)/((w-1)(h-1)), e.g. 1023*767/(511*383)
    // ≈ 4.01 for a 1024 x 768 image and a 512 x 384 level 1.
    float h2;
};

// Area-weighted window of one coarse column (or row) of the resampled level 1.
struct Window {
    int32_t start;
    int32_t size;  // 2, or 3 in a direction with a remainder
    float weight[3];
};

// Builds one window per coarse index along one axis, with r = fine/coarse. Without a remainder r
// is 2, so window i covers 2i and 2i+1 with weights 0.5 and 0.5. With a remainder it takes three
// samples from floor(i*r): the first weighted by its covered part, the middle by 1/r, the third by
// the fraction of the window's end. E.g. fine 1030, coarse 514: r ≈ 2.0039, and window 0 gets
// about 0.499, 0.499 and 0.0019.
std::vector<Window> resample_windows(int32_t fine, int32_t coarse, bool remainder) {
    std::vector<Window> out(static_cast<std::size_t>(coarse));
    const float r = static_cast<float>(fine) / static_cast<float>(coarse);
    for (int32_t i = 0; i < coarse; ++i) {
        Window& win = out[static_cast<std::size_t>(i)];
        const float pos = static_cast<float>(i) * r;
        int32_t x0 = static_cast<int32_t>(std::floor(pos));
        // Keeps a three-sample window inside the axis; the max then stops a negative start when
        // fine is below 3.
        if (remainder) x0 = std::min(x0, fine - 3);
        x0 = std::max(x0, 0);
        win.start = x0;
        win.size = remainder ? 3 : 2;
        win.weight[0] = (static_cast<float>(x0 + 1) - pos) / r;
        win.weight[1] = 1.0f / r;
        win.weight[2] = 0.0f;
        if (remainder) {
            const float end = static_cast<float>(i + 1) * r;
            float frac = end - std::floor(end);
            // An end that lands exactly on a sample boundary counts that third sample as fully
            // covered.
            if (frac < 1e-30f) frac = 1.0f;
            win.weight[2] = frac / r;
            // A start pulled left by the clamp can leave the weights well short of 1; the third
            // weight then takes the rest, so the window still sums to 1.
            if (win.weight[0] + win.weight[1] + win.weight[2] < 0.9f)
                win.weight[2] = 1.0f - win.weight[0] - win.weight[1];
        }
    }
    return out;
}

// For every fine column, the last coarse window that covers it (the expansion copies in coarse order).
std::vector<int32_t> expansion_map(int32_t fine, const std::vector<Window>& windows) {
    // A column that no window covers keeps coarse index 0.
    std::vector<int32_t> map(static_cast<std::size_t>(fine), 0);
    for (std::size_t i = 0; i < windows.size(); ++i)
        for (int32_t s = 0; s < windows[i].size; ++s) {
            const int32_t x = windows[i].start + s;
            if (x >= 0 && x < fine) map[static_cast<std::size_t>(x)] = static_cast<int32_t>(i);
        }
    return map;
}

// Writes row y of the residual f - Lu, where Lu = (neighbour sum - n*u)/h2 and n counts the
// neighbours that neighbour_sum allows. Border rows, and rows too narrow for an interior, send
// every cell through neighbour_sum so that pano wrapping and the pole apply.
void residual_row(const float* u, const float* fRow, int32_t w, int32_t h, int32_t y, bool pano, float h2, float* out) {
    const float* c = u + static_cast<uint64_t>(y) * w;
    if (y == 0 || y == h - 1 || w < 3) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t n = 0;
            const float s = neighbour_sum(u, w, h, x, y, pano, n);
            out[x] = fRow[x] + (static_cast<float>(n) * c[x] - s) / h2;
        }
        return;
    }
    const float* up = c - w;
    const float* dn = c + w;
    int32_t n = 0;
    // In an inner row only the two end cells can wrap in pano mode, so they alone go through
    // neighbour_sum.
    float s = neighbour_sum(u, w, h, 0, y, pano, n);
    out[0] = fRow[0] + (static_cast<float>(n) * c[0] - s) / h2;
    // Interior cells always have four neighbours. The sum keeps neighbour_sum's left, right, up,
    // down order, so both paths round alike.
    for (int32_t x = 1; x < w - 1; ++x) out[x] = fRow[x] + (4.0f * c[x] - (c[x - 1] + c[x + 1] + up[x] + dn[x])) / h2;
    s = neighbour_sum(u, w, h, w - 1, y, pano, n);
    out[w - 1] = fRow[w - 1] + (static_cast<float>(n) * c[w - 1] - s) / h2;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

class Operator {
public:
    // Only reads settings here. The file route runs without worker threads; mode 1 runs one
    // V-cycle and other modes run four. Progress covers 0.4 to 0.8: each cycle adds 10 steps of
    // 0.4/(10*cycles), e.g. 0.01 per step with four cycles.
    Operator(const imageInfo* info, const methodSettings* settings, const optimParam* optim, FILE* fFile,
             const progressCallback& cb)
        : optim_(optim), fFile_(fFile), pano_(tonemap_detail::DetailSettings::of(*settings).pano) {
        files_ = optim->useFiles != 0;
        workers_ = files_ ? 0 : clamp_thread_count(optim->nThreads);
        const int32_t cycles = optim->mode == 1 ? 1 : 4;
        cycles_ = cycles;
        // progress_ keeps a pointer to cb; relax hands progress_ only to level-0 sweeps.
        progress_.cb = cb ? &cb : nullptr;
        progress_.step = 0.4f / static_cast<float>(10 * cycles);
        progress_.base = 0.4f;
        w0_ = info->width;
        h0_ = info->height;
    }

    int32_t run(int32_t nLevels, uint64_t pyramidSamples, uint64_t fOffsetBytes, float* work);

private:
    int32_t build_levels(int32_t nLevels);
    int32_t relax(int32_t k, int32_t sweeps, bool down);
    int32_t restrict_level(int32_t k);
    void expand_add(int32_t k);
    int32_t read_f_row(uint64_t offset, float* dst, int32_t w);
    void restrict_row(int32_t k, int32_t j, const float* const rows[3], float* out) const;

    const optimParam* optim_;
    FILE* fFile_;
    bool pano_;
    bool files_ = false;
    int32_t workers_ = 0;
    int32_t cycles_ = 4;
    blurProgress progress_{};
    int32_t w0_ = 0, h0_ = 0;
    // Index 0 is the image. Entries 1..coarsest are the coarse grids, stored one after another
    // after it.
    std::vector<Level> levels_;
    // Set when a side is not a multiple of 2^n. Only the step between level 0 and level 1 then
    // uses the windows and maps.
    bool resampled_ = false;
    bool remX_ = false, remY_ = false;
    std::vector<Window> winX_, winY_;
    std::vector<int32_t> mapX_, mapY_;
    // The pyramid of solutions: work itself on the file route and in mode 1, otherwise a zeroed
    // buffer owned by run.
    float* u_ = nullptr;
    float* f_ = nullptr;  // memory route only
    tonemap_detail::BigPtr<float> resid_;  // one level-0 plane (memory route)
    // One level-0 row, handed to blur1 as its f buffer on the file route.
    std::vector<float> rowBuf_;
    std::unique_ptr<tonemap_detail::BandTeam> team_;  // one set of workers for every threaded sweep of the run
};

// Returns the index of the coarsest level, or 0 when no coarse grid fits. E.g. 1030 x 770 with
// nLevels 3: m = 8; 1030 % 8 = 6 and 770 % 8 = 2, so both sides are resampled. Level 1 is 128*4 =
// 512 by 96*4 = 384, followed by 256 x 192 and 128 x 96.
int32_t Operator::build_levels(int32_t nLevels) {
    levels_.clear();
    levels_.push_back({w0_, h0_, 0, 1.0f});
    // Fewer levels when the coarse sides would drop below 4.
    int32_t n = nLevels;
    while (n >= 1 && ((w0_ >> n) << (n - 1) < 4 || (h0_ >> n) << (n - 1) < 4)) --n;
    if (n < 1) return 0;
    const int32_t m = 1 << n;
    remX_ = w0_ % m != 0;
    remY_ = h0_ % m != 0;
    resampled_ = remX_ || remY_;
    // With a remainder, level 1 is cut to a multiple of 2^(n-1), so every later halving is exact;
    // otherwise it is the plain half.
    int32_t w = resampled_ ? (w0_ / m) * (m / 2) : w0_ / 2;
    int32_t h = resampled_ ? (h0_ / m) * (m / 2) : h0_ / 2;
    // Coarse levels follow the level-0 plane in the same arrays.
    uint64_t offset = static_cast<uint64_t>(w0_) * h0_;
    for (int32_t k = 1; k <= n; ++k) {
        // Stops early when a halved side falls below 4; the returned index shrinks to match.
        if (w < 4 || h < 4) break;
        levels_.push_back({w, h, offset, 0.0f});
        offset += static_cast<uint64_t>(w) * h;
        w /= 2;
        h /= 2;
    }
    const float top = static_cast<float>(w0_ - 1) * static_cast<float>(h0_ - 1);
    for (std::size_t k = 1; k < levels_.size(); ++k)
        levels_[k].h2 = top / (static_cast<float>(levels_[k].w - 1) * static_cast<float>(levels_[k].h - 1));
    // Windows and maps are needed only for the level 0 to 1 step.
    if (resampled_ && levels_.size() > 1) {
        winX_ = resample_windows(w0_, levels_[1].w, remX_);
        winY_ = resample_windows(h0_, levels_[1].h, remY_);
        mapX_ = expansion_map(w0_, winX_);
        mapY_ = expansion_map(h0_, winY_);
    }
    return static_cast<int32_t>(levels_.size()) - 1;
}

// On the file route blur1 reads f through fFile_ and rowBuf_, and its return code is passed on;
// the memory route always returns 0. With at least two workers, up-sweeps and down-sweeps on
// levels above 1200 cells go through blur_team; the rest run on the calling thread. Only level 0
// reports progress.
int32_t Operator::relax(int32_t k, int32_t sweeps, bool down) {
    const Level& lv = levels_[static_cast<std::size_t>(k)];
    blurProgress* progress = k == 0 ? &progress_ : nullptr;
    const int32_t cells = lv.w * lv.h;
    if (files_)
        return blur1(lv.w, lv.h, sweeps, pano_, progress, lv.offset, u_, 1, fFile_, rowBuf_.data(), lv.h2);
    if (workers_ >= 2 && (!down || cells >= 1201))
        tonemap_detail::blur_team(team_.get(), lv.w, lv.h, sweeps, pano_, progress, lv.offset, u_, f_, lv.h2);
    else
        blur1(lv.w, lv.h, sweeps, pano_, progress, lv.offset, u_, 0, nullptr, f_, lv.h2);
    return 0;
}

// Reads w floats of f from fFile_, starting at sample offset (4 bytes each). Returns -1 when the
// seek fails and -2 on a short read.
int32_t Operator::read_f_row(uint64_t offset, float* dst, int32_t w) {
    if (std::fseek(fFile_, static_cast<long>(offset * 4), SEEK_SET) != 0) {
        imaging_core::diagnostic_out("fseek1 temporary file tempPath1 2 failed for %zu\n", static_cast<std::size_t>(offset));
        return -1;
    }
    if (std::fread(dst, sizeof(float), static_cast<std::size_t>(w), fFile_) != static_cast<std::size_t>(w)) {
        imaging_core::diagnostic_out("could not read from temporary file tempPath1 2");
        return -2;
    }
    return 0;
}

// Coarse row j of level k+1 from the residual rows of level k that its windows touch.
void Operator::restrict_row(int32_t k, int32_t j, const float* const rows[3], float* out) const {
    const Level& coarse = levels_[static_cast<std::size_t>(k + 1)];
    // Plain levels average each 2 x 2 block, e.g. residuals 1, 2, 3, 4 give 2.5. coarse.w is at
    // most half the fine width, so 2i+1 stays inside the row.
    if (k > 0 || !resampled_) {
        const float* r0 = rows[0];
        const float* r1 = rows[1];
        for (int32_t i = 0; i < coarse.w; ++i)
            out[i] = (r0[2 * i] + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1]) * 0.25f;
        return;
    }
    // The resampled step from level 0 weighs window j's rows by wy and each window's columns by
    // wx. rows[2] is read only by three-row windows.
    const Window& wy = winY_[static_cast<std::size_t>(j)];
    for (int32_t i = 0; i < coarse.w; ++i) {
        const Window& wx = winX_[static_cast<std::size_t>(i)];
        float s = 0.0f;
        for (int32_t t = 0; t < wy.size; ++t)
            for (int32_t c = 0; c < wx.size; ++c) s += wy.weight[t] * wx.weight[c] * rows[t][wx.start + c];
        out[i] = s;
    }
}

// Turns level k's residual into the right-hand side f of level k+1 and zeroes u of level k+1 as
// its starting correction. Coarse row j starts at fine row firstRow(j): 2j on plain levels, or the
// start of winY_ window j.
int32_t Operator::restrict_level(int32_t k) {
    const Level& fine = levels_[static_cast<std::size_t>(k)];
    const Level& coarse = levels_[static_cast<std::size_t>(k + 1)];
    const uint64_t W = static_cast<uint64_t>(fine.w);
    const float* uLevel = u_ + fine.offset;
    auto firstRow = [&](int32_t j) { return k == 0 && resampled_ ? winY_[static_cast<std::size_t>(j)].start : 2 * j; };
    auto rowCount = [&](int32_t j) { return k == 0 && resampled_ ? winY_[static_cast<std::size_t>(j)].size : 2; };

    // Memory route: the whole residual plane is formed first in resid_, which holds a level-0
    // plane and so fits any level.
    if (!files_) {
        const float* fLevel = f_ + fine.offset;
        for (int32_t y = 0; y < fine.h; ++y)
            residual_row(uLevel, fLevel + y * W, fine.w, fine.h, y, pano_, fine.h2, resid_.get() + y * W);
        for (int32_t j = 0; j < coarse.h; ++j) {
            const int32_t y0 = firstRow(j);
            const float* rows[3] = {resid_.get() + y0 * W, resid_.get() + (y0 + 1) * W,
                                    resid_.get() + std::min<uint64_t>(y0 + 2, fine.h - 1) * W};
            restrict_row(k, j, rows, f_ + coarse.offset + static_cast<uint64_t>(j) * coarse.w);
        }
        std::memset(u_ + coarse.offset, 0, sizeof(float) * static_cast<uint64_t>(coarse.w) * coarse.h);
        return 0;
    }

    // Out of core: residual rows go to tempPath2, then come back two or three at a time.
    {
        File out(optim_->tempPath2 ? std::fopen(optim_->tempPath2, "wb") : nullptr);
        if (!out) {
            imaging_core::diagnostic_out("can not open temporary file iofp21");
            return -1;
        }
        std::vector<float> fRow(W), rRow(W);
        for (int32_t y = 0; y < fine.h; ++y) {
            // Level k's f lives in fFile_, while u of every level stays in memory, since u_ is
            // work.
            const int32_t rc = read_f_row(fine.offset + y * W, fRow.data(), fine.w);
            if (rc < 0) return rc;
            residual_row(uLevel, fRow.data(), fine.w, fine.h, y, pano_, fine.h2, rRow.data());
            if (std::fwrite(rRow.data(), sizeof(float), W, out.get()) != W) {
                imaging_core::diagnostic_out("could not write to temporary file iofp21");
                return -2;
            }
        }
    }
    File in(std::fopen(optim_->tempPath2, "rb"));
    if (!in) {
        imaging_core::diagnostic_out("can not open temporary file iofp22");
        return -1;
    }
    std::vector<float> rows3(3 * W), coarseRow(static_cast<std::size_t>(coarse.w));
    for (int32_t j = 0; j < coarse.h; ++j) {
        const int32_t y0 = firstRow(j);
        // The window's row count, cut at the bottom of the level.
        const int32_t count = std::min(rowCount(j), fine.h - y0);
        if (std::fseek(in.get(), static_cast<long>(static_cast<uint64_t>(y0) * W * 4), SEEK_SET) != 0 ||
            std::fread(rows3.data(), sizeof(float), count * W, in.get()) != count * W) {
            imaging_core::diagnostic_out("could not read from temporary file iofp22");
            return -2;
        }
        const float* rows[3] = {rows3.data(), rows3.data() + W, rows3.data() + 2 * W};
        restrict_row(k, j, rows, coarseRow.data());
        // The coarse f row goes back into fFile_ at its level offset, where read_f_row finds it
        // when level k+1 is restricted in turn.
        const uint64_t at = coarse.offset + static_cast<uint64_t>(j) * coarse.w;
        if (std::fseek(fFile_, static_cast<long>(at * 4), SEEK_SET) != 0) {
            imaging_core::diagnostic_out("fseek2 temporary file tempPath1 failed for %zu\n", static_cast<std::size_t>(at));
            return -1;
        }
        if (std::fwrite(coarseRow.data(), sizeof(float), coarseRow.size(), fFile_) != coarseRow.size()) {
            imaging_core::diagnostic_out("could not write to temporary file tempPath1 %zux%zu\n", static_cast<std::size_t>(coarse.w),
                        static_cast<std::size_t>(coarse.h));
            return -2;
        }
    }
    std::memset(u_ + coarse.offset, 0, sizeof(float) * static_cast<uint64_t>(coarse.w) * coarse.h);
    return 0;
}

// u(k) += expanded u(k+1): each coarse value copied to its 2 x 2 block (or its resampled window).
void Operator::expand_add(int32_t k) {
    const Level& fine = levels_[static_cast<std::size_t>(k)];
    const Level& coarse = levels_[static_cast<std::size_t>(k + 1)];
    float* uf = u_ + fine.offset;
    const float* uc = u_ + coarse.offset;
    const bool mapped = k == 0 && resampled_;
    for (int32_t y = 0; y < fine.h; ++y) {
        // Fine cell (x, y) takes coarse cell (x/2, y/2), clamped to the last coarse row and
        // column, because halving an odd side leaves one fine row or column over. E.g. fine height
        // 385 and coarse height 192 send row 384 to row 191. The resampled step uses mapX_ and
        // mapY_ instead.
        const int32_t cy = mapped ? mapY_[static_cast<std::size_t>(y)] : std::min(y / 2, coarse.h - 1);
        const float* crow = uc + static_cast<uint64_t>(cy) * coarse.w;
        float* frow = uf + static_cast<uint64_t>(y) * fine.w;
        if (mapped) {
            for (int32_t x = 0; x < fine.w; ++x) frow[x] = crow[mapX_[static_cast<std::size_t>(x)]] + frow[x];
        } else {
            for (int32_t x = 0; x < fine.w; ++x) frow[x] = crow[std::min(x / 2, coarse.w - 1)] + frow[x];
        }
    }
}

// Sets up u_ and f_ for the route, runs cycles_ V-cycles, then stores exp(u) of level 0 as the
// result. Returns h0_ on success, -4 when an allocation fails, or the negative code from relax,
// restrict_level or the final write.
int32_t Operator::run(int32_t nLevels, uint64_t pyramidSamples, uint64_t fOffsetBytes, float* work) {
    int32_t coarsest;
    tonemap_detail::BigPtr<float> ownedU;
    try {
        coarsest = build_levels(nLevels);
        const Level& last = levels_.back();
        const uint64_t total = last.offset + static_cast<uint64_t>(last.w) * last.h;
        const uint64_t n0 = static_cast<uint64_t>(w0_) * h0_;
        if (files_) {
            u_ = work;
            // Mode 1 leaves work untouched, so u starts from the values already there; other modes
            // start every level at zero.
            if (optim_->mode != 1) std::memset(u_, 0, sizeof(float) * total);
            rowBuf_.resize(static_cast<std::size_t>(w0_));
        } else if (optim_->mode == 1) {
            u_ = work;
            // fOffsetBytes is a byte offset into work; dividing by sizeof(float) turns it into a
            // sample index.
            f_ = work + fOffsetBytes / sizeof(float);
            resid_ = tonemap_detail::big_alloc<float>(n0);
            if (!resid_) return -4;
        } else {
            // pyramidSamples can ask for more room than the levels need, so the buffer takes the
            // larger of the two.
            const uint64_t samples = std::max(pyramidSamples, total);
            ownedU = tonemap_detail::big_alloc<float>(samples);
            if (!ownedU) return -4;
            std::memset(ownedU.get(), 0, sizeof(float) * samples);
            u_ = ownedU.get();
            f_ = work;
            resid_ = tonemap_detail::big_alloc<float>(n0);
            if (!resid_) return -4;
        }
    } catch (const std::bad_alloc&) {
        return -4;
    }

    // Threads only help levels with bands of at least 80 rows; start them once for the whole run.
    if (workers_ >= 2 && h0_ / workers_ >= 80) team_ = std::make_unique<tonemap_detail::BandTeam>(workers_);
    int32_t rc = 0;
    for (int32_t cycle = 0; cycle < cycles_ && rc >= 0; ++cycle) {
        for (int32_t k = 0; k < coarsest && rc >= 0; ++k) {
            rc = relax(k, 3, true);
            // Level 0's three down-sweeps account for 6 of a cycle's 10 progress steps, and its
            // two up-sweeps for the other 4.
            if (k == 0) progress_.base += 6.0f * progress_.step;
            if (rc >= 0) rc = restrict_level(k);
        }
        if (rc < 0) break;
        if (coarsest == 0) {
            // No coarser grid fits: plain relaxation of level 0.
            rc = relax(0, 3, true);
            progress_.base += 6.0f * progress_.step;
        } else {
            const Level& c = levels_[static_cast<std::size_t>(coarsest)];
            // The coarsest level is not relaxed. Its u is held at zero, so the first expand_add
            // adds nothing to level coarsest-1.
            std::memset(u_ + c.offset, 0, sizeof(float) * static_cast<uint64_t>(c.w) * c.h);
        }
        // Up leg: each finer level takes the expanded correction before its two sweeps.
        for (int32_t k = coarsest - 1; k >= 0 && rc >= 0; --k) {
            expand_add(k);
            rc = relax(k, 2, false);
            if (k == 0) progress_.base += 4.0f * progress_.step;
        }
        if (coarsest == 0 && rc >= 0) {
            rc = relax(0, 2, false);
            progress_.base += 4.0f * progress_.step;
        }
    }
    if (rc < 0) return rc;

    const uint64_t n0 = static_cast<uint64_t>(w0_) * h0_;
    // The result overwrites level-0 f in memory, or the start of work on the file route.
    float* result = files_ ? work : f_;
    // Each exponential is independent, so splitting the work into chunks cannot change a result.
    // The exp is taken in double and rounded once to float.
    tonemap_detail::run_chunks(workers_, n0, kExpChunk, [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) result[i] = static_cast<float>(std::exp(static_cast<double>(u_[i])));
    });
    // The file route also writes the n0 results to tempPath1.
    if (files_) {
        File out(optim_->tempPath1 ? std::fopen(optim_->tempPath1, "wb") : nullptr);
        if (!out) {
            imaging_core::diagnostic_out("can not open temporary file tempPath1 2");
            return -1;
        }
        if (std::fwrite(result, sizeof(float), n0, out.get()) != n0) {
            imaging_core::diagnostic_out("could not write to temporary file tempPath1 2");
            return -2;
        }
    }
    // Success returns the image height, which is positive, unlike the error codes above.
    return h0_;
}

}  // namespace

// Returns -2 when nLevels < 1 and -1 when the file route has no f file; otherwise it returns what
// run returns.
int32_t local_contrast_operator(const imageInfo* info, int32_t coarseWidth, int32_t coarseHeight,
                                uint64_t pyramidSamples, uint64_t fOffsetBytes, int32_t nLevels,
                                const methodSettings* settings, const optimParam* optim, FILE* fFile,
                                const progressCallback& cb, float* work) {
    // The level sizes follow from nLevels and the image size; the coarsest size is implied.
    (void)coarseWidth;
    (void)coarseHeight;
    // owned is declared before op, so it closes the file only after op has been destroyed, and it
    // also closes it on the two early returns below.
    File owned(optim->useFiles ? fFile : nullptr);  // the operator closes the caller's f file
    if (nLevels < 1) return -2;
    if (optim->useFiles && !fFile) return -1;
    Operator op(info, settings, optim, fFile, cb);
    return op.run(nLevels, pyramidSamples, fOffsetBytes, work);
}
