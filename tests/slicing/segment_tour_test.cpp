/*
 * Tests SegmentTour, which orders added segments for short travel. Each segment is entered at its
 * first end point and left at its second. optimize, optimize_along, improve_runs and move_to_front
 * reorder the segments. order() hands back the order with its stored cost, and cost() prices any
 * given order starting from the first segment's entry. Each link costs its squared length raised
 * to the given exponent: exponent 1 sums squares, and 0.5 sums plain lengths. Random cases draw
 * from Xsc32 seeded with fixed words.
 */
#include "slicing/segment_tour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "slicing/xsc32.h"

namespace {

using Segment = std::array<float, 4>;

// Segment i of the list becomes index i, and the first segment's entry becomes the start point
// that cost() measures from.
SegmentTour make_tour(const std::vector<Segment>& segments) {
    SegmentTour tour;
    for (const Segment& s : segments) tour.add_segment(s[0], s[1], s[2], s[3]);
    return tour;
}

// Drops the cost that order() returns, for tests that compare only the order.
std::vector<int> order_of(const SegmentTour& tour) {
    std::vector<int> order;
    tour.order(order);
    return order;
}

// Takes the order by value so sorting leaves the caller's copy alone. It is true only when each
// index 0..n-1 appears exactly once, so duplicates or missing indices fail.
bool is_permutation_of_indices(std::vector<int> order, int n) {
    std::sort(order.begin(), order.end());
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    return order == expected;
}

// Three segments, each 5 long, on the x axis, listed from far (x = 20) to near (x = 0). From the
// origin the cheapest tour takes them in reverse: links 0, 5 and 5, so 0 + 25 + 25 = 50 with
// exponent 1.
const std::vector<Segment> kThreeOnALine = {{20, 0, 25, 0}, {10, 0, 15, 0}, {0, 0, 5, 0}};

}  // namespace

TEST(SegmentTourTest, WorkedCases) {
    // every_start, the start point, exponent and reversal go straight to optimize(). order and
    // cost are what order() must give afterwards.
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        bool every_start;
        float start_x, start_y, exponent;
        bool reversal;
        std::vector<int> order;
        float cost;
    };
    const Case cases[] = {
        {"empty", {}, true, 0, 0, 1, false, {}, 0.0f},
        {"one segment, every start", {{3, 4, 9, 9}}, true, 0, 0, 1, false, {0}, 25.0f},
        {"one segment, exponent 0.5", {{3, 4, 9, 9}}, true, 0, 0, 0.5f, false, {0}, 5.0f},
        {"three on a line, every start", kThreeOnALine, true, 0, 0, 1, false, {2, 1, 0}, 50.0f},
        // Without trying every start the stored cost is the insertion order's travel: 20 + 15 + 15.
        {"three on a line, insertion order", kThreeOnALine, false, 0, 0, 1, false, {2, 1, 0}, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SegmentTour tour = make_tour(c.segments);
        tour.optimize(c.every_start, c.start_x, c.start_y, c.exponent, c.reversal);
        std::vector<int> order;
        // order() both fills the vector and returns the stored cost. The single-segment cases
        // check the exponent: the entry (3, 4) lies at squared distance 25 from the origin, which
        // becomes 5 under exponent 0.5.
        EXPECT_FLOAT_EQ(tour.order(order), c.cost);
        EXPECT_EQ(order, c.order);
    }
}

TEST(SegmentTourTest, CostSumsLinksFromTheStartPoint) {
    SegmentTour tour = make_tour(kThreeOnALine);  // start point = first entry (20, 0)
    // Order 0, 1, 2 from (20, 0): 0 to segment 0's entry, then 15 from its exit at 25 back to 10,
    // then 15 from 15 to 0. That gives squares 225 + 225, or 30 as plain lengths.
    EXPECT_FLOAT_EQ(tour.cost({0, 1, 2}, 1.0f), 0.0f + 225.0f + 225.0f);
    EXPECT_FLOAT_EQ(tour.cost({0, 1, 2}, 0.5f), 30.0f);
    EXPECT_EQ(tour.cost({0, 1}, 1.0f), 0.0f);  // shorter than the segment count
    // An index beyond the segment count also yields 0 rather than a price.
    EXPECT_EQ(tour.cost({0, 1, 7}, 1.0f), 0.0f);
    EXPECT_EQ(SegmentTour().cost({}, 1.0f), 0.0f);
}

TEST(SegmentTourTest, ReversalTurnsASegmentPointingAway) {
    // The second segment points back towards the start; turned around it continues the line.
    SegmentTour tour = make_tour({{0, 0, 5, 0}, {20, 0, 6, 0}, {21, 0, 30, 0}});
    // The start is (0, 0). Turned around, segment 1 runs 6 to 20, so each link is 1 long. Kept as
    // it is, its entry at 20 would cost 15 after the exit at 5.
    tour.optimize(false, 0, 0, 1, true);
    std::vector<bool> flags;
    EXPECT_TRUE(tour.reversed_flags(flags));
    EXPECT_EQ(flags, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(order_of(tour), (std::vector<int>{0, 1, 2}));
    EXPECT_FLOAT_EQ(tour.cost(order_of(tour), 1.0f), 0.0f + 1.0f + 1.0f);  // entries and exits swapped

    SegmentTour fixed = make_tour({{0, 0, 5, 0}, {20, 0, 6, 0}, {21, 0, 30, 0}});
    fixed.optimize(false, 0, 0, 1, false);
    // Without reversal allowed, reversed_flags() reports false, meaning no flags apply.
    EXPECT_FALSE(fixed.reversed_flags(flags));
}

TEST(SegmentTourTest, MoveToFront) {
    SegmentTour tour = make_tour(kThreeOnALine);
    tour.optimize(true, 0, 0, 1, false);  // order 2, 1, 0, cost 50
    // An index outside the tour is refused and leaves the order and stored cost untouched.
    EXPECT_FALSE(tour.move_to_front(7));
    std::vector<int> order;
    EXPECT_FLOAT_EQ(tour.order(order), 50.0f);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));

    EXPECT_TRUE(tour.move_to_front(2));  // already first: order kept, travel recomputed
    // The stored travel is now in plain lengths from (0, 0): 0 to segment 2, then 5 and 5.
    EXPECT_FLOAT_EQ(tour.order(order), 10.0f);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));

    EXPECT_TRUE(tour.move_to_front(0));
    // From (0, 0): 20 to segment 0's entry, 25 from its exit at 25 back to 0, then 5 from 5 to 10.
    EXPECT_FLOAT_EQ(tour.order(order), 20.0f + 25.0f + 5.0f);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
}

TEST(SegmentTourTest, OptimizeAlongSortsByDirectionAndNeverReverses) {
    // Midpoints at x = 30, 10, 20 (y = 0): sorted along +x they come 1, 2, 0; along -x 0, 2, 1.
    const std::vector<Segment> segments = {{29, 0, 31, 0}, {11, 0, 9, 0}, {19, 0, 21, 0}};
    SegmentTour forward = make_tour(segments);
    forward.optimize_along(1, 0, 0.5f, 1);
    // Segment 1 keeps its own direction, 11 to 9, even though it points against +x, as the cost
    // check below shows.
    EXPECT_EQ(order_of(forward), (std::vector<int>{1, 2, 0}));
    SegmentTour backward = make_tour(segments);
    backward.optimize_along(-1, 0, 0.5f, 1);
    EXPECT_EQ(order_of(backward), (std::vector<int>{0, 2, 1}));
    std::vector<bool> flags;
    EXPECT_FALSE(backward.reversed_flags(flags));

    // Direction (0, 0): every key equal, so the insertion order stands (two segments cannot move with
    // both ends fixed).
    SegmentTour still = make_tour({{50, 0, 51, 0}, {0, 0, 1, 0}});
    still.optimize_along(0, 0, 0.5f, 1);
    EXPECT_EQ(order_of(still), (std::vector<int>{0, 1}));

    // The saved coordinates come back: costs read the unmapped segments (start: the first entry, 29).
    EXPECT_FLOAT_EQ(forward.cost({1, 2, 0}, 1.0f), 18.0f * 18.0f + 10.0f * 10.0f + 8.0f * 8.0f);
}

TEST(SegmentTourTest, ImproveRunsArguments) {
    SegmentTour tour = make_tour({{0, 0, 1, 0}, {30, 0, 31, 0}, {2, 0, 3, 0}, {4, 0, 5, 0}});
    // Each call returns how many changes it made, and 0 when its arguments leave nothing it may
    // move.
    EXPECT_EQ(tour.improve_runs(0, 0, false, false), 0);
    EXPECT_EQ(tour.improve_runs(4, 0, false, false), 0);  // a run as long as the order
    EXPECT_EQ(tour.improve_runs(1, 3, true, false), 0);   // n < first + fixed end + 2
    EXPECT_EQ(tour.improve_runs(1, 0, false, false), 1);  // the far segment goes to the end
    EXPECT_EQ(order_of(tour), (std::vector<int>{0, 2, 3, 1}));
    // A second pass over the improved order finds nothing more to gain.
    EXPECT_EQ(tour.improve_runs(1, 0, false, false), 0);
    EXPECT_EQ(SegmentTour().improve_runs(1, 0, false, false), 0);
}

TEST(SegmentTourTest, FirstPositionAndFixedEndKeepTheEnds) {
    const uint32_t words[4] = {1, 2, 3, 4};
    Xsc32 random = Xsc32::from_words(words);
    for (int trial = 0; trial < 20; ++trial) {
        SegmentTour tour;
        // Sizes run 3 to 9, so the run length below, 1 + call % (n - 1), stays between 1 and n -
        // 1.
        const int n = 3 + trial % 7;
        for (int i = 0; i < n; ++i) {
            const float x = static_cast<float>(random.next() % 100u);
            const float y = static_cast<float>(random.next() % 100u);
            tour.add_segment(x, y, x + 1.0f, y);
        }
        // The first position is 1 and the end is fixed, so segment 0 and the last segment must
        // never move, whatever the run length.
        for (int call = 0; call < 50; ++call) tour.improve_runs(1 + call % (n - 1), 1, true, true);
        const std::vector<int> order = order_of(tour);
        EXPECT_EQ(order.front(), 0);
        EXPECT_EQ(order.back(), n - 1);
        EXPECT_TRUE(is_permutation_of_indices(order, n));
    }
}

// Travel on random segments is never longer than in insertion order (and in practice far shorter).
TEST(SegmentTourTest, RandomSegmentsTravelNoFurtherThanInsertionOrder) {
    const uint32_t words[4] = {11, 22, 33, 44};
    Xsc32 random = Xsc32::from_words(words);
    // Coordinates are multiples of 0.01 in [0, 1000). Each segment's second end lies within about
    // 10 of its first end.
    auto coordinate = [&random] { return static_cast<float>(random.next() % 100000u) * 0.01f; };
    double worst_ratio = 0.0;
    for (const int n : {2, 3, 10, 100, 2000}) {
        for (const bool reversal : {false, true}) {
            if (n == 2000 && !reversal) continue;  // keeps the sanitizer build quick
            SegmentTour tour;
            // optimize() gets the same point that cost() starts from, so before and after are
            // measured alike.
            float start_x = 0.0f, start_y = 0.0f;  // the first entry, where the tour starts
            for (int i = 0; i < n; ++i) {
                const float x = coordinate(), y = coordinate();
                if (i == 0) start_x = x, start_y = y;
                tour.add_segment(x, y, x + coordinate() * 0.02f - 10.0f, y + coordinate() * 0.02f - 10.0f);
            }
            std::vector<int> identity(n);
            std::iota(identity.begin(), identity.end(), 0);
            // Travel is priced with exponent 0.5, as plain lengths, even though optimize() below
            // works with exponent 1.
            const float before = tour.cost(identity, 0.5f);
            tour.optimize(false, start_x, start_y, 1, reversal);
            const std::vector<int> order = order_of(tour);
            ASSERT_TRUE(is_permutation_of_indices(order, n));
            const float after = tour.cost(order, 0.5f);
            EXPECT_LE(after, before) << n << " segments";
            worst_ratio = std::max(worst_ratio, static_cast<double>(after) / before);
            if (n == 2000) {
                RecordProperty(reversal ? "travel_ratio_2000_reversal" : "travel_ratio_2000",
                               std::to_string(after / before));
            }
        }
    }
    // The small allowance above 1 only absorbs float rounding when after equals before.
    EXPECT_LT(worst_ratio, 1.0001);
    RecordProperty("worst_travel_ratio", std::to_string(worst_ratio));
}

TEST(SegmentTourTest, ClearMakesItReusable) {
    SegmentTour tour = make_tour(kThreeOnALine);
    tour.optimize(true, 0, 0, 1, true);
    tour.clear();
    EXPECT_EQ(tour.size(), 0);
    std::vector<int> order;
    // After clear() the tour holds no segments, and order() gives an empty order with cost 0.
    EXPECT_EQ(tour.order(order), 0.0f);
    EXPECT_TRUE(order.empty());
    tour.add_segment(1, 2, 3, 4);
    // The first segment's entry, (1, 2), becomes the start point, so the link to it is 0.
    EXPECT_EQ(tour.cost({0}, 1.0f), 0.0f);  // the first segment set the start point to its entry
}
