// Segment tours: the ordering engine of slicing. Every ordering decision is the same problem: directed
// segments (a path from its first to its last point, a loop from seam to seam, a region from its entry
// to its exit, a model copy on the bed) are to be visited from a start point so that the moves between
// them stay short. `SegmentTour` holds such a set and orders it: a nearest-next tour (optionally tried
// from every first segment) or a sort along a preferred direction, then local improvement by moving runs
// of consecutive segments to better places, optionally reversed.
//
// A tour is a small value object, local to one thread: fill it with `add_segment`, optimise once, read
// `order` and `reversed_flags`; `clear` makes it reusable. Units are whatever the caller adds (cells or
// millimetres). The link cost from a point P to a segment s is |entry(s) - P|^2; the tour cost with
// exponent e sums that to the power e over the order, starting at the start point and continuing from
// each segment's exit (e = 0.5 is the travel length, e = 1 the sum of squared distances).
//
// A reversed segment is stored reversed (entry and exit swapped) and its bit in the reversed flags is
// toggled, so every cost reads entry and exit from the stored segment.
//
// Work bound: the run improvement is cubic in the number of segments at worst. It is capped by a budget
// of visited positions per optimisation (`kImproveBudget`), which small sets (the usual case: the paths of
// one region) never reach; a large set keeps the improving moves made within the budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class SegmentTour {
  public:
    // Positions visited by the run moves of one optimisation before improvement stops.
    static constexpr int64_t kImproveBudget = 250'000'000;
    // Longest run the optimisers move.
    static constexpr int kLongestRun = 256;

    // Appends segment (x0, y0) -> (x1, y1) at the end of the order, unreversed. The first segment of an
    // empty order also sets the start point to (x0, y0).
    void add_segment(float x0, float y0, float x1, float y1);
    // Empties the tour; cost and start point 0.
    void clear();
    // Number of segments.
    int size() const { return static_cast<int>(visit_order.size()); }

    // Tour cost of the first n entries of `order` (n = segment count) with `exponent`: each d^e in double,
    // the running sum rounded to float after every addition. 0 without segments or when `order` is
    // shorter than n or names a segment that does not exist.
    float cost(const std::vector<int>& order, float exponent) const;
    // Copies the visiting order to `out` and returns the stored tour cost.
    float order(std::vector<int>& out) const;
    // Copies the reversed bits (one per segment index) to `out`; true when any is set.
    bool reversed_flags(std::vector<bool>& out) const;
    // Moves segment `index` to the front of the order and stores the travel cost (exponent 0.5); false
    // (nothing changed) when the order does not hold `index`.
    bool move_to_front(int index);

    // Nearest-next tour from (start_x, start_y) with cost exponent `exponent` (from every first segment
    // when `try_every_start`, else the insertion order), then up to five cycles of run moves, with
    // reversal when `allow_reversal`. The stored cost is that of the first stage. The result's travel is
    // never longer than the first stage's: a cycle that lengthens it is undone.
    void optimize(bool try_every_start, float start_x, float start_y, float exponent, bool allow_reversal);
    // Sorts the segments by their midpoints along (dir_x, dir_y) (distances along the direction count four
    // times, across it once) and improves the order by run moves without reversal; with `fixed_ends` = 1
    // the first and last segments of the sorted order stay in place. Segments are never reversed.
    void optimize_along(float dir_x, float dir_y, float exponent, int fixed_ends);
    // One or-opt move: the run of `run_length` consecutive segments (not starting before `first_position`,
    // not holding the last segment when `fixed_end`) whose removal saves most is moved to its cheapest
    // place (at or after `first_position`; reversed when allowed and cheaper). Returns `run_length` when
    // it moved a run, 0 when nothing improves or the arguments leave nothing to move.
    int improve_runs(int run_length, int first_position, bool fixed_end, bool allow_reversal);

  private:
    float entry_x(int s) const { return segments[4 * static_cast<size_t>(s)]; }
    float entry_y(int s) const { return segments[4 * static_cast<size_t>(s) + 1]; }
    float exit_x(int s) const { return segments[4 * static_cast<size_t>(s) + 2]; }
    float exit_y(int s) const { return segments[4 * static_cast<size_t>(s) + 3]; }
    void reverse_segment(int s);
    // Nearest-next tour starting with segment `first`; writes it to `out` and returns its cost.
    float nearest_next_tour(int first, float exponent, std::vector<int>& out) const;
    // Repeats improve_runs(L, first, fixed_end, reversal) up to n - L + 1 times or until it moves nothing,
    // for L = the given lengths in turn; stops early when the work budget is spent.
    void improve_pass(int from_length, int to_length, int first_position, bool fixed_end,
                      bool allow_reversal);
    // A run of improve_runs: its first position in the order and what taking it out saves.
    struct RunCandidate {
        float saving;
        int position;
    };
    // The two runs of `run` segments (from first_position on, the last `tail` segments staying) whose
    // removal saves most, the best first (position -1 when there is none).
    void best_runs_to_move(int run, int first_position, int tail, RunCandidate (&top)[2]) const;
    // Moves the run `candidate` to where it costs least (reversed where allowed and cheaper); false when
    // it is best where it is.
    bool move_run(const RunCandidate& candidate, int run, int first_position, bool fixed_end,
                  bool allow_reversal);

    std::vector<float> segments;   // entry x, entry y, exit x, exit y per segment
    std::vector<int> visit_order;  // segment indices in visiting order
    std::vector<bool> reversed;    // per segment: reversed by the optimiser
    float tour_cost = 0.0f;        // cost stored by the last optimisation or move_to_front
    float start_x = 0.0f;          // where the tour starts
    float start_y = 0.0f;
    std::vector<int> scratch;              // the order without the moved run, then the run
    int64_t budget_left = kImproveBudget;  // positions the run moves may still visit
};
