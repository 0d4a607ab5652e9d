// Pair pass of the driver: every shot's keypoints (detect_all.cpp), then matches of each shot against the next
// brighter one (with the neighbour-tile fallback) and one transform per pair.
#include <algorithm>

#include "aligner.h"
#include "pooled_stages.h"
#include "trace.h"

namespace reglib_internal {

namespace {
// Collection into a tile's border set stops once it holds this many keypoints.
constexpr int32_t kBorderKeep = 40;  // border keypoints kept per tile for the neighbour fallback
}  // namespace

// Grows tile t's rectangle by 20 pixels on each side unless that would reach the image edge. For
// example, with width 1000, originX 500 and tileW 250, x0 = 480 and x1 = 770. A tile at originX 0
// keeps x0 = 0. An x1 within 20 of the width stays unextended.
Window tile_window(const TileGrid& g, int32_t t, int32_t width, int32_t height) {
    Window w;
    const int32_t ox = g.originX(t), oy = g.originY(t);
    w.x0 = ox > 20 ? ox - 20 : ox;
    w.x1 = std::min(ox + g.tileW, width);
    if (w.x1 < width - 20) w.x1 += 20;
    w.y0 = oy > 20 ? oy - 20 : oy;
    w.y1 = std::min(oy + g.tileH, height);
    if (w.y1 < height - 20) w.y1 += 20;
    return w;
}

// Copies the first m.count entries of each match array into the record and marks it deferred. This
// lets the pair's matches outlive the shared pair buffer, which the next pair overwrites.
void Aligner::keepMatches(pairFit& rec, const Matches& m) {
    rec.deferred = true;
    rec.matchCount = m.count;
    rec.x1.assign(m.x1.begin(), m.x1.begin() + m.count);
    rec.y1.assign(m.y1.begin(), m.y1.begin() + m.count);
    rec.x2.assign(m.x2.begin(), m.x2.begin() + m.count);
    rec.y2.assign(m.y2.begin(), m.y2.begin() + m.count);
    rec.score.assign(m.score.begin(), m.score.begin() + m.count);
}

// The match budget is split evenly over the nx by ny tiles, so the sum over tiles stays within it.
// The buffers are sized before detection, and a negative detectAll result is passed straight out.
int32_t Aligner::pairPass() {
    const int32_t nTiles = grid_.count();
    const int32_t maxPerTile = search_.maxMatches() / (grid_.nx * grid_.ny);
    std::vector<KeySet> border(nTiles);
    for (auto& b : border) b.reserve(kBorderKeep);
    Matches tile, pair;
    tile.reserve(std::max(maxPerTile, 1));
    pair.reserve(std::max(nTiles * maxPerTile, 1));
    const int32_t rc = detectAll();
    if (rc < 0) return rc;

    // Pair k joins shot order_[k-1] with order_[k], so each shot after the first is matched once,
    // against its predecessor in order_.
    for (int32_t k = 1; k < n_; ++k) {
        pair.count = 0;
        for (int32_t t = 0; t < nTiles; ++t) {
            const Window win = tile_window(grid_, t, w_, h_);
            reglib_trace("tile%d:  %d x %d    %d to %d  -  %d to %d\n", t, win.x1 - win.x0, win.y1 - win.y0, win.x0,
                         win.x1, win.y0, win.y1);
            // Set A is the brighter shot's, set B the darker one's (set A of the next pair).
            const KeySet& setA = keys_[order_[k - 1]][t];
            const KeySet& setB = keys_[order_[k]][t];
            if (k == 1)
                reglib_trace("^^^^^^^^^^^^^^^^^^^Found %d/%d keys for tile %d (%d,%d)\n", setA.count,
                             kKeypointLimit, t, win.x0, win.y0);
            // For every tile but the last, set A's keypoints lying within 20 + wx_ of the window's
            // right edge or 20 + wy_ of its bottom edge are kept with their descriptors. Tiles run
            // in rising t, so border[nb] for a left or upper neighbour is already filled for this
            // pair when a later tile's fallback reads it.
            if (t < nTiles - 1) {
                KeySet& b = border[t];
                b.count = 0;
                for (int32_t i = 0; i < setA.count && b.count < kBorderKeep; ++i) {
                    if (setA.x[i] - win.x0 > (win.x1 - win.x0) - 20 - wx_ ||
                        setA.y[i] - win.y0 > (win.y1 - win.y0) - 20 - wy_) {
                        b.x[b.count] = setA.x[i];
                        b.y[b.count] = setA.y[i];
                        b.code[b.count] = setA.code[i];
                        std::copy_n(setA.desc.begin() + static_cast<size_t>(i) * kDescriptorLength,
                                    kDescriptorLength,
                                    b.desc.begin() + static_cast<size_t>(b.count) * kDescriptorLength);
                        ++b.count;
                    }
                }
            }
            reglib_trace("^^^^^^^^^^^^^^^^^^^Found %d/%d keys for tile %d\n", setB.count, kKeypointLimit, t);

            // match_keypoints_pooled returns at most maxPerTile matches, or a negative code (-4 on
            // allocation failure), which ends the pass.
            tile.count = match_keypoints_pooled(&pool(), MatchJob{maxPerTile, wx_, wy_, setA.view(), setB.view(),
                                                                  tile.x1.data(), tile.y1.data(), tile.x2.data(),
                                                                  tile.y2.data(), tile.score.data()});
            if (tile.count < 0) return tile.count;

            // A tile with few matches tries its left and upper neighbours. Attempts 0 and 1 match
            // this tile's A set against the neighbour's B set. Attempts 2 and 3 match the
            // neighbour's border A keypoints against this tile's B set. A direction is skipped on
            // the image's first column or row, and when the neighbour's set has fewer than 10
            // keypoints.
            if (t > 0 && tile.count < 20) {
                const int32_t col = t % grid_.tilesX;
                for (int32_t attempt = 0; attempt < 4 && tile.count <= 20; ++attempt) {
                    const bool left = attempt % 2 == 0;
                    if (left ? (grid_.originX(t) == 0 || col == 0) : (grid_.originY(t) == 0 || t < grid_.tilesX))
                        continue;
                    const int32_t nb = left ? t - 1 : t - grid_.tilesX;
                    // New matches go after the existing ones, capped by the room left, so a tile
                    // never holds more than maxPerTile matches.
                    const int32_t room = maxPerTile - tile.count;
                    if (room <= 0) break;
                    const KeySet& a = attempt < 2 ? setA : border[nb];
                    const KeySet& b = attempt < 2 ? keys_[order_[k]][nb] : setB;
                    if ((attempt < 2 ? b.count : a.count) < 10) continue;
                    const int32_t c = tile.count;
                    const int32_t got = match_keypoints_pooled(
                        &pool(), MatchJob{room, wx_, wy_, a.view(), b.view(), tile.x1.data() + c, tile.y1.data() + c,
                                          tile.x2.data() + c, tile.y2.data() + c, tile.score.data() + c});
                    if (got < 0) return got;
                    tile.count += got;
                }
            }
            // Tile matches are appended to the pair's arrays. Each tile adds at most maxPerTile,
            // so the total stays within nTiles * maxPerTile.
            for (int32_t i = 0; i < tile.count; ++i) {
                const int32_t at = pair.count + i;
                pair.x1[at] = tile.x1[i];
                pair.y1[at] = tile.y1[i];
                pair.x2[at] = tile.x2[i];
                pair.y2[at] = tile.y2[i];
                pair.score[at] = tile.score[i];
            }
            pair.count += tile.count;
            // Progress covers the nTiles * (n_ - 1) tile steps, scaled to 0.9. For example, with
            // n_ = 3, nTiles = 4, k = 2 and t = 1, it gives 6 * 0.9 / 8 = 0.675. The last step
            // gives exactly 0.9. A stop request ends the pass with -1000.
            const float fraction = static_cast<float>(((k - 1) * nTiles + 1 + t) * 0.9 / (nTiles * (n_ - 1)));
            if (stopRequested(fraction)) return -1000;
        }
        reglib_trace("^^^^^^^^^^^Total of %d pairs\n", pair.count);

        pairFit& rec = pairs_[k];
        reglib_trace("find_at\n");
        // In the affine case find_at fills six parameters. Its return value, other than the -4
        // failure, becomes the record's error.
        if (!persp_) {
            float p[6];
            const int32_t rc = find_at(search_, w_, h_, pair.count, pair.x1.data(), pair.y1.data(), pair.x2.data(),
                                       pair.y2.data(), pair.score.data(), p);
            if (rc == -4) return -4;
            std::copy(p, p + 6, rec.params);
            rec.error = static_cast<float>(rc);
            reglib_trace("done find_at7, retour=%d\n", rc);
        } else {
            int32_t flag = 0;
            float p[8];
            // The perspective search fills eight parameters and receives all pair records along
            // with the current index k. A result of -4 is a failure.
            const float err = find_at9(PerspectiveSearch{.width = w_,
                                                         .height = h_,
                                                         .count = pair.count,
                                                         .x1 = pair.x1.data(),
                                                         .y1 = pair.y1.data(),
                                                         .x2 = pair.x2.data(),
                                                         .y2 = pair.y2.data(),
                                                         .score = pair.score.data(),
                                                         .brightness = meanLuma_[order_[k]],
                                                         .records = pairs_.data(),
                                                         .current = k,
                                                         .numImages = n_,
                                                         .nThreads = nThreads_,
                                                         .state = &search_},
                                       p, &flag);
            if (err == -4.0f) return -4;
            std::copy(p, p + 8, rec.params);
            rec.error = err;
            reglib_trace("done find_at7, retour=%d\n", static_cast<int32_t>(err));
            // The matches are kept on the record when the search returns -1, an error above 200,
            // or a set flag.
            if (err == -1.0f || err > 200.0f || flag) keepMatches(rec, pair);
        }
    }
    return 0;
}

}  // namespace reglib_internal
