// Keypoints of every shot, tile window by tile window, on the alignment's threads. A window's detection is cut
// into steps whose pieces are independent, so that a few large windows still keep every thread busy: running
// sums along row blocks, sums down the columns per window, extrema per row band, the ordered scan per window,
// and the descriptors per block of keypoints. The keypoints are those of detect_keypoints, whatever the thread
// count.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "aligner.h"
#include "detector.h"

namespace reglib_internal {

namespace {

constexpr int32_t kSumRows = 48;           // rows of one job of row sums
constexpr int32_t kDescriptorBlock = 128;  // keypoints of one descriptor job

// One tile window being detected.
struct WindowWork {
    int32_t image = 0;
    KeySet* out = nullptr;
    Window win{};
    int32_t width = 0, height = 0;
    std::unique_ptr<uint32_t[]> integral;  // written whole before it is read: left uninitialised
    int64_t integralSize = 0;
    std::vector<Band> bands;
    std::vector<std::vector<Extremum>> found;  // per band
    std::atomic<int32_t> rc{0};                // -4 when a step ran out of memory
};

// Band height that gives every thread a few bands: small bands balance better but recompute two response
// rows each.
int32_t band_rows(int64_t scannedRows, int32_t threads) {
    const int64_t rows = (scannedRows + 4 * threads - 1) / (4 * threads);
    return static_cast<int32_t>(std::clamp<int64_t>(rows, 16, 64));
}

// The (window, piece) pairs of one step, window by window; piecesOf(window) says how many it has.
template <class F>
std::vector<std::pair<int32_t, int32_t>> pieces(int32_t windows, F piecesOf) {
    std::vector<std::pair<int32_t, int32_t>> list;
    for (int32_t i = 0; i < windows; ++i)
        for (int32_t p = 0, n = piecesOf(i); p < n; ++p) list.emplace_back(i, p);
    return list;
}

int32_t blocks(int32_t n, int32_t block) { return (n + block - 1) / block; }

}  // namespace

int32_t Aligner::detectAll() {
    const int32_t nTiles = grid_.count();
    keys_.assign(n_, std::vector<KeySet>(nTiles));
    for (auto& image : keys_)
        for (auto& k : image) k.reserve(kKeypointCapacity);
    const int32_t total = n_ * nTiles;
    // Windows go in rounds of at most one per thread, which bounds the memory held at once.
    const int32_t perRound = std::min(total, nThreads_);
    std::vector<WindowWork> work(perRound);
    BatchPool& pool = this->pool();
    // A step that ran out of memory ends the detection before any later step reads what it left unwritten.
    auto failure = [&](int32_t windows) {
        for (int32_t i = 0; i < windows; ++i)
            if (work[i].rc < 0) return work[i].rc.load();
        return 0;
    };
    const int64_t rowSamples = static_cast<int64_t>(w_) * spp_;

    for (int32_t first = 0; first < total; first += perRound) {
        const int32_t m = std::min(perRound, total - first);
        int64_t scannedRows = 0;
        for (int32_t i = 0; i < m; ++i) {
            const Window win = tile_window(grid_, (first + i) % nTiles, w_, h_);
            scannedRows += std::max(0, win.y1 - win.y0 - 2 * kScanMargin);
        }
        for (int32_t i = 0; i < m; ++i) {
            WindowWork& ww = work[i];
            ww.image = (first + i) / nTiles;
            ww.out = &keys_[ww.image][(first + i) % nTiles];
            ww.win = tile_window(grid_, (first + i) % nTiles, w_, h_);
            ww.width = ww.win.x1 - ww.win.x0;
            ww.height = ww.win.y1 - ww.win.y0;
            if (int64_t{ww.width} * ww.height > ww.integralSize) {
                ww.integralSize = int64_t{ww.width} * ww.height;
                ww.integral.reset(new uint32_t[ww.integralSize]);
            }
            ww.bands = plan_bands(ww.width, ww.height, 1, band_rows(scannedRows, nThreads_));
            ww.found.resize(ww.bands.size());
            ww.rc = 0;
        }

        const auto rowJobs = pieces(m, [&](int32_t i) { return blocks(work[i].height, kSumRows); });
        auto rowSums = [&](int32_t j) {
            WindowWork& ww = work[rowJobs[j].first];
            const int32_t r0 = rowJobs[j].second * kSumRows, r1 = std::min(ww.height, r0 + kSumRows);
            try {
                std::vector<uint8_t> luma(static_cast<size_t>(ww.width));
                const int64_t base = static_cast<int64_t>(ww.image) * h_ * rowSamples + int64_t{ww.win.x0} * spp_;
                for (int32_t r = r0; r < r1; ++r) {
                    tile_luma(ww.width, 1, spp_, bps_, base + (ww.win.y0 + r) * rowSamples, images_, luma.data());
                    integral_row_sums(luma.data(), ww.width, ww.integral.get() + static_cast<int64_t>(r) * ww.width);
                }
            } catch (const std::bad_alloc&) {
                ww.rc = -4;
            }
        };
        pool.run(static_cast<int32_t>(rowJobs.size()), rowSums);
        if (const int32_t rc = failure(m)) return rc;

        // One job per window: jobs over blocks of columns of one window wrote to the same cache lines on every
        // row (the rows are not aligned to them) and took several times as long as one thread.
        auto columnSums = [&](int32_t i) {
            WindowWork& ww = work[i];
            integral_add_columns(ww.integral.get(), ww.width, ww.height, 0, ww.width);
        };
        pool.run(m, columnSums);

        const auto bandJobs = pieces(m, [&](int32_t i) { return static_cast<int32_t>(work[i].bands.size()); });
        auto extrema = [&](int32_t j) {
            WindowWork& ww = work[bandJobs[j].first];
            const int32_t b = bandJobs[j].second;
            try {
                BandScratch scratch;
                find_band_extrema(ww.integral.get(), ww.width, ww.height, ww.bands[b], scratch, ww.found[b]);
            } catch (const std::bad_alloc&) {
                ww.rc = -4;
            }
        };
        pool.run(static_cast<int32_t>(bandJobs.size()), extrema);
        if (const int32_t rc = failure(m)) return rc;

        auto scan = [&](int32_t i) {
            WindowWork& ww = work[i];
            KeySet& out = *ww.out;
            KeypointScan s(ww.width, ww.height, 1, kKeypointLimit, out.x.data(), out.y.data(), out.code.data());
            for (size_t b = 0; b < ww.bands.size(); ++b)
                if (!s.visit(ww.bands[b], ww.found[b])) break;
            out.count = s.finish();
        };
        pool.run(m, scan);

        const auto keyJobs = pieces(m, [&](int32_t i) { return blocks(work[i].out->count, kDescriptorBlock); });
        auto describe = [&](int32_t j) {
            WindowWork& ww = work[keyJobs[j].first];
            KeySet& out = *ww.out;
            const int32_t k0 = keyJobs[j].second * kDescriptorBlock, k1 = std::min(out.count, k0 + kDescriptorBlock);
            build_descriptors(k1 - k0, ww.width, out.x.data() + k0, out.y.data() + k0, out.code.data() + k0,
                              ww.integral.get(), out.desc.data() + static_cast<size_t>(k0) * kDescriptorLength);
            for (int32_t k = k0; k < k1; ++k) {
                out.x[k] += ww.win.x0;
                out.y[k] += ww.win.y0;
            }
        };
        pool.run(static_cast<int32_t>(keyJobs.size()), describe);
    }
    return 0;
}

int32_t Aligner::detectKeypoints() {
    if (make_tile_grid(w_, h_, &grid_) < 1) return -1;
    try {
        return detectAll();
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

}  // namespace reglib_internal
