// The sample search replays, in draw order, a sequence that the sequential algorithm defines: for each anchor,
// attempts of up to 50 draws, each ending at its first valid candidate. Which draws exist depends only on the
// rand() values and the anchor; which of them are used depends on the judgements. So the draws of the current
// anchor are parsed ahead and their homography fits queued on workers, and the replay picks the judgements up in
// order. Once the latest end the anchor can have is known, the next anchor's draws are parsed from there. Fits
// that run long almost always fail; the replay does not wait for them but goes on as if they had failed, keeping
// a checkpoint, and steps back to it in the rare case that one succeeds. How long a fit runs is counted in
// evaluations rather than time, so that a fit whose thread is kept waiting by a busy machine is not taken for a
// long one.
#include "sample_search.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

#include "lookahead_pool.h"
#include "predict.h"
#include "rand_draw.h"
#include "sample_exclusion.h"
#include "reglib/perspective.h"
#include "reglib/reglib.h"
#include "stoppable_fit.h"

namespace reglib_internal {

namespace {

// Bounds the draws parsed ahead when few of them are candidates.
constexpr size_t kMaxAheadDraws = 256;
// Candidates queued ahead of the replay: per thread, and at least kMinLookahead. With few threads a short queue
// runs dry while the replay judges a fit itself, and the worker waits: on two threads 8 queued candidates left
// the replay judging three fits in five, 32 shares them evenly.
constexpr size_t kLookaheadPerThread = 4;
constexpr size_t kMinLookahead = 32;
// A fit still running after this many evaluations is taken to fail until its result comes in. On real brackets
// about one in eight fits gets there, and about one in a thousand of those succeeds; fits that succeed mostly
// end within 80.
constexpr int32_t kLongFitEvaluations = 160;
int32_t longFitEvaluations = kLongFitEvaluations;

// A pooled fit's stop: counts the fit's evaluations, tells the replay when the fit runs long, and stops a fit
// that is no longer wanted or that the pool takes back from the replay's thread.
template <class Ticket>
struct FitWatch {
    const Ticket& ticket;
    int32_t longAt;
    mutable int32_t evaluations = 0;

    static bool poll(const void* self) {
        const FitWatch& w = *static_cast<const FitWatch*>(self);
        if (++w.evaluations == w.longAt && w.ticket.runsLong()) return true;
        return w.ticket.callerWanted() || w.ticket.dropped();
    }
};

// One draw and, for a candidate, its judged model.
struct Draw {
    int32_t anchor = 0, stage = 0;
    int32_t r1 = 0, r2 = 0, r3 = 0;
    bool candidate = false, valid = false, marked = false;
    float hp[8];
};

using Pool = LookaheadPool<Draw>;

// A parsed draw on the replay's path.
struct Entry {
    size_t rawStart, rawEnd;  // its rand() values
    int64_t job;              // the candidate's judgement on the pool; -1 for a draw that is no candidate
    int32_t anchor;           // the anchor it was parsed for
};

// Where the replay stands: the next entry to replay and the counters of the anchor's attempts.
struct Cursor {
    int32_t anchor = 0, attempt = 0, drawn = 0;
    size_t index = 0;
};

// State that accepting a hypothesis overwrites, kept while a replay may still step back.
struct Undo {
    int32_t anchor, anchorBest;
    Hypothesis row;
    int32_t largest, bestRow;
    float bestParams[8];
};

// A long fit replayed as failed: the cursor before it and the undo log's length then.
struct Checkpoint {
    Cursor at;
    size_t undoSize;
};

class SampleSearch {
public:
    SampleSearch(const SampleSearchInput& in, SampleSearchResult& out)
        : in_(in), out_(out), anchors_(std::min(in.iterMax, in.ranked)) {
        out_.rows.assign(static_cast<size_t>(std::max(in.iterMax, 0)), Hypothesis{});
        anchorBest_.assign(out_.rows.size(), 0);
    }

    // The model of a candidate and its checks. Reads only the draw and the input, so it may run on any thread,
    // ahead of the draw's turn; a stop makes a dropped homography fit give up.
    void judge(Draw& d, const FitStop& stop) const {
        const int32_t a = d.anchor, r1 = d.r1, r2 = d.r2, r3 = d.r3;
        const int32_t *X1 = in_.x1, *Y1 = in_.y1, *X2 = in_.x2, *Y2 = in_.y2;
        const int32_t width = in_.width, height = in_.height;
        float* hp = d.hp;
        d.valid = false;
        d.marked = false;
        if (d.stage == 0) {
            const auto f = [](int32_t v) { return static_cast<float>(v); };
            const FourPairs pairs{{f(X1[a]), f(X1[r1]), f(X1[r2]), f(X1[r3])},
                                  {f(Y1[a]), f(Y1[r1]), f(Y1[r2]), f(Y1[r3])},
                                  {f(X2[a]), f(X2[r1]), f(X2[r2]), f(X2[r3])},
                                  {f(Y2[a]), f(Y2[r1]), f(Y2[r2]), f(Y2[r3])}};
            if (fit_homography_until(stop, hp, pairs) < 1)
                return;
        } else {
            if (affine_from_3_points(hp, X1[a], Y1[a], X2[a], Y2[a], X1[r1], Y1[r1], X2[r1], Y2[r1], X1[r2], Y1[r2],
                                     X2[r2], Y2[r2]) < 1)
                return;
            hp[6] = hp[7] = 0.0f;
        }
        // Written so that NaN parameters fail every test.
        const bool limits = std::fabs(hp[2]) / width <= 0.2f && std::fabs(hp[5]) / width <= 0.2f &&
                            std::fabs(hp[0]) >= 0.7f && std::fabs(hp[0]) <= 1.3f && std::fabs(hp[4]) >= 0.7f &&
                            std::fabs(hp[4]) <= 1.3f && std::fabs(hp[1]) < 0.3f && std::fabs(hp[3]) < 0.3f;
        if (!limits) return;
        float q[8];
        map_rect_corners(hp, 0, 0, static_cast<float>(width), static_cast<float>(height), &q[0], &q[1], &q[2],
                         &q[3], &q[4], &q[5], &q[6], &q[7]);
        const float ang[4] = {angle_between(q[0], q[1], q[2], q[3], q[4], q[5]),
                              angle_between(q[2], q[3], q[0], q[1], q[6], q[7]),
                              angle_between(q[6], q[7], q[2], q[3], q[4], q[5]),
                              angle_between(q[4], q[5], q[6], q[7], q[0], q[1])};
        bool square = true;
        for (float v : ang) {
            if (!(std::fabs(v - 90.0f) <= 2.5f)) square = false;
            if (!(std::fabs(v - 90.0f) <= in_.angleTolerance)) d.marked = true;
        }
        if (!square) return;
        if (in_.guess) {
            double hd[8];
            for (int i = 0; i < 8; ++i) hd[i] = hp[i];
            if (corner_penalty(width, height, in_.guess, hd, 200.0f, 1.0f) != 0.0f) return;
        }
        d.valid = true;
    }

    void run(int32_t nThreads) {
        auto judgeOnPool = [this](Draw& d, const Pool::Ticket& ticket) {
            const FitWatch<Pool::Ticket> watch{ticket, longFitEvaluations_};
            judge(d, FitStop{&FitWatch<Pool::Ticket>::poll, &watch});
        };
        // Declared after everything the judge reads, so that its workers are joined before any of it goes. The
        // replay is the critical path: more threads than processors would take turns with it.
        Pool pool(std::min(nThreads, imaging_core::usable_processor_count()), judgeOnPool);
        int32_t cntBest = 0;  // well-supported rows, summed over the stages
        for (int stage = 0; stage < 2; ++stage) {
            const int attempts = stage == 0 ? 5 : 100;
            std::fill(anchorBest_.begin(), anchorBest_.end(), 0);
            // The homography fits are worth spreading over the threads; the affine ones are cheaper than a
            // hand-over, so they are judged at their turn, as is everything on a single thread.
            if (stage == 0 && pool.threads() > 1) replayAhead(pool, attempts);
            else replayInTurn(stage, attempts);
            out_.seuilGood = static_cast<int32_t>(out_.largest * 80 / 100);
            int32_t c = 0;
            for (const Hypothesis& r : out_.rows)
                if (r.support > 0 && r.support >= out_.seuilGood) ++c;
            cntBest += c;
            if (stage == 0 && out_.largest >= 5 && (in_.brightness < 40.0f || cntBest > 2)) {
                out_.toConsensus = true;
                return;
            }
            if (stage == 1) out_.toConsensus = out_.largest >= 5 || in_.refine || in_.guess;
        }
    }

    // Takes from the random sequence the values the sequential search took.
    void takeReplayedDraws() { in_.draws->skip(rawPos_); }

private:
    // Parses the draw at rand() value pos (advanced past it): a candidate (r1, r2, r3) or a rejection before
    // any fit. Only peeks at the values: the search takes those it replayed when it ends.
    void parse(Draw* d, size_t& pos, int32_t a, int stage) {
        auto u = [&] {
            if (pos == raw_.size()) raw_.push_back(in_.draws->peek(raw_.size()));
            const float v = unit_from_rand(raw_[pos++]);
            return stage == 0 ? v : v * v;
        };
        const int32_t *X1 = in_.x1, *Y1 = in_.y1;
        d->anchor = a;
        d->stage = stage;
        d->candidate = false;
        d->r1 = rank_from_unit(in_.maxMatches, u());
        if (d->r1 == a) return;
        d->r2 = rank_from_unit(in_.maxMatches, u());
        if (d->r2 == a || d->r2 == d->r1) return;
        d->r3 = rank_from_unit(in_.maxMatches, u());
        if (d->r3 == a || d->r3 == d->r1 || d->r3 == d->r2) return;
        if (d->r1 >= in_.ranked || d->r2 >= in_.ranked || d->r3 >= in_.ranked) return;
        const int32_t r1 = d->r1, r2 = d->r2, r3 = d->r3;
        const int32_t spread = std::abs(X1[r1] - X1[a]) + std::abs(X1[r2] - X1[a]) + std::abs(Y1[r1] - Y1[a]) +
                               std::abs(Y1[r2] - Y1[a]) + std::abs(X1[r3] - X1[a]) + std::abs(X1[r3] - X1[r1]) +
                               std::abs(Y1[r3] - Y1[a]) + std::abs(Y1[r3] - Y1[r1]);
        if (!(spread > 0)) return;
        // A four-point sample whose fit provably fails is no candidate: its fit, mostly a long one, is never
        // run, and the replay goes on as after a failed judgement.
        if (stage == 0) {
            const int32_t *X2 = in_.x2, *Y2 = in_.y2;
            const int32_t x[4] = {X1[a], X1[r1], X1[r2], X1[r3]}, y[4] = {Y1[a], Y1[r1], Y1[r2], Y1[r3]};
            const int32_t X[4] = {X2[a], X2[r1], X2[r2], X2[r3]}, Y[4] = {Y2[a], Y2[r1], Y2[r2], Y2[r3]};
            if (four_point_fit_excluded(x, y, X, Y, in_.width, in_.height)) return;
        }
        d->candidate = true;
    }

    // Scores a valid candidate of anchor a against the ranked matches and keeps it when it is the anchor's best;
    // undoable logs what it overwrites, for a replay that may step back.
    void accept(const Draw& d, int32_t a, bool undoable) {
        const int32_t *X1 = in_.x1, *Y1 = in_.y1, *X2 = in_.x2, *Y2 = in_.y2;
        int32_t support = 2;
        double errorSum = 0.0;
        for (int32_t k = 0; k < in_.ranked; ++k) {
            if (k == a || k == d.r1 || k == d.r2) continue;
            int32_t px, py;
            if (!predict_point(d.hp, X1[k], Y1[k], &px, &py)) continue;
            const double dx = static_cast<double>(X2[k]) - px, dy = static_cast<double>(Y2[k]) - py;
            const double d2 = dx * dx + dy * dy;
            if (d2 < 4.0) {
                ++support;
                errorSum += d2;
            }
        }
        if (support <= anchorBest_[a]) return;
        if (undoable) {
            Undo u{a, anchorBest_[a], out_.rows[a], out_.largest, out_.bestRow, {}};
            std::copy(out_.bestParams, out_.bestParams + 8, u.bestParams);
            undo_.push_back(u);
        }
        anchorBest_[a] = support;
        Hypothesis& row = out_.rows[a];
        std::copy(d.hp, d.hp + 8, row.p);
        row.r1 = d.r1;
        row.r2 = d.r2;
        row.r3 = d.r3;
        row.support = support;
        row.meanError = static_cast<float>(errorSum / support);
        if (!d.marked && support > out_.largest) {
            out_.largest = support;
            out_.bestRow = a;
            // A copy: a later stage may overwrite this anchor's row with a weaker hypothesis.
            std::copy(d.hp, d.hp + 8, out_.bestParams);
        }
    }

    void undoTo(size_t size) {
        for (; undo_.size() > size; undo_.pop_back()) {
            const Undo& u = undo_.back();
            anchorBest_[u.anchor] = u.anchorBest;
            out_.rows[u.anchor] = u.row;
            out_.largest = u.largest;
            out_.bestRow = u.bestRow;
            std::copy(u.bestParams, u.bestParams + 8, out_.bestParams);
        }
    }

    // The sequential order, one draw at a time.
    void replayInTurn(int stage, int attempts) {
        Draw d;
        for (int32_t a = 0; a < anchors_; ++a) {
            int32_t attempt = 0, drawn = 0;
            for (;;) {
                if (drawn == 50) {
                    ++attempt;
                    drawn = 0;
                }
                if (attempt >= attempts) break;
                parse(&d, rawPos_, a, stage);
                ++drawn;
                if (!d.candidate) continue;
                judge(d, FitStop{});
                if (d.valid) {
                    accept(d, a, false);
                    ++attempt;
                    drawn = 0;
                }
            }
        }
    }

    // The same order, with the candidates judged ahead on the pool.
    void replayAhead(Pool& pool, int attempts) {
        const size_t lookahead = std::max(kMinLookahead, kLookaheadPerThread * static_cast<size_t>(pool.threads()));
        // Parsed draws: replayed ones, then those of the cursor's anchor ahead of it, then possibly those of the
        // next anchor from the latest end the cursor's anchor can have.
        std::vector<Entry> path;
        std::deque<Checkpoint> checkpoints;
        size_t parsePos = rawPos_, ahead = 0;  // ahead: candidates on the path at or after the cursor
        Cursor c;
        int32_t parseAnchor = 0;  // the anchor the draws at parsePos are parsed for
        auto dropTail = [&](size_t from) {  // drops the path's entries from `from` on, keeping ahead as it is
            for (size_t i = from; i < path.size(); ++i)
                if (path[i].job >= 0) {
                    pool.dropFrom(path[i].job);
                    break;
                }
            if (from < path.size()) parsePos = path[from].rawStart;
            path.resize(from);
            parseAnchor = c.anchor;
        };
        auto cutPath = [&](size_t from) {  // the same, from the cursor or just after it
            dropTail(from);
            ahead = 0;
        };
        // A success only ends an attempt sooner, so with every judgement not yet in taken as a failure the walk
        // from the cursor finds the latest end its anchor can have. The draws parsed for the anchor beyond it
        // are never replayed; the next anchor's are parsed from there instead, so that its first fits run while
        // the last ones of this anchor come in. They are kept if the anchor does end there.
        auto parseNextAnchorAhead = [&] {
            if (parseAnchor != c.anchor || c.anchor + 1 >= anchors_) return false;
            Cursor p = c;
            for (;; ++p.index) {
                if (p.drawn == 50) {
                    ++p.attempt;
                    p.drawn = 0;
                }
                if (p.attempt >= attempts || p.index == path.size()) break;
                const int64_t job = path[p.index].job;
                if (job >= 0 && pool.done(job) && pool.result(job).valid) {
                    ++p.attempt;
                    p.drawn = 0;
                } else {
                    ++p.drawn;
                }
            }
            if (p.attempt < attempts) return false;
            for (size_t i = p.index; i < path.size(); ++i) ahead -= path[i].job >= 0;
            dropTail(p.index);
            parseAnchor = c.anchor + 1;
            return true;
        };
        auto awaitCheckpoint = [&] {  // until one of the long fits is done
            pool.idleUntil(path[checkpoints.back().at.index].job, [&] {
                for (const Checkpoint& k : checkpoints)
                    if (pool.done(path[k.at.index].job)) return true;
                return false;
            });
        };
        for (;;) {
            // Settle the long fits whose results are in; step back to the first that succeeded.
            for (auto it = checkpoints.begin(); it != checkpoints.end();) {
                const int64_t job = path[it->at.index].job;
                if (!pool.done(job)) {
                    ++it;
                    continue;
                }
                if (!pool.result(job).valid) {
                    it = checkpoints.erase(it);
                    continue;
                }
                const Checkpoint back = *it;
                checkpoints.erase(it, checkpoints.end());
                undoTo(back.undoSize);
                c = back.at;
                cutPath(c.index + 1);
                c.index++;
                accept(pool.result(job), c.anchor, !checkpoints.empty());
                ++c.attempt;
                c.drawn = 0;
                break;
            }
            if (checkpoints.empty()) undo_.clear();
            if (c.anchor >= anchors_) {
                if (checkpoints.empty()) break;
                awaitCheckpoint();
                continue;
            }
            if (c.drawn == 50) {
                ++c.attempt;
                c.drawn = 0;
            }
            if (c.attempt >= attempts) {  // the anchor ends; the draws parsed for it beyond its end are dropped
                if (c.index == path.size() || path[c.index].anchor == c.anchor) cutPath(c.index);
                ++c.anchor;
                c.attempt = 0;
                parseAnchor = c.anchor;
                continue;
            }
            // Parse ahead. The rand() values are only peeked at, so draws parsed beyond those the sequential
            // search takes leave the sequence as it is.
            const int64_t oldestJob = checkpoints.empty() ? pool.nextId() : path[checkpoints.front().at.index].job;
            while (pool.nextId() - oldestJob < Pool::kCapacity - 1 &&
                   (path.size() == c.index || (ahead < lookahead && path.size() - c.index < kMaxAheadDraws))) {
                Draw& d = pool.next();
                const size_t start = parsePos;
                parse(&d, parsePos, parseAnchor, 0);
                int64_t job = -1;
                if (d.candidate) {
                    job = pool.publish();
                    ++ahead;
                }
                path.push_back({start, parsePos, job, parseAnchor});
            }
            pool.wake();
            if (path.size() == c.index) {  // the next draw waits for a checkpoint to settle
                awaitCheckpoint();
                continue;
            }
            const Entry& e = path[c.index];
            if (e.anchor != c.anchor) {  // parsed for the next anchor too early: parse the draws again
                cutPath(c.index);
                continue;
            }
            if (e.job < 0) {
                ++c.drawn;
                ++c.index;
                continue;
            }
            if (!pool.done(e.job)) {
                if (!pool.runsLong(e.job)) {
                    if (parseNextAnchorAhead()) continue;
                    pool.idleUntil(e.job, [&] { return pool.done(e.job) || pool.runsLong(e.job); });
                    continue;
                }
                checkpoints.push_back({c, undo_.size()});
                --ahead;
                ++c.drawn;
                ++c.index;
                continue;
            }
            const Draw& d = pool.result(e.job);
            --ahead;
            ++c.drawn;
            ++c.index;
            if (d.valid) {
                accept(d, c.anchor, !checkpoints.empty());
                ++c.attempt;
                c.drawn = 0;
            }
        }
        rawPos_ = parsePos;
    }

    const SampleSearchInput& in_;
    SampleSearchResult& out_;
    const int32_t anchors_;
    std::vector<int32_t> anchorBest_;
    std::vector<int> raw_;  // rand() values taken so far
    size_t rawPos_ = 0;     // where the next anchor's draws start
    const int32_t longFitEvaluations_ = longFitEvaluations;
    std::vector<Undo> undo_;
};

}  // namespace

void sample_search_set_long_fit_evaluations(int32_t n) {
    longFitEvaluations = n < 0 ? kLongFitEvaluations : n;
}

void sample_search(const SampleSearchInput& in, int32_t nThreads, SampleSearchResult* out) {
    *out = SampleSearchResult{};
    SampleSearch search(in, *out);
    search.run(nThreads);
    search.takeReplayedDraws();
}

}  // namespace reglib_internal
