/*
 * Orders a set of line segments into a tour from a start point, choosing each segment's place in
 * the visit order and, optionally, its direction, to shorten the travel from one segment's exit to
 * the next one's entry. Segments are stored as four floats each in `segments`, while
 * `visit_order`, `reversed` and `tour_cost` describe the current tour. `optimize` and
 * `optimize_along` build a first order (greedy nearest next, or sorted along a direction) and hand
 * it to `improve_pass`, which calls `improve_runs` over and over. That step scores every run of
 * consecutive segments by what removing it saves, and `move_run` reinserts one of the two best
 * runs where that costs less. Every scan and move draws on `budget_left`, which the entry points
 * reset and which stops the improvement once spent.
 */
#include "slicing/segment_tour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

constexpr float kFarAway = 1e20f;  // larger than any squared distance the tours meet

float squared_distance(float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    return dx * dx + dy * dy;
}

// One link's share of a tour cost: the squared distance to the power `exponent`, in double.
double link_cost(float squared, float exponent) {
    return std::pow(static_cast<double>(squared), exponent);
}

// A float sum extended by one link, rounded to float after the addition.
float add_link(float sum, float squared, float exponent) {
    return static_cast<float>(static_cast<double>(sum) + link_cost(squared, exponent));
}

}  // namespace

// The first segment added also sets the start point to its first end point; each new segment takes
// the next index in the visit order and starts unreversed.
void SegmentTour::add_segment(float x0, float y0, float x1, float y1) {
    if (visit_order.empty()) {
        start_x = x0;
        start_y = y0;
    }
    segments.insert(segments.end(), {x0, y0, x1, y1});
    visit_order.push_back(static_cast<int>(visit_order.size()));
    reversed.push_back(false);
}

void SegmentTour::clear() {
    segments.clear();
    visit_order.clear();
    reversed.clear();
    scratch.clear();
    tour_cost = 0.0f;
    start_x = 0.0f;
    start_y = 0.0f;
    budget_left = kImproveBudget;
}

// Sums one link per segment, from the start point (later the previous exit) to the segment's
// entry; nothing links back after the last exit. Returns 0 when n is 0, when `order` is shorter
// than n or when it holds an out-of-range index, so 0 is not always an empty trip. With exponent
// 0.5 each link is its plain distance.
float SegmentTour::cost(const std::vector<int>& order, float exponent) const {
    const int n = size();
    if (n == 0 || static_cast<int>(order.size()) < n) return 0.0f;
    float sum = 0.0f;
    float px = start_x, py = start_y;
    for (int k = 0; k < n; ++k) {
        const int s = order[k];
        if (s < 0 || s >= n) return 0.0f;
        sum = add_link(sum, squared_distance(px, py, entry_x(s), entry_y(s)), exponent);
        px = exit_x(s);
        py = exit_y(s);
    }
    return sum;
}

float SegmentTour::order(std::vector<int>& out) const {
    out = visit_order;
    return tour_cost;
}

bool SegmentTour::reversed_flags(std::vector<bool>& out) const {
    out = reversed;
    return std::find(reversed.begin(), reversed.end(), true) != reversed.end();
}

bool SegmentTour::move_to_front(int index) {
    const auto found = std::find(visit_order.begin(), visit_order.end(), index);
    if (found == visit_order.end()) return false;
    // Brings the found entry to the front and keeps the others in their order: [2, 0, 1] with
    // index 1 becomes [1, 2, 0]. The cost is then the travel length, whatever exponent built the
    // tour.
    std::rotate(visit_order.begin(), found, found + 1);
    tour_cost = cost(visit_order, 0.5f);
    return true;
}

void SegmentTour::reverse_segment(int s) {
    // Swapping the two stored end points makes the segment be travelled the other way; the flag
    // records this for `reversed_flags`.
    float* seg = &segments[4 * static_cast<size_t>(s)];
    std::swap(seg[0], seg[2]);
    std::swap(seg[1], seg[3]);
    reversed[s] = !reversed[s];
}

// Greedy tour from `first`, which must lie in 0..n-1: positions k..n-1 always hold the segments
// not yet placed, and the one whose entry is nearest by squared distance to the previous exit is
// swapped into position k; on a tie the earliest in `out` wins. Only the returned sum uses
// `exponent`.
float SegmentTour::nearest_next_tour(int first, float exponent, std::vector<int>& out) const {
    const int n = size();
    out.resize(n);
    for (int k = 0; k < n; ++k) out[k] = (first + k) % n;
    float sum = add_link(0.0f, squared_distance(start_x, start_y, entry_x(first), entry_y(first)), exponent);
    for (int k = 1; k < n; ++k) {
        const float px = exit_x(out[k - 1]);
        const float py = exit_y(out[k - 1]);
        float best = kFarAway;
        int best_at = k;
        for (int j = k; j < n; ++j) {
            const float d = squared_distance(px, py, entry_x(out[j]), entry_y(out[j]));
            if (d < best) {
                best = d;
                best_at = j;
            }
        }
        std::swap(out[k], out[best_at]);
        sum = add_link(sum, squared_distance(px, py, entry_x(out[k]), entry_y(out[k])), exponent);
    }
    return sum;
}

void SegmentTour::optimize(bool try_every_start, float new_start_x, float new_start_y, float exponent,
                           bool allow_reversal) {
    const int n = size();
    // Restarts from the identity order with the new start point; `visit_order` must already hold n
    // entries, as `add_segment` keeps it.
    std::iota(visit_order.begin(), visit_order.end(), 0);
    start_x = new_start_x;
    start_y = new_start_y;
    tour_cost = 0.0f;
    budget_left = kImproveBudget;
    if (n == 0) return;

    // Keeps the cheapest greedy tour under `exponent`; ties go to the lowest first segment, since
    // only a strictly smaller total replaces the best.
    if (try_every_start) {
        tour_cost = kFarAway;
        std::vector<int> candidate;
        for (int first = 0; first < n; ++first) {
            const float total = nearest_next_tour(first, exponent, candidate);
            if (total < tour_cost) {
                tour_cost = total;
                visit_order = candidate;
            }
        }
    } else {
        tour_cost = cost(visit_order, 0.5f);
    }

    // The cycles compare travel lengths, so the reference is the first stage's travel whatever its
    // exponent; a cycle whose result travels further than its input is undone and ends the improvement.
    float reference = cost(visit_order, 0.5f);
    // Each cycle tries runs from the longest length down to single segments, then back up again.
    const int longest = std::clamp(n - 1, 1, kLongestRun);
    std::vector<int> saved_order;
    std::vector<float> saved_segments;
    std::vector<bool> saved_reversed;
    for (int cycle = 0; cycle < 5; ++cycle) {
        saved_order = visit_order;
        saved_segments = segments;
        saved_reversed = reversed;
        improve_pass(longest, 1, 0, false, allow_reversal);
        improve_pass(1, longest, 0, false, allow_reversal);
        const float travel = cost(visit_order, 0.5f);
        if (travel > reference) {
            visit_order.swap(saved_order);
            segments.swap(saved_segments);
            reversed.swap(saved_reversed);
            break;
        }
        // Also stops when a cycle gains less than 1% (reference 100, travel 99.5) or when the
        // budget is spent.
        if (!(travel < 0.99f * reference) || budget_left <= 0) break;
        reference = travel;
    }
}

void SegmentTour::optimize_along(float dir_x, float dir_y, float exponent, int fixed_ends) {
    const int n = size();
    budget_left = kImproveBudget;
    const std::vector<float> saved = segments;
    if (dir_x * dir_x + dir_y * dir_y != 0.0f) {
        for (size_t i = 0; i + 1 < segments.size(); i += 2) {
            const float x = segments[i], y = segments[i + 1];
            const float along = x * dir_x + y * dir_y;
            const float across = x * dir_y - y * dir_x;
            // Rebuilds each point from its along and across parts with the along part times four:
            // for direction (1, 0) the point (x, y) becomes (4x, y). A direction that is not of
            // unit length also scales both parts by its squared length. The start point is not
            // stretched.
            segments[i] = across * dir_y + 4.0f * along * dir_x;
            segments[i + 1] = -across * dir_x + 4.0f * along * dir_y;
        }
    }
    std::vector<float> keys(n);
    // The key is twice the midpoint's projection on the direction; equal keys fall back to the
    // index, so the sort is deterministic.
    for (int s = 0; s < n; ++s) keys[s] = (entry_x(s) + exit_x(s)) * dir_x + (entry_y(s) + exit_y(s)) * dir_y;
    std::iota(visit_order.begin(), visit_order.end(), 0);
    std::sort(visit_order.begin(), visit_order.end(), [&keys](int a, int b) {
        if (keys[a] < keys[b]) return true;
        if (keys[b] < keys[a]) return false;
        return a < b;
    });
    // `tour_cost` is that of the sorted order in the stretched coordinates, taken before any
    // improvement.
    tour_cost = cost(visit_order, exponent);
    // With fixed ends the first and the last segment keep their places: runs start at position 1
    // and the final position is excluded.
    const int fixed = fixed_ends != 0 ? 1 : 0;
    improve_pass(std::clamp(n - 1, 1, kLongestRun), 1, fixed, fixed != 0, false);
    // Restoring the coordinates is enough because reversal was not allowed, so no segment was
    // flipped.
    segments = saved;
}

void SegmentTour::improve_pass(int from_length, int to_length, int first_position, bool fixed_end,
                               bool allow_reversal) {
    const int n = size();
    // Walks run lengths from `from_length` to `to_length` inclusive, in either direction; at each
    // length `improve_runs` repeats up to n - length + 1 times, moving on once a call finds no
    // move.
    const int step = from_length <= to_length ? 1 : -1;
    for (int length = from_length;; length += step) {
        for (int call = 0; call < n - length + 1; ++call) {
            if (budget_left <= 0) return;
            if (improve_runs(length, first_position, fixed_end, allow_reversal) == 0) break;
        }
        if (length == to_length) return;
    }
}

void SegmentTour::best_runs_to_move(int run, int first_position, int tail, RunCandidate (&top)[2]) const {
    const int n = size();
    constexpr float kNone = -std::numeric_limits<float>::infinity();
    top[0] = top[1] = {kNone, -1};
    // The saving of removing the run at i is the link into it plus the link out of it minus the
    // link that would bridge the gap (just the link in when the run ends the order), in squared
    // distances. The last `tail` positions never join a run; the two best are kept, ties going to
    // the earlier position.
    for (int i = first_position; i + run + tail <= n; ++i) {
        const float px = i == 0 ? start_x : exit_x(visit_order[i - 1]);
        const float py = i == 0 ? start_y : exit_y(visit_order[i - 1]);
        const int head = visit_order[i];
        const int last = visit_order[i + run - 1];
        float saving = squared_distance(px, py, entry_x(head), entry_y(head));
        if (i + run < n) {
            const int next = visit_order[i + run];
            saving += squared_distance(exit_x(last), exit_y(last), entry_x(next), entry_y(next)) -
                      squared_distance(px, py, entry_x(next), entry_y(next));
        }
        if (saving > top[1].saving) {
            if (saving > top[0].saving) {
                top[1] = top[0];
                top[0] = {saving, i};
            } else {
                top[1] = {saving, i};
            }
        }
    }
}

bool SegmentTour::move_run(const RunCandidate& candidate, int run, int first_position, bool fixed_end,
                           bool allow_reversal) {
    const int n = size();
    const int h = candidate.position;
    // scratch = the order without the run, then the run itself.
    scratch.assign(visit_order.begin(), visit_order.begin() + h);
    scratch.insert(scratch.end(), visit_order.begin() + h + run, visit_order.end());
    const int remaining = n - run;
    scratch.insert(scratch.end(), visit_order.begin() + h, visit_order.begin() + h + run);
    const int head = scratch[remaining];
    const int last = scratch[n - 1];
    const float hx = entry_x(head), hy = entry_y(head);  // the run's entry
    const float tx = exit_x(last), ty = exit_y(last);    // the run's exit

    // A new place must cost strictly less than the removal saves; inserting between q and p costs
    // q to the run's entry plus its exit to p, minus the bridge q to p.
    float best = candidate.saving;
    int best_place = h;
    bool best_reversed = false;
    const auto consider = [&](float cost, int place, bool reversed_run) {
        if (!(cost < best)) return;
        best = cost;
        best_place = place;
        best_reversed = reversed_run;
    };
    if (!fixed_end) {
        // At the end of the order.
        const int end_segment = scratch[remaining - 1];
        const float ex = exit_x(end_segment), ey = exit_y(end_segment);
        // `best_reversed` is still false here, so this is the plain join to the run's entry;
        // reversed, the run is entered at its last segment's exit.
        consider(squared_distance(ex, ey, hx, hy), remaining, best_reversed);
        if (allow_reversal) consider(squared_distance(ex, ey, tx, ty), remaining, true);
    }
    for (int j = first_position; j < remaining; ++j) {
        const int p = scratch[j];
        const float qx = j == 0 ? start_x : exit_x(scratch[j - 1]);
        const float qy = j == 0 ? start_y : exit_y(scratch[j - 1]);
        const float px = entry_x(p), py = entry_y(p);
        const float bridge = squared_distance(qx, qy, px, py);
        consider(squared_distance(tx, ty, px, py) + squared_distance(qx, qy, hx, hy) - bridge, j, false);
        if (allow_reversal)
            consider(squared_distance(hx, hy, px, py) + squared_distance(qx, qy, tx, ty) - bridge, j, true);
    }
    budget_left -= n + remaining;  // building scratch, then the search
    // Staying at the old place unreversed is no move; the budget is charged all the same.
    if (best_place == h && !best_reversed) return false;

    if (best_reversed) {
        // Reversing flips both the order of the run and each of its segments, so the run's old
        // exit becomes its entry.
        std::reverse(scratch.begin() + remaining, scratch.end());
        for (int k = remaining; k < n; ++k) reverse_segment(scratch[k]);
    }
    // Writes back prefix, run, rest: for [a, b, c, d, e] with run b, c (h = 1), scratch is [a, d,
    // e, b, c]; best_place 0 gives [b, c, a, d, e], best_place 3 gives [a, d, e, b, c].
    std::copy(scratch.begin(), scratch.begin() + best_place, visit_order.begin());
    std::copy(scratch.begin() + remaining, scratch.end(), visit_order.begin() + best_place);
    std::copy(scratch.begin() + best_place, scratch.begin() + remaining,
              visit_order.begin() + best_place + run);
    budget_left -= n;
    return true;
}

// Returns `run_length` when a run moved and 0 otherwise; it needs two or more positions from
// `first_position` besides the fixed tail, matching sizes and 0 < run_length < n. The second
// candidate is tried only when the best one finds no cheaper place.
int SegmentTour::improve_runs(int run_length, int first_position, bool fixed_end, bool allow_reversal) {
    const int n = size();
    const int tail = fixed_end ? 1 : 0;
    if (first_position < 0 || n < first_position + tail + 2) return 0;
    if (static_cast<int>(visit_order.size()) != n || static_cast<int>(segments.size()) != 4 * n) return 0;
    if (run_length <= 0 || run_length >= n) return 0;
    RunCandidate top[2];
    best_runs_to_move(run_length, first_position, tail, top);
    budget_left -= n;
    for (const RunCandidate& candidate : top) {
        if (candidate.position < 0) break;
        if (move_run(candidate, run_length, first_position, fixed_end, allow_reversal)) return run_length;
    }
    return 0;
}
