#include "slicing/ridge_trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "geometry/half_float.h"

#include "slicing/internal/ridge_cell.h"
#include "support/case_names.h"

namespace {

constexpr int kOs = 4;  // fine cells per width
constexpr int kOwner = 6;

// A fine distance field (negative inside) built from a function of the fine cell position, with an
// all-active tile mask.
struct Field {
    int width, height;
    std::vector<float> grid;
    CoarseGrid mask;

    Field(int w, int h, const std::function<float(float, float)>& distance)
        : width(w), height(h), grid(w * h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                grid[x + y * w] = distance(static_cast<float>(x), static_cast<float>(y));
        }
        mask.resize(w, h, 8, 1);
    }

    std::vector<ToolPath> trace(float inset = 0.0f, float minimum_length = 0.5f, int os = kOs) const {
        std::vector<ToolPath> out(3);  // emptied by the call
        trace_ridges(kOwner, grid, width, height, 0, width, 0, height, mask, -1e9f, os,
                     2.0f * kOs * (width + height), inset, out, minimum_length);
        return out;
    }
};

double total_length(const std::vector<ToolPath>& paths) {
    double sum = 0.0;
    for (const ToolPath& path : paths) sum += path.length();
    return sum;
}

// Largest distance (fine cells) of any crown point from the medial line given as a distance function.
double worst_offset(const std::vector<ToolPath>& crowns,
                    const std::function<double(double, double)>& medial) {
    double worst = 0.0;
    for (const ToolPath& path : crowns) {
        for (size_t k = 0; k < path.point_count(); ++k) {
            worst = std::max(worst, medial(path.points[2 * k] * kOs, path.points[2 * k + 1] * kOs));
        }
    }
    return worst;
}

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(px - ax - t * vx, py - ay - t * vy);
}

// A straight wall across the grid, `thickness` widths thick, centred on y = 20.3 fine cells.
Field bar(float thickness) {
    const float half = thickness * kOs * 0.5f;
    return Field(96, 40, [half](float, float y) { return std::fabs(y - 20.3f) - half; });
}

struct BarCase {
    float thickness;  // widths
    bool crowned;
};

void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.thickness << " widths, " << (c.crowned ? "crowned" : "not crowned");
}

class RidgeBar : public ::testing::TestWithParam<BarCase> {};

TEST_P(RidgeBar, CrownsFollowTheMedialLineWhereTheShellsLeaveAStrip) {
    const BarCase c = GetParam();
    const auto crowns = bar(c.thickness).trace();
    if (!c.crowned) {
        EXPECT_TRUE(crowns.empty()) << "thickness " << c.thickness;
        return;
    }
    ASSERT_FALSE(crowns.empty()) << "thickness " << c.thickness;
    EXPECT_LT(worst_offset(crowns, [](double, double y) { return std::fabs(y - 20.3); }), 0.5);
    EXPECT_GT(total_length(crowns), 0.9 * 92.0 / kOs);
    for (const ToolPath& crown : crowns) {
        EXPECT_EQ(crown.type, PathType::Crown);
        EXPECT_EQ(crown.owner_key, kOwner);
        EXPECT_EQ(crown.region_id, 0);
        EXPECT_NEAR(crown.sort_key, c.thickness / 2.0f, 0.05f) << "mean depth in widths";
        EXPECT_EQ(crown.span_end, -1.0f);
        EXPECT_EQ(crown.outermost, 1);
    }
}

// Depths below half a width are always crowned; deeper ones only when their fraction is 0.025..0.75.
INSTANTIATE_TEST_SUITE_P(Thickness, RidgeBar,
                         ::testing::Values(BarCase{0.3f, true}, BarCase{0.6f, true}, BarCase{0.9f, true},
                                           BarCase{1.3f, true}, BarCase{2.6f, true}, BarCase{2.0f, false},
                                           BarCase{1.8f, false}, BarCase{4.0f, false}),
                         [](const ::testing::TestParamInfo<BarCase>& param_info) {
                             return case_name_of(param_info.param.thickness,
                                                 param_info.param.crowned ? " widths crowned" : " widths");
                         });

TEST(RidgeTrace, InsetMovesTheDepth) {
    const auto crowns = bar(0.6f).trace(0.2f);
    ASSERT_FALSE(crowns.empty());
    for (const ToolPath& crown : crowns) EXPECT_NEAR(crown.sort_key, 0.1f, 0.05f);
    EXPECT_TRUE(bar(0.6f).trace(0.35f).empty()) << "a ridge above the inset surface is not crowned";
}

TEST(RidgeTrace, ThinRingIsCrownedAlongItsMiddle) {
    constexpr double kCx = 48.3, kCy = 47.7, kRadius = 30.0;
    const Field ring(100, 100, [](float x, float y) {
        return static_cast<float>(std::fabs(std::hypot(x - kCx, y - kCy) - kRadius) - 1.2);
    });
    const auto crowns = ring.trace();
    ASSERT_FALSE(crowns.empty());
    EXPECT_LT(
        worst_offset(crowns,
                     [](double x, double y) { return std::fabs(std::hypot(x - kCx, y - kCy) - kRadius); }),
        0.5);
    EXPECT_GT(total_length(crowns), 0.9 * 2.0 * M_PI * kRadius / kOs);
}

TEST(RidgeTrace, YShapedFinGetsCrownsOnEveryArm) {
    constexpr double kCx = 50.2, kCy = 45.6, kArm = 34.0;
    double ends[3][2];
    for (int i = 0; i < 3; ++i) {
        const double a = (90.0 + 120.0 * i) * M_PI / 180.0;
        ends[i][0] = kCx + kArm * std::cos(a);
        ends[i][1] = kCy + kArm * std::sin(a);
    }
    auto medial = [&](double x, double y) {
        double d = 1e9;
        for (const auto& end : ends) d = std::min(d, segment_distance(x, y, kCx, kCy, end[0], end[1]));
        return d;
    };
    // Half a width thick: too thin for any shell.
    const Field fin(100, 90, [&](float x, float y) { return static_cast<float>(medial(x, y) - 1.0); });
    const auto crowns = fin.trace();
    ASSERT_FALSE(crowns.empty());
    EXPECT_LT(worst_offset(crowns, medial), 1.0);
    for (const auto& end : ends) {
        // Every arm is crowned along its length (sampled at a quarter and three quarters).
        for (double t : {0.25, 0.75}) {
            const double x = kCx + t * (end[0] - kCx), y = kCy + t * (end[1] - kCy);
            double nearest = 1e9;
            for (const ToolPath& path : crowns) {
                for (size_t k = 0; k < path.point_count(); ++k) {
                    nearest = std::min(
                        nearest, std::hypot(path.points[2 * k] * kOs - x, path.points[2 * k + 1] * kOs - y));
                }
            }
            EXPECT_LT(nearest, 1.5) << "arm towards " << end[0] << ", " << end[1] << " at " << t;
        }
    }
}

TEST(RidgeTrace, DepthsHalfAWidthApartAreNeverLinked) {
    // Left half 0.3 widths thick (depth 0.15), right half 1.4 (depth 0.7), meeting at x = 48.
    const Field step(96, 40,
                     [](float x, float y) { return std::fabs(y - 20.3f) - (x < 48.0f ? 0.6f : 2.8f); });
    const auto crowns = step.trace();
    ASSERT_GE(crowns.size(), 2u);
    for (const ToolPath& crown : crowns) {
        const bool shallow = crown.sort_key < 0.4f;
        EXPECT_NEAR(crown.sort_key, shallow ? 0.15f : 0.7f, 0.05f);
        for (size_t k = 0; k < crown.point_count(); ++k) {
            const float x = crown.points[2 * k] * kOs;
            if (shallow) {
                EXPECT_LT(x, 49.0f);
            } else {
                EXPECT_GT(x, 47.0f);
            }
        }
    }
}

TEST(RidgeTrace, MinimumLengthFiltersCrowns) {
    const Field field = bar(0.6f);
    const float length = total_length(field.trace(0.0f, 0.0f));  // 0: every crown of 2+ points survives
    ASSERT_GT(length, 0.0f);
    EXPECT_FALSE(field.trace(0.0f, length - 1.0f).empty());
    EXPECT_TRUE(field.trace(0.0f, length + 0.1f).empty());
}

TEST(RidgeTrace, SkipsEmptyTilesAndBadArguments) {
    Field field = bar(0.6f);
    field.mask.resize(field.width, field.height, 8, 0);  // every tile empty
    EXPECT_TRUE(field.trace().empty());

    const Field good = bar(0.6f);
    EXPECT_FALSE(good.trace(0.0f, 0.5f, 0).empty()) << "oversampling below 1 counts as 1";
    std::vector<ToolPath> out(2);
    const std::vector<float> short_grid(good.grid.begin(), good.grid.begin() + 100);
    trace_ridges(kOwner, short_grid, good.width, good.height, 0, good.width, 0, good.height, good.mask, -1e9f,
                 kOs, 1e9f, 0.0f, out, 0.5f);
    EXPECT_TRUE(out.empty());
    // A window beyond the grid is clipped to it.
    trace_ridges(kOwner, good.grid, good.width, good.height, -500, 5000, -500, 5000, good.mask, -1e9f, kOs,
                 1e9f, 0.0f, out, 0.5f);
    EXPECT_FALSE(out.empty());
}

// One cell whose row and column both show a clean minimum of value -1.2 at the cell, while its first
// diagonal is so steep that its refined vertex lies more than half a cell away: that refinement has no
// value and must not pull the cell's estimate towards 0 (with it, the estimate would be about -0.41).
TEST(RidgeCell, RefinementWithoutValueAddsNoSample) {
    const float d = -1.2f;
    // Rows from top to bottom of the 3 x 3 patch: e c g / a d b / h d' f.
    const float patch[9] = {d + 3.0f, d + 0.5f, d + 0.3f,   // e (x-1, y-1), c, g (x+1, y-1)
                            d + 0.5f, d,        d + 0.5f,   // a, D, b
                            d + 0.3f, d + 0.5f, d - 0.2f};  // h (x-1, y+1), d, f (x+1, y+1)
    RidgeCellEstimate estimate;
    ASSERT_TRUE(estimate_ridge_cell(patch + 4, 3, 1e9f, estimate));
    EXPECT_NEAR(estimate.value, d, 1e-5);
    EXPECT_NEAR(estimate.dx, 0.0, 1e-6);
    EXPECT_NEAR(estimate.dy, 0.0, 1e-6);
    EXPECT_NEAR(estimate.weight, 2.0, 1e-5) << "only the row and the column count";
}

TEST(RidgeCell, ExcludedNeighboursAndFlatCellsGiveNoEstimate) {
    const float patch[9] = {1, 1, 1, -1, -1, -1, 1, 1, 1};  // a valley along the row
    RidgeCellEstimate estimate;
    EXPECT_TRUE(estimate_ridge_cell(patch + 4, 3, 1e9f, estimate));
    EXPECT_FALSE(estimate_ridge_cell(patch + 4, 3, 0.5f, estimate)) << "every pair holds an excluded cell";
    const float flat[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(estimate_ridge_cell(flat + 4, 3, 1e9f, estimate));
}

}  // namespace

namespace {

// Random distance-like fields: the union of a few discs and bars (ridges along their middles), rounded to
// half precision as the stored fields are, with cells at the exclusion value scattered through them.
std::vector<float> random_ridge_field(std::mt19937& random, int width, int height, float exclusion) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> field(static_cast<size_t>(width) * height, 1e9f);
    const int shapes = 1 + static_cast<int>(unit(random) * 4);
    // Fields steep and shallow, so that curvatures fall on both sides of the thresholds; some valleys are
    // parabolic (a curvature of twice their factor).
    const float slope = 0.3f + unit(random) * 2.5f;
    const float valley = unit(random) < 0.5f ? 0.2f + unit(random) * 0.4f : 0.0f;
    for (int k = 0; k < shapes; ++k) {
        const float cx = unit(random) * width, cy = unit(random) * height;
        const float r = 2.0f + unit(random) * 12.0f, half = 1.0f + unit(random) * 5.0f;
        const float angle = unit(random) * 3.14159f, c = std::cos(angle), s = std::sin(angle);
        const bool bar = unit(random) < 0.5f;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
                const float d = bar ? std::max(std::fabs(u) - r, std::fabs(v) - half) : std::hypot(u, v) - r;
                float& f = field[static_cast<size_t>(x) + static_cast<size_t>(y) * width];
                f = std::min(f, d * slope);
            }
        }
    }
    if (valley > 0.0f) {
        const float cx = unit(random) * width, angle = unit(random) * 3.14159f;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float u = (x - cx) * std::cos(angle) + y * std::sin(angle);
                float& f = field[static_cast<size_t>(x) + static_cast<size_t>(y) * width];
                f = std::min(f, valley * u * u - 6.0f);
            }
        }
    }
    for (float& f : field) {
        f = static_cast<float>(half(std::min(f, 40.0f)));
        if (unit(random) < 0.01f) f = exclusion;
    }
    return field;
}

// The quick test never leaves out a cell whose estimate succeeds.
TEST(RidgeCellCandidates, HoldEveryCellWithAnEstimate) {
    std::mt19937 random(5);
    const float exclusion = 1000.0f;
    int estimated = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int width = 40, height = 30;
        const std::vector<float> field = random_ridge_field(random, width, height, exclusion);
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 5 <= width; ++x) {
                const float* centre = field.data() + x + static_cast<size_t>(y) * width;
                const uint32_t lanes = ridge_cell_candidates4(centre, width, -1e9f, exclusion);
                for (int k = 0; k < 4; ++k) {
                    RidgeCellEstimate estimate;
                    if (!estimate_ridge_cell(centre + k, width, exclusion, estimate)) continue;
                    ++estimated;
                    EXPECT_TRUE(lanes >> k & 1) << "trial " << trial << " cell " << x + k << ", " << y;
                }
            }
        }
    }
    EXPECT_GT(estimated, 500);
}

// Eight cells at a time give the bits of four at a time, on fields with cells at the exclusion and
// bounds that cut through them.
TEST(RidgeCellCandidates, EightAtATimeMatchFourAtATime) {
    std::mt19937 random(17);
    int candidates = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const int width = 41, height = 30;
        const float exclusion = trial % 2 == 0 ? 1000.0f : 3.0f;
        const float low = trial % 3 == 0 ? -1e9f : -4.0f;
        const std::vector<float> field = random_ridge_field(random, width, height, exclusion);
        for (int y = 1; y + 1 < height; ++y) {
            for (int x = 1; x + 9 <= width; ++x) {
                const float* centre = field.data() + x + static_cast<size_t>(y) * width;
                const uint32_t four = ridge_cell_candidates4(centre, width, low, exclusion) |
                                      ridge_cell_candidates4(centre + 4, width, low, exclusion) << 4;
                ASSERT_EQ(ridge_cell_candidates8(centre, width, low, exclusion), four)
                    << "trial " << trial << " cell " << x << ", " << y;
                candidates += std::popcount(four);
            }
        }
    }
    EXPECT_GT(candidates, 1000);
}

// The scan finds the points that testing every cell of the window in turn finds, in the same order,
// whatever the window, the tile size and the tiles left out.
TEST(RidgePoints, ScanMatchesTestingEveryCell) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> small(0, 9);
    const float exclusion = 1000.0f;
    size_t found = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int width = 30 + small(random) * 3, height = 20 + small(random) * 2;
        const std::vector<float> field = random_ridge_field(random, width, height, exclusion);
        CoarseGrid mask;
        mask.resize(width, height, 1 + small(random), 1);
        for (uint8_t& tile : mask.cells) tile = small(random) < 2 ? 0 : 1;
        const int x_begin = 1 + small(random), x_end = width - 1 - small(random);
        const int y_begin = 1 + small(random), y_end = height - 1 - small(random);
        const float low = trial % 2 ? -1e9f : -12.0f, inset = 0.1f * (trial % 3);

        std::vector<RidgePoint> points;
        find_ridge_points(field, width, x_begin, x_end, y_begin, y_end, mask, low, exclusion, kOs, inset,
                          points);

        std::vector<RidgePoint> plain;
        const int halvings = mask.halvings;
        for (int y = y_begin; y < y_end; ++y) {
            bool row_empty = true;
            for (int x = x_begin; x < x_end; ++x) {
                if (mask.at(x, y) == 0) continue;
                row_empty = false;
                const float* cell = field.data() + x + static_cast<size_t>(y) * width;
                RidgePoint point;
                if (*cell >= low && *cell < exclusion &&
                    ridge_point_of_cell(cell, width, x, y, exclusion, kOs, inset, point))
                    plain.push_back(point);
            }
            if (row_empty) y = (((y >> halvings) + 1) << halvings) - 1;
        }
        ASSERT_EQ(points.size(), plain.size()) << "trial " << trial;
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_EQ(points[k].x, plain[k].x) << "trial " << trial << " point " << k;
            EXPECT_EQ(points[k].y, plain[k].y) << "trial " << trial << " point " << k;
            EXPECT_EQ(points[k].depth, plain[k].depth) << "trial " << trial << " point " << k;
        }
        found += points.size();
    }
    EXPECT_GT(found, 80u);
}

// Linking by rows gives the lines of linking through a grid over the points' box, point for point: on
// random walks of points (many near one another, some rounding to one cell, some with negative or long
// rows of coordinates) with depths that sometimes differ by half a width or more.
TEST(RidgeLinking, RowsMatchTheGridOverTheBox) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> step(-1.6, 1.6), unit(0.0, 1.0);
    size_t lines = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<RidgePoint> points;
        const int walks = 1 + static_cast<int>(unit(random) * 6);
        for (int w = 0; w < walks; ++w) {
            double x = (unit(random) - 0.3) * 80.0, y = (unit(random) - 0.3) * 60.0;
            float depth = static_cast<float>(unit(random) * 2.0);
            const bool along_row = unit(random) < 0.3;
            const int count = static_cast<int>(unit(random) * 120);
            for (int k = 0; k < count; ++k) {
                x += along_row ? std::fabs(step(random)) : step(random);
                y += along_row ? 0.1 * step(random) : step(random);
                if (unit(random) < 0.1) depth += static_cast<float>(step(random) * 0.4);
                points.push_back(RidgePoint{x, y, depth});
                // Now and then a second point in the same cell.
                if (unit(random) < 0.1) points.push_back(RidgePoint{x + 0.1, y - 0.1, depth});
            }
        }
        std::shuffle(points.begin() + static_cast<std::ptrdiff_t>(points.size() / 2), points.end(), random);

        std::vector<ToolPath> by_rows, by_grid;
        link_ridge_points(kOwner, points, by_rows);
        link_ridge_points(kOwner, points, by_grid, true);
        ASSERT_EQ(by_rows.size(), by_grid.size()) << "trial " << trial;
        for (size_t k = 0; k < by_rows.size(); ++k) {
            EXPECT_EQ(by_rows[k].points, by_grid[k].points) << "trial " << trial << " line " << k;
            EXPECT_EQ(by_rows[k].sort_key, by_grid[k].sort_key) << "trial " << trial << " line " << k;
            EXPECT_EQ(by_rows[k].owner_key, kOwner);
        }
        lines += by_rows.size();
    }
    EXPECT_GT(lines, 300u);
}

}  // namespace
