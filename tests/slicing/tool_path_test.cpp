/*
 * Tests ToolPath, a flat array of x, y pairs with one unsupported flag per point, a sort key and a
 * span window, together with the free helpers for type names, display colours, support level
 * names, sorting and splitting long segments. Most tests build paths with make_path and check
 * hand-traced numbers. length_at_least and sort_paths are instead checked against slower
 * references on seeded random input, so any failure reproduces. The references are length()
 * compared with the minimum, and std::sort with path_order_less.
 */
#include "slicing/tool_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Takes the coordinates by value and moves them in. sort_key defaults to 0, so tests that are not
// about ordering need not state one.
ToolPath make_path(std::vector<float> points, float sort_key = 0.0f) {
    ToolPath path;
    path.points = std::move(points);
    path.sort_key = sort_key;
    return path;
}

// A straight path from (0, 0) along x of the given length.
ToolPath line_path(float length, float sort_key) {
    return make_path({0.0f, 0.0f, length, 0.0f}, sort_key);
}

}  // namespace

// span_end of -1 lies below span_start of 0, which is what makes a default path report no span.
TEST(ToolPathTest, FreshPathHoldsTheCommonTemplate) {
    const ToolPath path;
    EXPECT_EQ(path.anchor_x, 0.0f);
    EXPECT_EQ(path.overhang, 0.0f);
    EXPECT_TRUE(path.unsupported.empty());
    EXPECT_EQ(path.thickness, 0.0f);
    EXPECT_EQ(path.cell_size, 0.0f);
    EXPECT_EQ(path.span_start, 0.0f);
    EXPECT_EQ(path.span_end, -1.0f);
    EXPECT_EQ(path.outermost, 1);
    EXPECT_EQ(path.exposed_share, 0.0f);
    EXPECT_FALSE(path.has_span());
}

// The copy must be deep: changing b's first coordinate and middle flag must leave a unchanged, and
// operator== must then see the difference.
TEST(ToolPathTest, CopyIsDeepAndEqual) {
    ToolPath a = make_path({0, 0, 1, 1, 2, 0}, 3.0f);
    a.unsupported = {true, false, true};
    ToolPath b = a;
    EXPECT_EQ(a, b);
    b.points[0] = 9.0f;
    b.unsupported[1] = true;
    EXPECT_EQ(a.points[0], 0.0f);
    EXPECT_FALSE(a.unsupported[1]);
    EXPECT_NE(a, b);
}

TEST(ToolPathTest, Length) {
    struct Case {
        std::vector<float> points;
        uint64_t limit;
        float expected;
    };
    // The three-point path has segments of 5 (the 3-4-5 triangle) and 6, so 11 in all. Limit 1
    // gives 0, limits 2 and 3 stop after the first segment, and limit 4 takes both. A single
    // point, or no points, gives 0.
    const Case cases[] = {
        {{}, UINT64_MAX, 0.0f},           {{1, 2}, UINT64_MAX, 0.0f},
        {{0, 0, 3, 4}, UINT64_MAX, 5.0f}, {{0, 0, 3, 4, 3, 10}, UINT64_MAX, 11.0f},
        {{0, 0, 3, 4, 3, 10}, 2, 5.0f},   {{0, 0, 3, 4, 3, 10}, 3, 5.0f},
        {{0, 0, 3, 4, 3, 10}, 4, 11.0f},  {{0, 0, 3, 4, 3, 10}, 1, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(make_path(c.points).length(c.limit), c.expected) << "limit " << c.limit;
    }
}

TEST(ToolPathTest, LengthAtLeastAnswersAsTheWholeLength) {
    // Random paths, some with an infinity or a NaN somewhere (also after the point where the sum reaches the
    // minimum): the early answer must be that of length() >= minimum, for every minimum.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    const float specials[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f};
    int reached_early = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // Between 0 and 11 points, so empty and one-point paths are drawn too.
        const size_t count = random() % 12;
        std::vector<float> points(2 * count);
        for (float& c : points) c = coordinate(random);
        // Two trials in three put one special value at a random coordinate.
        if (trial % 3 != 0 && !points.empty()) points[random() % points.size()] = specials[random() % 5];
        const ToolPath path = make_path(points);
        const float whole = path.length();
        // nextafter(whole) lies just above the length, so an early answer must not overshoot. A
        // NaN minimum must give false, as whole >= NaN does.
        for (const float minimum : {-1.0f, 0.0f, 0.25f, 1.0f, 2.0f, 5.0f, 20.0f, whole,
                                    std::nextafter(whole, 1e30f), INFINITY, NAN}) {
            EXPECT_EQ(path.length_at_least(minimum), whole >= minimum)
                << "trial " << trial << " minimum " << minimum << " length " << whole;
            // Counts the cases where a sum could stop early (a finite length at least twice a
            // positive minimum), so the check below proves that the early exit was exercised.
            reached_early += std::isfinite(whole) && minimum > 0.0f && whole >= 2.0f * minimum;
        }
    }
    EXPECT_GT(reached_early, 100);
}

TEST(ToolPathTest, TypeNamesCoverAllSixteenCodes) {
    EXPECT_STREQ(path_type_name(PathType::Jump), "Jump Path");
    EXPECT_STREQ(path_type_name(PathType::Support), "Support (may Stack) Path");
    EXPECT_STREQ(path_type_name(PathType::DestringWipeJump), "Destring/Wipe/Jump Path");
    EXPECT_STREQ(path_type_name(PathType::ExtruderWarmUp), "Extruder Warm-Up");
    // Every code from 0 to kCount - 1 needs a non-empty name. Codes outside that range, such as -1
    // and 16, give an empty string.
    for (int code = 0; code < PathType::kCount; ++code) EXPECT_NE(std::string(path_type_name(code)), "");
    EXPECT_STREQ(path_type_name(-1), "");
    EXPECT_STREQ(path_type_name(16), "");
}

TEST(ToolPathTest, DisplayColours) {
    struct Case {
        int type;
        float r, g, b;
    };
    // Out-of-range codes such as -3 share red with codes 0, 14 and 15. Each in-range case is a
    // fixed colour given its own number.
    const Case cases[] = {
        {14, 1, 0, 0},
        {15, 1, 0, 0},
        {0, 1, 0, 0},
        {-3, 1, 0, 0},
        {3, 0.75f, 0.75f, 0.75f},
        {5, 0.5f, 1, 1},
        {8, 0, 1, 0},
        {12, 0.6f, 0.2f, 0.8f},
        {13, 1, 1, 1},
        // Pillars and raft lines stand side by side under a model: they differ.
        {1, 0.6f, 0.3f, 0.1f},
        {2, 1, 0, 0},
    };
    for (const Case& c : cases) {
        float r = -1, g = -1, b = -1;
        // With 0.0011 as the last argument, each colour is fixed by its type, and the -1 start
        // values catch a channel that is left unwritten.
        path_display_color(c.type, r, g, b, 0.0011f);
        EXPECT_EQ(r, c.r) << c.type;
        EXPECT_EQ(g, c.g) << c.type;
        EXPECT_EQ(b, c.b) << c.type;
    }
    // Without a stamped thickness the colour is random: three draws of rand, each scaled to 0..1, so that
    // the paths are told apart (a scale for a 15-bit rand made every channel 1, all paths white).
    std::srand(7);
    const int r0 = std::rand(), g0 = std::rand(), b0 = std::rand();
    // Reseeding with 7 replays the three draws captured above, which shows that red, green and
    // blue take them in that order.
    std::srand(7);
    float r = 0, g = 0, b = 0;
    path_display_color(5, r, g, b, 0.001f);
    EXPECT_FLOAT_EQ(r, float(double(r0) / RAND_MAX));
    EXPECT_FLOAT_EQ(g, float(double(g0) / RAND_MAX));
    EXPECT_FLOAT_EQ(b, float(double(b0) / RAND_MAX));
    int white = 0;
    // A hundred random colours must stay within 0..1 and never come out as pure white.
    for (int k = 0; k < 100; ++k) {
        path_display_color(5, r, g, b, 0.0f);
        for (const float channel : {r, g, b}) {
            EXPECT_GE(channel, 0.0f);
            EXPECT_LE(channel, 1.0f);
        }
        white += (r == 1.0f && g == 1.0f && b == 1.0f);
    }
    EXPECT_EQ(white, 0);
}

TEST(ToolPathTest, SupportLevelNames) {
    struct Case {
        int level;
        const char* name;
        int second;
    };
    // Level -3 maps to Intermediate. Level 6 and above, and INT_MIN, give Ultra. The first output
    // is always 2, while the second depends on the level.
    const Case cases[] = {{0, "Off", 0},   {1, "Coarse", 7}, {-3, "Intermediate", 5},      {5, "Fine", 3},
                          {6, "Ultra", 2}, {9, "Ultra", 2},  {-2147483647 - 1, "Ultra", 2}};
    for (const Case& c : cases) {
        int first = -1, second = -1;
        EXPECT_STREQ(support_level_name(c.level, &first, &second), c.name) << c.level;
        EXPECT_EQ(first, 2);
        EXPECT_EQ(second, c.second) << c.level;
    }
    // The output pointers may be left out.
    EXPECT_STREQ(support_level_name(4), "Dense");
}

TEST(ToolPathTest, SortByKeyThenLongerFirst) {
    // Keys sort ascending, and within a key the longer path comes first. So the two paths with key
    // 0 (lengths 5 and 3) lead, and the path with key 1 ends the list.
    PathList paths = {line_path(1.0f, 1.0f), line_path(3.0f, 0.0f), line_path(5.0f, 0.0f)};
    sort_paths(paths);
    EXPECT_FLOAT_EQ(paths[0].length(), 5.0f);
    EXPECT_FLOAT_EQ(paths[1].length(), 3.0f);
    EXPECT_EQ(paths[2].sort_key, 1.0f);
    EXPECT_TRUE(path_order_less(paths[0], paths[1]));
    EXPECT_FALSE(path_order_less(paths[1], paths[0]));
}

TEST(ToolPathTest, SortSurvivesKeysThatAreNotNumbers) {
    PathList paths;
    for (int i = 0; i < 200; ++i) {
        // Every seventh key is NaN. The sort must still produce an order in which no path is
        // strictly less than the one before it, with the NaN keys placed last.
        const float key = (i % 7 == 0) ? std::nanf("") : float(i % 13);
        paths.push_back(line_path(float(i % 5 + 1), key));
    }
    sort_paths(paths);
    ASSERT_EQ(paths.size(), 200u);
    for (size_t i = 1; i < paths.size(); ++i) EXPECT_FALSE(path_order_less(paths[i], paths[i - 1])) << i;
    EXPECT_TRUE(std::isnan(paths.back().sort_key));
}

TEST(ToolPathTest, SortGivesTheOrderOfSortingByTheComparison) {
    // Keys with many ties (-0 and +0 among them) and NaNs, lengths with ties and a NaN length: the lengths
    // measured only for tied keys must give the arrangement std::sort gives with path_order_less itself.
    std::mt19937 random(4);
    const float keys[] = {0.0f, -0.0f, 1.0f, 2.0f, -1.0f, std::nanf(""), 5.5f};
    for (int trial = 0; trial < 100; ++trial) {
        PathList paths;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) {
            paths.push_back(line_path(static_cast<float>(random() % 4), keys[random() % std::size(keys)]));
            // owner_key holds the index of creation, so the two arrangements can be compared path
            // by path.
            paths.back().owner_key = i;
            // A NaN end coordinate makes that path's length NaN, which tests ties broken on an
            // unmeasurable length.
            if (random() % 30 == 0) paths.back().points[2] = std::nanf("");
        }
        PathList expected = paths;
        std::sort(expected.begin(), expected.end(), path_order_less);
        sort_paths(paths);
        ASSERT_EQ(paths.size(), expected.size());
        for (size_t i = 0; i < paths.size(); ++i)
            ASSERT_EQ(paths[i].owner_key, expected[i].owner_key) << trial;
    }
}

TEST(ToolPathTest, SplitLongSegmentsKeepsEndsAndLength) {
    ToolPath path = make_path({0, 0, 1, 0, 1, 0.25f});
    path.unsupported = {true, false, false};
    // 1 / 0.3 is 3.33, rounded up to 4 pieces of 0.25. The last segment, of length 0.25, is within
    // 0.3 and stays whole. The three inserted points take the true flag of the point that starts
    // their segment.
    path.split_long_segments(0.3, 0);
    // 1 / 0.3 -> 4 pieces; 0.25 is short enough.
    ASSERT_EQ(path.point_count(), 6u);
    EXPECT_FLOAT_EQ(path.points[2], 0.25f);
    EXPECT_FLOAT_EQ(path.points[4], 0.5f);
    EXPECT_FLOAT_EQ(path.points[6], 0.75f);
    EXPECT_EQ(path.points[8], 1.0f);
    EXPECT_EQ(path.points[11], 0.25f);
    EXPECT_EQ(path.unsupported, (std::vector<bool>{true, true, true, true, false, false}));
    EXPECT_FLOAT_EQ(path.length(), 1.25f);
}

TEST(ToolPathTest, SplitExactMultipleAndIncompleteFlags) {
    ToolPath path = make_path({0, 0, 2, 0});
    path.unsupported = {true};  // fewer bits than points: no flags, left as they are
    path.split_long_segments(0.5, 0);
    EXPECT_EQ(path.point_count(), 5u);
    EXPECT_EQ(path.unsupported, std::vector<bool>{true});
}

TEST(ToolPathTest, SplitOnlyInsideTheSpan) {
    // Three segments of length 2 along x: arc lengths 0-2, 2-4, 4-6.
    const ToolPath base = make_path({0, 0, 2, 0, 4, 0, 6, 0});
    ToolPath windowed = base;
    windowed.span_start = 2.5f;
    windowed.span_end = 3.5f;
    // The span 2.5..3.5 touches only the middle segment (2..4), which gets one new point at x = 3.
    // That point is x of the third point, index 4 of the array.
    windowed.split_long_segments(1.0, 1);
    EXPECT_EQ(windowed.point_count(), 5u);  // only the middle segment is cut
    EXPECT_EQ(windowed.points[4], 3.0f);

    ToolPath empty_window = base;  // span_end <= span_start: every long segment
    empty_window.split_long_segments(1.0, 1);
    // All three segments are split, so the path goes from 4 points to 7.
    EXPECT_EQ(empty_window.point_count(), 7u);

    ToolPath flag_zero = base;  // flag 0 cuts every long segment whatever the span
    flag_zero.span_start = 2.5f;
    flag_zero.span_end = 3.5f;
    flag_zero.split_long_segments(1.0, 0);
    EXPECT_EQ(flag_zero.point_count(), 7u);
}

TEST(ToolPathTest, SplitIgnoresDegenerateInput) {
    const ToolPath base = make_path({0, 0, 10, 0});
    // A zero, negative or NaN maximum must leave the path exactly as it was.
    for (double max_length : {0.0, -1.0, double(NAN)}) {
        ToolPath path = base;
        path.split_long_segments(max_length, 0);
        EXPECT_EQ(path, base) << max_length;
    }
    ToolPath single = make_path({1, 1});
    // A single point has no segment to split.
    single.split_long_segments(0.1, 0);
    EXPECT_EQ(single.point_count(), 1u);
}
