// Conjugate-gradient Poisson solver of one level, in memory (threaded Laplacian bands and vector
// operations) or with its vectors in temp files.
//
// The file route performs the same float operations in the same order as the unthreaded memory route,
// so the two give the same solution.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/diagnostics.h"
#include "band_runner.h"
#include "big_buffer.h"
#include "grid_neighbours.h"
#include "settings_views.h"
#include "tm20_internal.h"
#include "tonemap/tm20.h"

using tonemap_detail::neighbour_sum;
using tonemap_detail::BandTeam;
using tonemap_detail::run_bands;

namespace {

// Sum of x[i] * y[i] in four double lanes chosen by the global index i % 4, so a vector summed in one
// piece or in consecutive pieces gives the same bits, and the four independent chains keep the adds
// from waiting on each other.
struct Dot4 {
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    // Elements [begin, end) of the global vectors; x holds element i at x[i - xBase].
    void add(const float* x, const float* y, uint64_t begin, uint64_t end, uint64_t xBase = 0) {
        uint64_t i = begin;
        auto px = [&](uint64_t k) { return static_cast<double>(x[k - xBase]); };
        for (; i < end && (i & 3) != 0; ++i) lane[i & 3] += px(i) * y[i];
        double a = lane[0], b = lane[1], c = lane[2], d = lane[3];
        for (; i + 4 <= end; i += 4) {
            a += px(i) * y[i];
            b += px(i + 1) * y[i + 1];
            c += px(i + 2) * y[i + 2];
            d += px(i + 3) * y[i + 3];
        }
        lane[0] = a, lane[1] = b, lane[2] = c, lane[3] = d;
        for (; i < end; ++i) lane[i & 3] += px(i) * y[i];
    }
    double total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

// Laplacian of row y (edge rows and edge columns through the shared neighbour rules).
void laplacian_row(int32_t w, int32_t h, bool pano, int32_t y, const float* u, float* out) {
    const uint64_t base = static_cast<uint64_t>(y) * w;
    if (y == 0 || y == h - 1 || w < 3) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t n = 0;
            const float s = neighbour_sum(u, w, h, x, y, pano, n);
            out[base + x] = s - static_cast<float>(n) * u[base + x];
        }
        return;
    }
    const float* c = u + base;
    const float* up = c - w;
    const float* dn = c + w;
    float* o = out + base;
    int32_t n = 0;
    float s = neighbour_sum(u, w, h, 0, y, pano, n);
    o[0] = s - static_cast<float>(n) * c[0];
    for (int32_t x = 1; x < w - 1; ++x) o[x] = c[x - 1] + c[x + 1] + up[x] + dn[x] - 4.0f * c[x];
    s = neighbour_sum(u, w, h, w - 1, y, pano, n);
    o[w - 1] = s - static_cast<float>(n) * c[w - 1];
}

// Whole-level Laplacian: interior rows in bands of floor(h / workers), edge rows on the calling thread.
void laplacian_level(BandTeam* team, int32_t w, int32_t h, bool pano, const float* u, float* out) {
    if (!team || h < 3) {
        laplacian_band(w, h, pano, 0, h, u, out);
        return;
    }
    const int32_t workers = team->bands();
    laplacian_row(w, h, pano, 0, u, out);
    const int32_t rows = h / workers;
    team->run([&](int32_t b) {
        const int32_t y0 = b == 0 ? 1 : b * rows;
        const int32_t y1 = b == workers - 1 ? h - 1 : (b + 1) * rows;
        laplacian_band(w, h, pano, y0, y1, u, out);
    });
    laplacian_row(w, h, pano, h - 1, u, out);
}

// In-place Laplacian of a whole level through a small row window: each row is computed from a
// three-row copy (previous original, current, next) laid out as a tiny grid with the same edge rules.
void laplacian_in_place(int32_t w, int32_t h, bool pano, float* u, float* grid, float* out, float* prev) {
    const uint64_t W = static_cast<uint64_t>(w);
    for (int32_t y = 0; y < h; ++y) {
        float* row = u + y * W;
        int32_t ly = 0;
        if (y > 0) {
            std::memcpy(grid, prev, sizeof(float) * W);
            ly = 1;
        }
        std::memcpy(grid + ly * W, row, sizeof(float) * W);
        int32_t lh = ly + 1;
        if (y < h - 1) {
            std::memcpy(grid + (ly + 1) * W, row + W, sizeof(float) * W);
            ++lh;
        }
        // The pole of a top row is that row's own middle cell, which the local grid holds at row 0.
        laplacian_row(w, lh, pano, ly, grid, out);
        std::memcpy(prev, row, sizeof(float) * W);
        std::memcpy(row, out + ly * W, sizeof(float) * W);
    }
}

// Chunk bounds of the vector operations: ceil(n / workers) rounded up to a multiple of 4, the last
// worker taking the rest.
void chunk_bounds(uint64_t n, int32_t workers, int32_t c, uint64_t& begin, uint64_t& end) {
    uint64_t size = (n + static_cast<uint64_t>(workers) - 1) / static_cast<uint64_t>(workers);
    size = (size + 3) & ~uint64_t{3};
    begin = std::min<uint64_t>(n, size * static_cast<uint64_t>(c));
    end = c == workers - 1 ? n : std::min<uint64_t>(n, begin + size);
}

// Runs body over `workers` chunks of [0, n), each chunk a band of runBands, and adds the chunks' partial sums in
// worker order, so the total does not depend on which worker finishes first.
template <class RunBands, class Body>
double sum_chunks(int32_t workers, uint64_t n, RunBands&& runBands, const Body& body) {
    double partial[kMaxThreads] = {};
    auto chunk = [&](int32_t c) {
        uint64_t b, e;
        chunk_bounds(n, workers, c, b, e);
        partial[c] = body(b, e);
    };
    runBands(chunk);
    double s = 0.0;
    for (int32_t c = 0; c < workers; ++c) s += partial[c];
    return s;
}

template <class Body>
double sum_chunks(BandTeam& team, uint64_t n, const Body& body) {
    return sum_chunks(team.bands(), n, [&](auto& chunk) { team.run(chunk); }, body);
}

void axpy(BandTeam* team, uint64_t n, float a, const float* x, const float* y, float* out) {
    auto body = [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) out[i] = x[i] + a * y[i];
    };
    if (!team) return body(0, n);
    const int32_t workers = team->bands();
    team->run([&](int32_t c) {
        uint64_t b, e;
        chunk_bounds(n, workers, c, b, e);
        body(b, e);
    });
}

double dot(BandTeam* team, uint64_t n, const float* x, const float* y) {
    auto body = [&](uint64_t begin, uint64_t end) {
        Dot4 d;
        d.add(x, y, begin, end);
        return d.total();
    };
    if (!team) return body(0, n);
    return sum_chunks(*team, n, body);
}

// One pass of the chunk workers: x += alpha p; r -= alpha q; returns r . r. Each chunk runs the two
// updates and its part of the dot product in turn, so the result equals the three separate operations
// while the workers meet once instead of three times.
double update_x_r(BandTeam* team, uint64_t n, float alpha, const float* p, const float* q, float* x, float* r) {
    auto body = [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) x[i] = x[i] + alpha * p[i];
        for (uint64_t i = begin; i < end; ++i) r[i] = r[i] + -alpha * q[i];
        Dot4 d;
        d.add(r, r, begin, end);
        return d.total();
    };
    if (!team) {
        axpy(nullptr, n, alpha, x, p, x);
        axpy(nullptr, n, -alpha, r, q, r);
        return dot(nullptr, n, r, r);
    }
    return sum_chunks(*team, n, body);
}

// Laplacian of columns [x0, x1) of row y, by the same per-element rules as laplacian_row.
void laplacian_piece(int32_t w, int32_t h, bool pano, int32_t y, int32_t x0, int32_t x1, const float* u, float* out) {
    const uint64_t base = static_cast<uint64_t>(y) * w;
    auto edge = [&](int32_t x) {
        int32_t n = 0;
        const float s = neighbour_sum(u, w, h, x, y, pano, n);
        out[base + x] = s - static_cast<float>(n) * u[base + x];
    };
    if (y == 0 || y == h - 1 || w < 3) {
        for (int32_t x = x0; x < x1; ++x) edge(x);
        return;
    }
    const float* c = u + base;
    const float* up = c - w;
    const float* dn = c + w;
    float* o = out + base;
    int32_t x = x0;
    if (x == 0 && x < x1) edge(x++);
    const int32_t inner = std::min(x1, w - 1);
    for (; x < inner; ++x) o[x] = c[x - 1] + c[x + 1] + up[x] + dn[x] - 4.0f * c[x];
    if (x == w - 1 && x < x1) edge(x);
}

// q = L p and p . q in one pass over the chunks of the vector operations: each chunk computes its own
// elements of q row piece by row piece and adds them to its sum while they are in cache. The bits equal
// laplacian_level followed by dot: the elements do not depend on the banding, and the sum runs over the
// same chunks in the same order.
double laplacian_dot(BandTeam* team, int32_t w, int32_t h, bool pano, const float* p, float* q) {
    const uint64_t n = static_cast<uint64_t>(w) * h;
    const uint64_t W = static_cast<uint64_t>(w);
    auto body = [&](uint64_t begin, uint64_t end) {
        Dot4 d;
        for (uint64_t i = begin; i < end;) {
            const uint64_t y = i / W;
            const uint64_t rowEnd = std::min(end, (y + 1) * W);
            laplacian_piece(w, h, pano, static_cast<int32_t>(y), static_cast<int32_t>(i - y * W),
                            static_cast<int32_t>(rowEnd - y * W), p, q);
            d.add(p, q, i, rowEnd);
            i = rowEnd;
        }
        return d.total();
    };
    if (!team) return body(0, n);
    return sum_chunks(*team, n, body);
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

int32_t read_at(FILE* f, uint64_t floatOffset, float* dst, uint64_t n) {
    if (std::fseek(f, static_cast<long>(floatOffset * 4), SEEK_SET) != 0) return -20;
    const std::size_t got = std::fread(dst, 4, n, f);
    if (got != n) {
        imaging_core::diagnostic_out("can not read temporary file - returned %d instead of 4 in tm20\n", static_cast<int>(got));
        return -21;
    }
    return 0;
}

int32_t write_at(FILE* f, uint64_t floatOffset, const float* src, uint64_t n) {
    if (std::fseek(f, static_cast<long>(floatOffset * 4), SEEK_SET) != 0) return -20;
    const std::size_t put = std::fwrite(src, 4, n, f);
    if (put != n) {
        imaging_core::diagnostic_out("could not write to temporary file in tm20 - - returned %d instead of 4 \n",
                    static_cast<int>(put));
        return -22;
    }
    return 0;
}

// Progress of the first (int)(0.3 maxIter) iterations, from 0.45 to 0.8.
struct Progress {
    const progressCallback& cb;
    int32_t reports;
    float step;
    Progress(const progressCallback& c, int32_t maxIter)
        : cb(c), reports(static_cast<int32_t>(0.3 * maxIter)), step(reports > 0 ? 0.35f / reports : 0.0f) {}
    void start() const {
        if (cb) report_progress(cb, 0.45f);
    }
    void iteration(int32_t i) const {
        if (cb && i <= reports) report_progress(cb, 0.45f + static_cast<float>(i) * step);
    }
};

int32_t tm20_files(int32_t w, int32_t h, int32_t maxIter, bool pano, int32_t fileMode, const Progress& progress,
                   const char* const paths[5], uint64_t levelOffset, float* x, float tol) {
    const uint64_t n = static_cast<uint64_t>(w) * h;
    // x, p, r, q are created; the divergence file is only read.
    static const char* const kOpenFailed[5] = {
        "can not open temporary file in tm20 %s\n", "can not open temporary file P in tm20 %s\n",
        "can not open temporary file R in tm20 %s\n", "can not open temporary file T in tm20 %s\n",
        "can not open temporary file In in tm20 %s\n"};
    File files[5];
    for (int i = 0; i < 5; ++i) {
        files[i].reset(paths[i] ? std::fopen(paths[i], i == 4 ? "rb" : "wb+") : nullptr);
        if (!files[i]) {
            imaging_core::diagnostic_out(kOpenFailed[i], paths[i] ? paths[i] : "(null)");
            return -20;
        }
    }
    FILE* fx = files[0].get();
    FILE* fp = files[1].get();
    FILE* fr = files[2].get();
    FILE* fq = files[3].get();
    FILE* ff = files[4].get();

    const int32_t chunks = fileMode == 1 ? 2 : 1;
    const uint64_t part = n / static_cast<uint64_t>(chunks);
    const uint64_t longest = n - part * static_cast<uint64_t>(chunks - 1);
    std::vector<float> a, b, grid, out, prev;
    try {
        a.resize(longest);
        b.resize(longest);
        grid.resize(3 * static_cast<std::size_t>(w));
        out.resize(3 * static_cast<std::size_t>(w));
        prev.resize(static_cast<std::size_t>(w));
    } catch (const std::bad_alloc&) {
        return -4;
    }
    auto lap = [&](float* v) { laplacian_in_place(w, h, pano, v, grid.data(), out.data(), prev.data()); };
    auto bounds = [&](int32_t c, uint64_t& begin, uint64_t& len) {
        begin = part * static_cast<uint64_t>(c);
        len = c == chunks - 1 ? n - begin : part;
    };

    int32_t rc;
    uint64_t begin, len;
    if ((rc = write_at(fx, 0, x, n)) < 0) return rc;
    lap(x);  // x buffer = q = L x
    if ((rc = write_at(fq, 0, x, n)) < 0) return rc;
    for (int32_t c = 0; c < chunks; ++c) {
        bounds(c, begin, len);
        if ((rc = read_at(ff, levelOffset + begin, a.data(), len)) < 0) return rc;
        for (uint64_t i = 0; i < len; ++i) a[i] = a[i] + -1.0f * x[begin + i];
        if ((rc = write_at(fr, begin, a.data(), len)) < 0) return rc;
        if ((rc = write_at(fp, begin, a.data(), len)) < 0) return rc;
    }
    if ((rc = read_at(fr, 0, x, n)) < 0) return rc;
    Dot4 rr;
    rr.add(x, x, 0, n);
    double rho = rr.total();
    const double threshold = rho * static_cast<double>(tol);
    progress.start();

    int32_t done = 0;
    for (int32_t it = 1; it <= maxIter; ++it) {
        if ((rc = read_at(fp, 0, x, n)) < 0) return rc;
        lap(x);  // x buffer = q = L p
        if ((rc = write_at(fq, 0, x, n)) < 0) return rc;
        Dot4 pqSum;
        for (int32_t c = 0; c < chunks; ++c) {
            bounds(c, begin, len);
            if ((rc = read_at(fp, begin, a.data(), len)) < 0) return rc;
            pqSum.add(a.data(), x, begin, begin + len, begin);  // a holds p[begin, begin + len)
        }
        const double pq = pqSum.total();
        if (pq == 0.0) break;
        const float alpha = static_cast<float>(rho / pq);
        for (int32_t c = 0; c < chunks; ++c) {
            bounds(c, begin, len);
            if ((rc = read_at(fx, begin, a.data(), len)) < 0) return rc;
            if ((rc = read_at(fp, begin, b.data(), len)) < 0) return rc;
            for (uint64_t i = 0; i < len; ++i) a[i] = a[i] + alpha * b[i];
            if ((rc = write_at(fx, begin, a.data(), len)) < 0) return rc;
            if ((rc = read_at(fr, begin, a.data(), len)) < 0) return rc;
            for (uint64_t i = 0; i < len; ++i) a[i] = a[i] + -alpha * x[begin + i];
            if ((rc = write_at(fr, begin, a.data(), len)) < 0) return rc;
        }
        if ((rc = read_at(fr, 0, x, n)) < 0) return rc;
        Dot4 rr1;
        rr1.add(x, x, 0, n);
        const double rho1 = rr1.total();
        if (rho1 < threshold) break;
        const float beta = static_cast<float>(rho1 / rho);
        for (int32_t c = 0; c < chunks; ++c) {
            bounds(c, begin, len);
            if ((rc = read_at(fr, begin, a.data(), len)) < 0) return rc;
            if ((rc = read_at(fp, begin, b.data(), len)) < 0) return rc;
            for (uint64_t i = 0; i < len; ++i) b[i] = a[i] + beta * b[i];
            if ((rc = write_at(fp, begin, b.data(), len)) < 0) return rc;
        }
        rho = rho1;
        done = it;
        progress.iteration(it);
    }
    if ((rc = read_at(fx, 0, x, n)) < 0) return rc;
    return done;
}

}  // namespace

void laplacian_band(int32_t width, int32_t height, int32_t pano, int32_t y0, int32_t y1, const float* u,
                    float* out) {
    for (int32_t y = y0; y < y1; ++y) laplacian_row(width, height, pano != 0, y, u, out);
}

void tm20a_threaded(int32_t workers, uint64_t n, float a, const float* x, const float* y, float* out) {
    auto body = [&](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) out[i] = x[i] + a * y[i];
    };
    workers = clamp_thread_count(workers);
    if (workers < 2) {
        body(0, n);
        return;
    }
    const int32_t fallback = run_bands(workers, [&](int32_t c) {
        uint64_t b, e;
        chunk_bounds(n, workers, c, b, e);
        body(b, e);
    });
    if (fallback > 0) imaging_core::diagnostic_out("*************   tm20a  error tm20a_threaded: %d  ***************\n", fallback);
}

double tm20_dot_threaded(int32_t workers, uint64_t n, const float* x, const float* y) {
    auto body = [&](uint64_t begin, uint64_t end) {
        Dot4 d;
        d.add(x, y, begin, end);
        return d.total();
    };
    workers = clamp_thread_count(workers);
    if (workers < 2) return body(0, n);
    return sum_chunks(workers, n, [&](auto& chunk) { run_bands(workers, chunk); }, body);
}

namespace tonemap_detail {

int32_t tm20_in_memory(int32_t width, int32_t height, int32_t maxIter, int32_t pano, int32_t workers,
                       const progressCallback& cb, float* f, float* x, float tol, float* rBuf, float* qBuf) {
    const Progress progress(cb, maxIter);
    workers = workers < 2 ? 0 : clamp_thread_count(workers);
    const uint64_t n = static_cast<uint64_t>(width) * height;
    float* p = f;  // the divergence buffer becomes the search direction
    float* r = rBuf;
    float* q = qBuf;
    // The workers serve every Laplacian, update and dot product of this level.
    std::unique_ptr<BandTeam> teamOwner(workers >= 2 ? new BandTeam(workers) : nullptr);
    BandTeam* team = teamOwner.get();
    const bool panoFlag = pano != 0;

    laplacian_level(team, width, height, panoFlag, x, q);
    axpy(team, n, -1.0f, f, q, r);
    std::memcpy(p, r, sizeof(float) * n);
    double rho = dot(team, n, r, r);
    const double threshold = rho * static_cast<double>(tol);
    progress.start();

    int32_t done = 0;
    for (int32_t it = 1; it <= maxIter; ++it) {
        const double pq = laplacian_dot(team, width, height, panoFlag, p, q);
        if (pq == 0.0) break;
        const float alpha = static_cast<float>(rho / pq);
        const double rho1 = update_x_r(team, n, alpha, p, q, x, r);
        if (rho1 < threshold) break;
        const float beta = static_cast<float>(rho1 / rho);
        axpy(team, n, beta, r, p, p);
        rho = rho1;
        done = it;
        progress.iteration(it);
    }
    return done;
}

}  // namespace tonemap_detail

int32_t tm20(int32_t width, int32_t height, int32_t maxIter, int32_t pano, int32_t workers, int32_t fileMode,
             const progressCallback& cb, const char* tempPath1, const char* tempPath2, const char* tempPath3,
             const char* tempPath4, const char* tempPath5, uint64_t levelOffset, float* f, float* x, float tol) {
    if (fileMode != 0) {
        const Progress progress(cb, maxIter);
        const char* const paths[5] = {tempPath2, tempPath3, tempPath4, tempPath5, tempPath1};
        return tm20_files(width, height, maxIter, pano != 0, fileMode, progress, paths, levelOffset, x, tol);
    }
    const uint64_t n = static_cast<uint64_t>(width) * height;
    tonemap_detail::BigPtr<float> r = tonemap_detail::big_alloc<float>(n);
    tonemap_detail::BigPtr<float> q = tonemap_detail::big_alloc<float>(n);
    if (!r || !q) return -4;
    return tonemap_detail::tm20_in_memory(width, height, maxIter, pano, workers, cb, f, x, tol, r.get(), q.get());
}

int32_t tm20_max_iterations(const methodSettings* settings) {
    return static_cast<int32_t>(std::pow(3.0, static_cast<double>(tonemap_detail::DetailSettings::of(*settings).smoothingSlider) / 10.0) * 50.0);
}

float tm20_tolerance(const methodSettings* settings, int32_t width, int32_t height, bool coarsest) {
    float base;
    switch (static_cast<int32_t>(tonemap_detail::DetailSettings::of(*settings).solverPrecision)) {
        case -2: base = 0.0003f; break;
        case -1: base = 0.0001f; break;
        case 0: base = 0.00001f; break;
        case 1: base = 0.000001f; break;
        case 2: base = 0.0000001f; break;
        default: base = 0.000001f; break;
    }
    float multiplier = 1.0f;
    if (coarsest)
        multiplier = 0.0001f;
    else if (width + height > 3201)
        multiplier = 20.0f * std::log(static_cast<float>((width + height) / 2)) / 1000.0f;
    return base * multiplier;
}
