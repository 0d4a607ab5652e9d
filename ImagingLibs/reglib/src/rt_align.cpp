// Registration driver: brightness order, keypoints per tile, matches per neighbouring pair, one transform per
// pair with repair passes, chaining back to the reference, the common area, then warp and crop in place.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "reglib/reglib.h"
#include "thread_start.h"
#include "trace.h"

namespace {

constexpr int32_t kBorderKeep = 40;  // border keypoints kept per tile for the neighbour fallback
constexpr int32_t kMinSweepCap = 16;  // link-pass sweeps allowed at least (numImages^2 when larger)

// Keypoints of one detection, structure of arrays.
struct KeySet {
    std::vector<int32_t> x, y, code;
    std::vector<float> desc;
    int32_t count = 0;
    void reserve(int32_t n) {
        x.resize(n);
        y.resize(n);
        code.resize(n);
        desc.resize(static_cast<size_t>(n) * kDescriptorLength);
    }
};

struct Window {
    int32_t x0, y0, x1, y1;
};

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

struct Matches {
    std::vector<int32_t> x1, y1, x2, y2;
    std::vector<float> score;
    int32_t count = 0;
    void reserve(int32_t n) {
        x1.resize(n);
        y1.resize(n);
        x2.resize(n);
        y2.resize(n);
        score.resize(n);
    }
};

const float kIdentity8[8] = {1, 0, 0, 0, 1, 0, 0, 0};

class Aligner {
public:
    Aligner(int32_t nThreads, int32_t wx, int32_t wy, int32_t perspective, int32_t n, int32_t width, int32_t height,
            int32_t spp, int32_t bps, const uint8_t* images, const progressCallback& progress)
        : nThreads_(clamp_thread_count(nThreads)), wx_(wx), wy_(wy), persp_(perspective != 0), n_(n), w_(width),
          h_(height), spp_(spp), bps_(bps), images_(images), progress_(progress) {}

    // Fitting half: everything up to the output size; the images are only read.
    int32_t estimate(bool keepFullSize, alignEstimate* out);
    // Warps every shot into the cropped frame of `e` and packs them at the start of `images`.
    int32_t warpAll(const alignEstimate& e, uint8_t* images);

private:
    int32_t detectWindow(int32_t image, const Window& win, std::vector<uint8_t>& luma, KeySet& out);
    int32_t detectAll();
    int32_t pairPass();
    int32_t linkPass();
    int32_t refinePass();
    void chain();
    void bounds();
    void fitCropRectangle();
    bool stopRequested(float fraction) { return report_progress(progress_, fraction) == 0; }
    int32_t stride() const { return persp_ ? 8 : 6; }
    float* entry(int32_t image) { return table_.data() + static_cast<size_t>(image) * stride(); }
    void setIdentity(int32_t image) { std::copy(kIdentity8, kIdentity8 + stride(), entry(image)); }
    void keepMatches(pairFit& rec, const Matches& m);

    const int32_t nThreads_, wx_, wy_;
    const bool persp_;
    const int32_t n_, w_, h_, spp_, bps_;
    const uint8_t* images_;
    const progressCallback& progress_;

    TileGrid grid_{};
    std::vector<int32_t> order_;
    std::vector<float> meanLuma_, table_;
    std::vector<pairFit> pairs_;
    std::vector<float> cornerX_[4], cornerY_[4];  // TL, TR, BL, BR per brightness rank
    float minShiftX_ = 0, maxShiftX_ = 0, minShiftY_ = 0, maxShiftY_ = 0;
    std::vector<std::vector<KeySet>> keys_;  // per image, per tile
};

int32_t Aligner::detectWindow(int32_t image, const Window& win, std::vector<uint8_t>& luma, KeySet& out) {
    const int32_t ww = win.x1 - win.x0, wh = win.y1 - win.y0;
    luma.resize(static_cast<size_t>(ww) * wh);
    const int64_t rowSamples = static_cast<int64_t>(w_) * spp_;
    const int64_t base = static_cast<int64_t>(image) * h_ * rowSamples;
    for (int32_t r = 0; r < wh; ++r)
        tile_luma(ww, 1, spp_, bps_, base + (win.y0 + r) * rowSamples + static_cast<int64_t>(win.x0) * spp_, images_,
                  luma.data() + static_cast<int64_t>(r) * ww);
    const int32_t found = detect_keypoints(1, ww, wh, kKeypointLimit, 0, 0, luma.data(), 0, out.x.data(),
                                           out.y.data(), out.code.data(), out.desc.data());
    if (found < 0) return found;
    for (int32_t i = 0; i < found; ++i) {
        out.x[i] += win.x0;
        out.y[i] += win.y0;
    }
    out.count = found;
    return found;
}

void Aligner::keepMatches(pairFit& rec, const Matches& m) {
    rec.deferred = true;
    rec.matchCount = m.count;
    rec.x1.assign(m.x1.begin(), m.x1.begin() + m.count);
    rec.y1.assign(m.y1.begin(), m.y1.begin() + m.count);
    rec.x2.assign(m.x2.begin(), m.x2.begin() + m.count);
    rec.y2.assign(m.y2.begin(), m.y2.begin() + m.count);
    rec.score.assign(m.score.begin(), m.score.begin() + m.count);
}

// Each shot's keypoints are detected once, tile by tile; the detections are independent of one another, so
// they run on up to nThreads threads and give the same keypoints whatever the thread count.
struct DetectJobs {
    std::atomic<int32_t> next{0};
    int32_t total = 0;
    std::vector<int32_t> result;
    std::function<int32_t(int32_t, std::vector<uint8_t>&)> run;
};

void* detect_worker(void* arg) {
    auto* jobs = static_cast<DetectJobs*>(arg);
    std::vector<uint8_t> luma;
    try {
        for (int32_t j = jobs->next++; j < jobs->total; j = jobs->next++) jobs->result[j] = jobs->run(j, luma);
    } catch (const std::bad_alloc&) {
        for (int32_t j = jobs->next++; j < jobs->total; j = jobs->next++) jobs->result[j] = -4;
    }
    return nullptr;
}

int32_t Aligner::detectAll() {
    const int32_t nTiles = grid_.count();
    keys_.assign(n_, std::vector<KeySet>(nTiles));
    for (auto& image : keys_)
        for (auto& k : image) k.reserve(kKeypointCapacity);
    DetectJobs jobs;
    jobs.total = n_ * nTiles;
    jobs.result.assign(jobs.total, 0);
    jobs.run = [&](int32_t j, std::vector<uint8_t>& luma) {
        const int32_t image = j / nTiles, t = j % nTiles;
        return detectWindow(image, tile_window(grid_, t, w_, h_), luma, keys_[image][t]);
    };
    const int32_t helpers = std::min(nThreads_, jobs.total) - 1;
    pthread_t ids[32];
    int32_t started = 0;
    for (int32_t i = 0; i < helpers; ++i) {
        if (reglib_thread_start(&ids[i], detect_worker, &jobs) != 0) break;  // the rest runs here
        ++started;
    }
    detect_worker(&jobs);
    for (int32_t i = 0; i < started; ++i) pthread_join(ids[i], nullptr);
    for (int32_t rc : jobs.result)
        if (rc < 0) return rc;
    return 0;
}

int32_t Aligner::pairPass() {
    const int32_t nTiles = grid_.count();
    const int32_t maxPerTile = MAX_MATCHES / (grid_.nx * grid_.ny);
    std::vector<KeySet> border(nTiles);
    for (auto& b : border) b.reserve(kBorderKeep);
    Matches tile, pair;
    tile.reserve(std::max(maxPerTile, 1));
    pair.reserve(std::max(nTiles * maxPerTile, 1));
    const int32_t rc = detectAll();
    if (rc < 0) return rc;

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
                                    kDescriptorLength, b.desc.begin() + static_cast<size_t>(b.count) * kDescriptorLength);
                        ++b.count;
                    }
                }
            }
            reglib_trace("^^^^^^^^^^^^^^^^^^^Found %d/%d keys for tile %d\n", setB.count, kKeypointLimit, t);

            tile.count = match_keypoints(maxPerTile, wx_, wy_, setA.count, setA.x.data(), setA.y.data(),
                                         setA.code.data(), setA.desc.data(), setB.count, setB.x.data(),
                                         setB.y.data(), setB.code.data(), setB.desc.data(), tile.x1.data(),
                                         tile.y1.data(), tile.x2.data(), tile.y2.data(), tile.score.data());
            if (tile.count < 0) return tile.count;

            if (t > 0 && tile.count < 20) {
                const int32_t col = t % grid_.tilesX;
                for (int32_t attempt = 0; attempt < 4 && tile.count <= 20; ++attempt) {
                    const bool left = attempt % 2 == 0;
                    if (left ? (grid_.originX(t) == 0 || col == 0) : (grid_.originY(t) == 0 || t < grid_.tilesX))
                        continue;
                    const int32_t nb = left ? t - 1 : t - grid_.tilesX;
                    const int32_t room = maxPerTile - tile.count;
                    if (room <= 0) break;
                    const KeySet& a = attempt < 2 ? setA : border[nb];
                    const KeySet& b = attempt < 2 ? keys_[order_[k]][nb] : setB;
                    if ((attempt < 2 ? b.count : a.count) < 10) continue;
                    const int32_t c = tile.count;
                    const int32_t got = match_keypoints(
                        room, wx_, wy_, a.count, a.x.data(), a.y.data(), a.code.data(), a.desc.data(), b.count,
                        b.x.data(), b.y.data(), b.code.data(), b.desc.data(), tile.x1.data() + c, tile.y1.data() + c,
                        tile.x2.data() + c, tile.y2.data() + c, tile.score.data() + c);
                    if (got < 0) return got;
                    tile.count += got;
                }
            }
            for (int32_t i = 0; i < tile.count; ++i) {
                const int32_t at = pair.count + i;
                pair.x1[at] = tile.x1[i];
                pair.y1[at] = tile.y1[i];
                pair.x2[at] = tile.x2[i];
                pair.y2[at] = tile.y2[i];
                pair.score[at] = tile.score[i];
            }
            pair.count += tile.count;
            const float fraction = static_cast<float>(((k - 1) * nTiles + 1 + t) * 0.9 / (nTiles * (n_ - 1)));
            if (stopRequested(fraction)) return -1000;
        }
        reglib_trace("^^^^^^^^^^^Total of %d pairs\n", pair.count);

        pairFit& rec = pairs_[k];
        reglib_trace("find_at\n");
        if (!persp_) {
            float p[6];
            const int32_t rc = find_at(w_, h_, pair.count, pair.x1.data(), pair.y1.data(), pair.x2.data(),
                                       pair.y2.data(), pair.score.data(), p);
            if (rc == -4) return -4;
            std::copy(p, p + 6, rec.params);
            rec.error = static_cast<float>(rc);
            reglib_trace("done find_at7, retour=%d\n", rc);
        } else {
            int32_t flag = 0;
            float p[8];
            const float err = find_at9(w_, h_, pair.count, pair.x1.data(), pair.y1.data(), pair.x2.data(),
                                       pair.y2.data(), pair.score.data(), meanLuma_[order_[k]], p, pairs_.data(), k,
                                       n_, 0, nullptr, &flag);
            if (err == -4.0f) return -4;
            std::copy(p, p + 8, rec.params);
            rec.error = err;
            reglib_trace("done find_at7, retour=%d\n", static_cast<int32_t>(err));
            if (err == -1.0f || err > 200.0f || flag) keepMatches(rec, pair);
        }
    }
    return 0;
}

int32_t Aligner::linkPass() {
    // find_at9 draws new random samples on every call, so a pair that keeps its matches could keep improving
    // sweep after sweep; the cap bounds the pass.
    const int32_t cap = std::max(kMinSweepCap, n_ * n_);
    bool changed = true;
    for (int32_t sweep = 0; changed && sweep < cap; ++sweep) {
        changed = false;
        for (int32_t k = 1; k < n_; ++k) {
            pairFit& rec = pairs_[k];
            if (!rec.holdsMatches()) continue;
            const int32_t cand = pick_best_transform(n_, pairs_.data(), k, rec.matchCount, rec.x1.data(),
                                                     rec.y1.data(), rec.x2.data(), rec.y2.data());
            if (cand > 0 && cand == rec.link) continue;
            const float* guess = cand > 0 ? pairs_[cand].params : kIdentity8;
            float p[8];
            int32_t flag = 0;
            float err = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(), rec.y2.data(),
                                 rec.score.data(), meanLuma_[order_[k]], p, pairs_.data(), k, n_, 0, guess, &flag);
            if (err == -4.0f) return -4;
            if (cand > 0 && (err > 200.0f || flag)) {
                float inv[8];
                if (invert_homography(pairs_[cand].params, inv) >= 1) {
                    float p2[8];
                    int32_t flag2 = 0;
                    const float err2 = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(),
                                                rec.y2.data(), rec.score.data(), meanLuma_[order_[k]], p2,
                                                pairs_.data(), k, n_, 0, inv, &flag2);
                    if (err2 == -4.0f) return -4;
                    if (err2 != -1.0f && (err == -1.0f || err > err2)) {
                        err = err2;
                        flag = flag2;
                        std::copy(p2, p2 + 8, p);
                    }
                }
            }
            if (err != -1.0f && (rec.error == -1.0f || err < rec.error)) {
                std::copy(p, p + 8, rec.params);
                rec.error = err;
                rec.link = cand > 0 ? cand : 0;
                changed = true;
                if (!flag) {
                    rec.dropMatches();
                    for (int32_t j = 1; j < n_; ++j)
                        if (pairs_[j].link == k) pairs_[j].link = 0;
                }
            }
        }
    }
    return 0;
}

int32_t Aligner::refinePass() {
    for (int32_t k = 1; k < n_; ++k) {
        pairFit& rec = pairs_[k];
        if (!rec.holdsMatches()) continue;
        float p[8];
        int32_t flag = 0;
        const float err = find_at9(w_, h_, rec.matchCount, rec.x1.data(), rec.y1.data(), rec.x2.data(),
                                   rec.y2.data(), rec.score.data(), meanLuma_[order_[k]], p, pairs_.data(), k, n_, 1,
                                   nullptr, &flag);
        if (err == -4.0f) return -4;
        if (err != -1.0f && !flag && (rec.error == -1.0f || err < rec.error)) {
            std::copy(p, p + 8, rec.params);
            rec.error = err;
        }
    }
    return 0;
}

void Aligner::chain() {
    for (int32_t k = 1; k < n_; ++k) {
        const pairFit& rec = pairs_[k];
        float p[8];
        if (to_int32_or(rec.error, -1) < 0)
            std::copy(kIdentity8, kIdentity8 + 8, p);
        else
            std::copy(rec.params, rec.params + 8, p);
        if (persp_ || k == 1) {
            std::copy(p, p + stride(), entry(order_[k]));
            continue;
        }
        const float* prev = entry(order_[k - 1]);
        const float A[9] = {p[0], p[1], p[2], p[3], p[4], p[5], 0, 0, 1};
        const float B[9] = {prev[0], prev[1], prev[2], prev[3], prev[4], prev[5], 0, 0, 1};
        float R[9];
        matrix_multiply(3, A, B, R);
        std::copy(R, R + 6, entry(order_[k]));
    }
}

void Aligner::bounds() {
    const double W = w_, H = h_;
    const double cx[4] = {0, W, 0, W}, cy[4] = {0, 0, H, H};
    for (int32_t k = 0; k < n_; ++k) {
        for (int c = 0; c < 4; ++c) {
            double x, y;
            if (persp_) {
                map_through_chain(k, table_.data(), order_.data(), &x, &y, cx[c], cy[c]);
            } else {
                const float* p = entry(order_[k]);
                x = p[0] * cx[c] + p[1] * cy[c] + p[2];
                y = p[3] * cx[c] + p[4] * cy[c] + p[5];
            }
            cornerX_[c][k] = static_cast<float>(x);
            cornerY_[c][k] = static_cast<float>(y);
        }
    }
    for (int32_t k = 1; k < n_; ++k) {
        const float TLx = cornerX_[0][k], TLy = cornerY_[0][k], TRx = cornerX_[1][k], TRy = cornerY_[1][k];
        const float BLx = cornerX_[2][k], BLy = cornerY_[2][k], BRx = cornerX_[3][k], BRy = cornerY_[3][k];
        const float xs[4] = {TLx, BLx, TRx - w_, BRx - w_}, ys[4] = {TLy, TRy, BLy - h_, BRy - h_};
        for (int i = 0; i < 4; ++i) {
            maxShiftX_ = std::max(maxShiftX_, xs[i]);
            minShiftX_ = std::min(minShiftX_, xs[i]);
            maxShiftY_ = std::max(maxShiftY_, ys[i]);
            minShiftY_ = std::min(minShiftY_, ys[i]);
        }
        reglib_trace("Bounds: TL (%.1f,%.1f) TR (%.1f,%.1f) BR(%.1f,%.1f) BL(%.1f,%.1f)\n", TLx, TLy, TRx, TRy, BRx,
                     BRy, BLx, BLy);
        reglib_trace("top=%.0f bottom=%.0f left=%.0f right=%.0f\n", std::max(TLy, TRy), std::min(BLy, BRy),
                     std::max(TLx, BLx), std::min(TRx, BRx));
    }
    reglib_trace("minShiftX=%f maxShiftX=%f minShiftY=%f maxShiftY=%f\n", minShiftX_, maxShiftX_, minShiftY_,
                 maxShiftY_);
}

void Aligner::fitCropRectangle() {
    cropFitData data{w_, h_, n_, table_.data(), order_.data(), cornerX_[0].data(), cornerX_[1].data(),
                     cornerY_[0].data(), cornerY_[1].data(), cornerX_[2].data(), cornerY_[2].data(),
                     cornerX_[3].data(), cornerY_[3].data()};
    // The reference's own corners.
    data.tlX[0] = 0;
    data.tlY[0] = 0;
    data.trX[0] = static_cast<float>(w_);
    data.trY[0] = 0;
    data.blX[0] = 0;
    data.blY[0] = static_cast<float>(h_);
    data.brX[0] = static_cast<float>(w_);
    data.brY[0] = static_cast<float>(h_);
    double par[4] = {minShiftX_, minShiftY_, w_ + minShiftX_ - maxShiftX_, h_ + minShiftY_ - maxShiftY_};
    lm_control_struct control = lm_control_double;
    control.ftol = control.xtol = control.gtol = control.epsilon = 30 * DBL_EPSILON;
    control.stepbound = 100;
    control.maxcall = 150;
    control.scale_diag = 1;
    control.printflags = 0;
    lm_status_struct status;
    const int32_t m = 4 * n_ + 1;
    lmmin(4, par, m, &data, global_fit_residual, &control, &status, lm_printout_std);

    const double boxW = w_ - std::ceil(maxShiftX_ - minShiftX_), boxH = h_ - std::ceil(maxShiftY_ - minShiftY_);
    if (!(par[2] * par[3] > boxW * boxH)) return;
    // Adopted only when every shot covers the fitted rectangle: a larger area with corners outside some shot
    // would paint white borders into the result.
    std::vector<double> fvec(m);
    int32_t info = 0;
    global_fit_residual(par, m, &data, fvec.data(), &info);
    double outside = 0.0;
    for (int32_t i = 0; i < m - 1; ++i) outside += fvec[i];
    if (!(outside < 0.01)) return;
    minShiftX_ = static_cast<float>(par[0]);
    minShiftY_ = static_cast<float>(par[1]);
    maxShiftX_ = static_cast<float>(w_ + par[0] - par[2]);
    maxShiftY_ = static_cast<float>(h_ + par[1] - par[3]);
}

int32_t Aligner::warpAll(const alignEstimate& e, uint8_t* images) {
    const int32_t newW = e.newWidth, newH = e.newHeight;
    const int64_t pixelBytes = static_cast<int64_t>(bps_ / 8) * spp_;
    const int64_t inBytes = pixelBytes * w_ * h_, outBytes = pixelBytes * newW * newH;
    std::vector<uint8_t> out(static_cast<size_t>(outBytes));
    const int32_t shiftX = static_cast<int32_t>(e.minShiftX), shiftY = static_cast<int32_t>(e.minShiftY);
    for (int32_t j = 0; j < n_; ++j) {
        const int32_t image = persp_ ? e.order[j] : j;
        reglib_trace("image: %d: ", image);
        warpStripeJob job{};
        job.width = w_;
        job.height = h_;
        job.newW = newW;
        job.newH = newH;
        job.samplesPerPixel = spp_;
        job.bitsPerSample = bps_;
        job.shiftX = shiftX;
        job.shiftY = shiftY;
        job.perspective = persp_ ? 1 : 0;
        job.j = j;
        job.imageOffset = static_cast<int64_t>(image) * w_ * h_ * spp_;
        job.order = e.order.data();
        job.table = e.table.data();
        job.source = images;
        job.output = out.data();
        warp_image_threaded(nThreads_, job);
        // Affine: slot j at the output size, packing as it goes; perspective: the image's own slot.
        uint8_t* dst = images + (persp_ ? image * inBytes : j * outBytes);
        std::memcpy(dst, out.data(), static_cast<size_t>(outBytes));
        if (stopRequested(static_cast<float>((j + 1.0) / n_ * 0.1 + 0.9))) return -1000;
    }
    if (persp_ && n_ >= 2 && (newW != w_ || newH != h_)) {
        for (int32_t i = 1; i < n_; ++i) {
            reglib_trace("Moving image %d\n", i);
            std::memmove(images + i * outBytes, images + i * inBytes, static_cast<size_t>(outBytes));
            reglib_trace("Done moving image %d\n", i);
        }
    }
    return 0;
}

int32_t Aligner::estimate(bool keepFullSize, alignEstimate* out) {
    try {
        order_.resize(n_);
        meanLuma_.resize(n_);
        table_.assign(static_cast<size_t>(n_) * stride(), 0.0f);
        pairs_.resize(n_);
        for (auto& c : cornerX_) c.assign(n_, 0.0f);
        for (auto& c : cornerY_) c.assign(n_, 0.0f);
        for (int32_t i = 0; i < n_; ++i) setIdentity(i);

        choose_reference_image(n_, w_, h_, spp_, bps_, images_, meanLuma_.data(), order_.data());
        setIdentity(order_[0]);
        reglib_trace("--------> REF IMG=%d\n", order_[0]);
        if (make_tile_grid(w_, h_, &grid_) < 1) return -1;

        if (n_ >= 2) {
            int32_t rc = pairPass();
            if (rc == 0 && persp_) rc = linkPass();
            if (rc == 0 && persp_) rc = refinePass();
            if (rc < 0) return rc;
        }
        chain();
        pairs_.clear();  // matches and keypoint scratch are not needed past the chaining
        pairs_.shrink_to_fit();
        keys_ = {};
        bounds();
        if (persp_ && n_ >= 2) fitCropRectangle();

        double cropW = std::ceil(static_cast<double>(maxShiftX_) - minShiftX_);
        double cropH = std::ceil(static_cast<double>(maxShiftY_) - minShiftY_);
        if (!(cropW >= 0 && cropH >= 0 && w_ - cropW >= 0.3 * w_ && h_ - cropH >= 0.3 * h_)) {
            for (int32_t k = 1; k < n_; ++k) setIdentity(order_[k]);
            minShiftX_ = maxShiftX_ = minShiftY_ = maxShiftY_ = 0;
            cropW = cropH = 0;
        }
        reglib_trace("maxShiftX: %1.2f   maxShiftY: %1.2f\n", maxShiftX_, maxShiftY_);
        reglib_trace("minShiftX: %1.2f   minShiftY: %1.2f\n", minShiftX_, minShiftY_);
        out->order = order_;
        out->meanLuma = meanLuma_;
        out->table = table_;
        out->perspective = persp_ ? 1 : 0;
        out->minShiftX = minShiftX_;
        out->maxShiftX = maxShiftX_;
        out->minShiftY = minShiftY_;
        out->maxShiftY = maxShiftY_;
        out->newWidth = keepFullSize ? w_ : w_ - static_cast<int32_t>(cropW);
        out->newHeight = keepFullSize ? h_ : h_ - static_cast<int32_t>(cropH);
        return 0;
    } catch (const std::bad_alloc&) {
        return -4;
    }
}

bool valid_arguments(int32_t numImages, int32_t width, int32_t height, int32_t spp, int32_t bps, const void* images) {
    return width >= 1 && height >= 1 && numImages >= 1 && spp >= 1 && (bps == 8 || bps == 16) && images;
}

}  // namespace

int32_t rt_align_estimate(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                          int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel,
                          int32_t bitsPerSample, int32_t keepFullSize, const uint8_t* images,
                          const progressCallback& progress, alignEstimate* out) {
    MAX_MATCHES = std::max((width + height) >> 4, 20);
    std::srand(0);
    if (!valid_arguments(numImages, width, height, samplesPerPixel, bitsPerSample, images) || !out) return -1;
    Aligner aligner(nThreads, shiftWindowX, shiftWindowY, perspective, numImages, width, height, samplesPerPixel,
                    bitsPerSample, images, progress);
    return aligner.estimate(keepFullSize != 0, out);
}

int32_t rt_align(int32_t nThreads, int32_t shiftWindowX, int32_t shiftWindowY, int32_t perspective,
                 int32_t numImages, int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                 int32_t sizeOut[2], uint8_t* images, const progressCallback& progress) {
    if (!sizeOut) return -1;
    alignEstimate e;
    const int32_t rc = rt_align_estimate(nThreads, shiftWindowX, shiftWindowY, perspective, numImages, width, height,
                                         samplesPerPixel, bitsPerSample, sizeOut[0] == 1, images, progress, &e);
    if (rc < 0) return rc;
    Aligner aligner(nThreads, shiftWindowX, shiftWindowY, perspective, numImages, width, height, samplesPerPixel,
                    bitsPerSample, images, progress);
    try {
        const int32_t wrc = aligner.warpAll(e, images);
        if (wrc < 0) return wrc;
    } catch (const std::bad_alloc&) {
        return -4;
    }
    sizeOut[0] = e.newWidth;
    sizeOut[1] = e.newHeight;
    reglib_trace("rt_align: %d  from %d x %d  to  %d x %d\n", numImages, width, height, e.newWidth, e.newHeight);
    return static_cast<int32_t>((e.maxShiftX - e.minShiftX) + (e.maxShiftY - e.minShiftY));
}
