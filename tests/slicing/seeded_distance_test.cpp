#include "slicing/seeded_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "slicing/grid_numerics.h"

namespace {

constexpr float kInfinity = 1000.0f;

// Seed grids P, X, Y of nx x ny cells, all unseeded.
struct Seeds {
    std::vector<float> p, x, y;
    explicit Seeds(size_t cells) : p(cells, kInfinity), x(cells, kInfinity), y(cells, kInfinity) {}
};

// The rows of P as the transform hands them to `row_final`, to hold against P once it is done.
struct FinalRows {
    const std::vector<float>& p;
    int nx;
    std::vector<float> handed;  // each row as it was handed over
    std::vector<int> times;     // per grid row: how often it was handed over
    FinalRows(const std::vector<float>& grid, int width, int height)
        : p(grid), nx(width), handed(grid.size()), times(static_cast<size_t>(height), 0) {}
    std::function<void(int)> hook() {
        return [this](int row) {
            ++times[static_cast<size_t>(row)];
            std::memcpy(handed.data() + static_cast<size_t>(row) * nx,
                        p.data() + static_cast<size_t>(row) * nx, static_cast<size_t>(nx) * sizeof(float));
        };
    }
    // Rows first..last were each handed over once, with their final cells bit for bit; no other row was.
    void expect_final(int first, int last, int trial) const {
        for (int row = 0; row < static_cast<int>(times.size()); ++row) {
            const bool in = row >= first && row <= last;
            ASSERT_EQ(times[static_cast<size_t>(row)], in ? 1 : 0) << "trial " << trial << " row " << row;
            if (!in) continue;
            ASSERT_EQ(std::memcmp(handed.data() + static_cast<size_t>(row) * nx,
                                  p.data() + static_cast<size_t>(row) * nx,
                                  static_cast<size_t>(nx) * sizeof(float)),
                      0)
                << "trial " << trial << " row " << row;
        }
    }
};

// Signed distance (cells) to a circle of radius r around (cx, cy), negative inside.
std::vector<float> disc_field(int nx, int ny, float cx, float cy, float r) {
    std::vector<float> field(nx * ny);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) field[i + j * nx] = std::hypot(i - cx, j - cy) - r;
    }
    return field;
}

}  // namespace

TEST(SeedDistanceAtCrossings, CrossingSeedsBothNeighboursAtOneOutlinePoint) {
    // One row: -0.25 | 0.75, a linear ramp crossing zero at 0.25 of the way from cell 1 to cell 2.
    const std::vector<float> source = {-1.25f, -0.25f, 0.75f, 1.75f};
    Seeds seeds(4);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, 4, 1, 3.0f, 0.0f, 1, 2, 0, 0, 1.1f);
    EXPECT_FLOAT_EQ(seeds.p[1], -0.25f);  // inside: negative
    EXPECT_FLOAT_EQ(seeds.p[2], 0.75f);
    EXPECT_FLOAT_EQ(std::fabs(seeds.p[1]) + seeds.p[2], 1.0f);
    EXPECT_FLOAT_EQ(seeds.x[1] - seeds.x[2], 1.0f);
    EXPECT_FLOAT_EQ(seeds.y[1], 0.0f);
    EXPECT_EQ(seeds.p[0], kInfinity);  // outside the range: untouched
    EXPECT_EQ(seeds.p[3], kInfinity);
}

TEST(SeedDistanceAtCrossings, SteepPairsAndFarSamplesGetNoSeed) {
    // A jump of 2 cells' worth between neighbours exceeds the slope limit 1.1 (a thin wall seen from both
    // sides); a pair beyond the band is not near the outline.
    struct Case {
        std::vector<float> source;
        float band;
    };
    for (const Case& c : {Case{{-1.0f, 1.0f}, 3.0f}, Case{{-0.5f, 0.5f}, 0.4f}}) {
        Seeds seeds(2);
        seed_distance_at_crossings(c.source, seeds.p, seeds.x, seeds.y, 2, 1, c.band, 0.0f, 0, 1, 0, 0, 1.1f);
        EXPECT_EQ(std::fabs(seeds.p[0]), kInfinity);
        EXPECT_EQ(seeds.p[1], kInfinity);
    }
}

TEST(SeedDistanceAtCrossings, OverlappingRangesKeepTheInsideSign) {
    const std::vector<float> source = {-1.25f, -0.25f, 0.75f, 1.75f};
    Seeds seeds(4);
    for (int pass = 0; pass < 2; ++pass) {
        seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, 4, 1, 3.0f, 0.0f, 0, 3, 0, 0, 1.1f);
    }
    EXPECT_FLOAT_EQ(seeds.p[1], -0.25f);
    EXPECT_LT(seeds.p[0], 0.0f);
    EXPECT_GT(seeds.p[2], 0.0f);
}

TEST(SeedDistanceAtCrossings, EmptyOrOutsideRangeDoesNothing) {
    const std::vector<float> source = {-0.5f, 0.5f};
    Seeds seeds(2);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, 2, 1, 3.0f, 0.0f, 0, 1, 5, 9, 1.1f);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, 2, 1, 3.0f, 0.0f, 0, 1, 0, -1, 1.1f);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, 2, 7, 3.0f, 0.0f, -4, 8, -4, 8, 1.1f);
    EXPECT_FLOAT_EQ(seeds.p[0], -0.5f);  // only the last call (clipped to the grid's one row) seeds
    EXPECT_FLOAT_EQ(seeds.p[1], 0.5f);
}

TEST(DistanceTransformMasked, RecoversADiscsSignedDistance) {
    const int n = 48;
    const float cx = 23.3f, cy = 24.6f, r = 13.7f;
    const std::vector<float> exact = disc_field(n, n, cx, cy, r);
    // The source is exact near the outline only, like the cut's sampled field. Seeds lie on grid lines,
    // so a cell near a slanted outline may be a fraction of a cell too far from it.
    const float band = 2.5f;
    std::vector<float> source = exact;
    for (float& s : source) s = std::clamp(s, -band, band);
    Seeds seeds(n * n);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, n, n, band, 0.0f, 0, n - 1, 0, n - 1, 1.1f);
    CoarseGrid mask;
    distance_transform_masked(source, seeds.x, seeds.y, n, n, 0, n - 1, 0, n - 1, seeds.p, kInfinity,
                              kInfinity, band, mask, 0.0f);
    for (int j = 1; j < n - 1; ++j) {
        for (int i = 1; i < n - 1; ++i) {
            EXPECT_NEAR(seeds.p[i + j * n], exact[i + j * n], 0.3f) << i << "," << j;
        }
    }
    // 48 x 48 is below the tile limit: one tile per cell, set exactly where a finite distance was written.
    // (Column x0 sees only the forward pass's sweep from the right, so its rows below the disc stay
    // unreached, like the corners.)
    EXPECT_EQ(mask.halvings, 0);
    ASSERT_EQ(mask.cells.size(), static_cast<size_t>(n * n));
    for (int i = 0; i < n * n; ++i) EXPECT_EQ(mask.cells[i] == 1, seeds.p[i] != kInfinity) << i;
    for (int j = 1; j < n - 1; ++j) {
        for (int i = 1; i < n - 1; ++i) EXPECT_EQ(mask.cells[i + j * n], 1);
    }
}

TEST(DistanceTransformMasked, UnreachedCellsKeepTheFarValueWithTheirSign) {
    const int n = 24;
    const std::vector<float> source = disc_field(n, n, 12.0f, 12.0f, 4.5f);
    Seeds seeds(n * n);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, n, n, 2.0f, 0.0f, 0, n - 1, 0, n - 1, 1.1f);
    CoarseGrid mask;
    const float cutoff = 3.0f, far = 77.0f, offset = 0.25f;
    distance_transform_masked(source, seeds.x, seeds.y, n, n, 0, n - 1, 0, n - 1, seeds.p, cutoff, far, 2.0f,
                              mask, offset);
    EXPECT_FLOAT_EQ(seeds.p[12 + 12 * n], -far + offset);  // centre: beyond the cut-off, inside
    EXPECT_FLOAT_EQ(seeds.p[1 + 1 * n], far + offset);     // corner region: beyond it, outside
}

TEST(DistanceTransformMasked, TouchesNothingOutsideItsRectangle) {
    const int n = 20;
    const std::vector<float> source = disc_field(n, n, 10.0f, 10.0f, 3.5f);
    Seeds seeds(n * n);
    seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, n, n, 2.0f, 0.0f, 0, n - 1, 0, n - 1, 1.1f);
    std::vector<float> p(n * n, -5.0f);
    const Seeds before = seeds;
    CoarseGrid mask;
    distance_transform_masked(source, seeds.x, seeds.y, n, n, 4, 15, 5, 14, p, kInfinity, kInfinity, 2.0f,
                              mask, 0.0f);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            if (i >= 4 && i <= 15 && j >= 5 && j <= 14) continue;
            EXPECT_EQ(p[i + j * n], -5.0f);
            EXPECT_EQ(seeds.x[i + j * n], before.x[i + j * n]);
        }
    }
    // A rectangle larger than the grid is clipped to it.
    distance_transform_masked(source, seeds.x, seeds.y, n, n, -9, 99, -9, 99, p, kInfinity, kInfinity, 2.0f,
                              mask, 0.0f);
    EXPECT_LT(p[10 + 10 * n], 0.0f);
}

namespace {

// Random fields: discs and bars inside and outside one another, clamped to a band like the cut's sampled
// field, with stray cells of either sign and NaN cells that make groups bordered by both signs.
std::vector<float> random_field(std::mt19937& random, int nx, int ny, float band) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> field(static_cast<size_t>(nx) * ny, 1e9f);
    const int shapes = 1 + static_cast<int>(unit(random) * 5);
    for (int k = 0; k < shapes; ++k) {
        const float cx = unit(random) * nx, cy = unit(random) * ny, r = 1.0f + unit(random) * 0.4f * nx;
        const bool hole = k > 0 && unit(random) < 0.4f;
        const bool bar = unit(random) < 0.3f;
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const float d = bar ? std::max(std::fabs(i - cx) - r, std::fabs(j - cy) - 1.5f)
                                    : std::hypot(i - cx, j - cy) - r;
                float& f = field[static_cast<size_t>(i) + static_cast<size_t>(j) * nx];
                f = hole ? std::max(f, -d) : std::min(f, d);
            }
        }
    }
    for (float& f : field) {
        f = std::clamp(f, -band * 1.5f, band * 1.5f);
        const float u = unit(random);
        if (u < 0.02f) f = -f;
        if (u > 0.995f) f = std::numeric_limits<float>::quiet_NaN();
        if (u > 0.98f && u <= 0.995f) f = (unit(random) - 0.5f) * band;
    }
    return field;
}

// The plain way, step by step: the transform over the rectangle (clipped to the grid), the distances
// within the cut-off (else `far`), then the signs from a second transform that finds every cell's nearest
// near-surface cell (sources within the band, every other cell unreached), and the offset.
void plain_transform(const std::vector<float>& source, Seeds& plain, CoarseGrid& plain_mask, int nx, int ny,
                     int x0, int x1, int y0, int y1, float cutoff, float far, float band, float offset) {
    plain_mask.resize(nx, ny, 100, 0);
    const int cx0 = std::max(x0, 0), cx1 = std::min(x1, nx - 1), cy0 = std::max(y0, 0),
              cy1 = std::min(y1, ny - 1);
    if (cx0 > cx1 || cy0 > cy1) return;
    distance_transform(plain.x, plain.y, nx, ny, cx0, cx1, cy0, cy1);
    const float unreached = 2.0f * static_cast<float>(nx + ny);
    for (int j = cy0; j <= cy1; ++j) {
        for (int i = cx0; i <= cx1; ++i) {
            const size_t a = static_cast<size_t>(i) + static_cast<size_t>(j) * nx;
            const float length_sq = plain.x[a] * plain.x[a] + plain.y[a] * plain.y[a];
            if (length_sq <= cutoff * cutoff) {
                plain.p[a] = std::sqrt(length_sq);
                plain_mask.mark(i, j);
            } else {
                plain.p[a] = far;
            }
            plain.x[a] = plain.y[a] = std::fabs(source[a]) >= band ? unreached : 0.0f;
        }
    }
    distance_transform(plain.x, plain.y, nx, ny, cx0, cx1, cy0, cy1);
    for (int j = cy0; j <= cy1; ++j) {
        for (int i = cx0; i <= cx1; ++i) {
            const size_t a = static_cast<size_t>(i) + static_cast<size_t>(j) * nx;
            const float sx = std::floor(static_cast<float>(i) + 0.5f + plain.x[a]);
            const float sy = std::floor(static_cast<float>(j) + 0.5f + plain.y[a]);
            if (!(sx >= cx0 && sx <= cx1 && sy >= cy0 && sy <= cy1)) continue;
            if (source[static_cast<size_t>(sx) + static_cast<size_t>(sy) * nx] <= 0.0f)
                plain.p[a] = -plain.p[a];
            plain.p[a] += offset;
        }
    }
}

}  // namespace

// The signs come from each cell's nearest near-surface cell as a second transform over the whole
// rectangle finds it (sources within the band, every other cell unreached); the result is the same bit for
// bit, in and out of the rectangle, whatever the groups of cells between the near-surface ones look like,
// and whether or not the transform puts the seed vectors back.
TEST(DistanceTransformMasked, SignsMatchTheSearchOfEveryCellsNearestBandCell) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> side(1, 70);
    for (int trial = 0; trial < 300; ++trial) {
        // Every tenth grid is wide enough for a tile mask of tiles several cells wide.
        const int nx = trial % 10 == 0 ? 400 + 7 * side(random) : side(random), ny = side(random);
        const float band = 0.6f + static_cast<float>(trial % 7) * 0.4f;
        const std::vector<float> source = random_field(random, nx, ny, band);
        Seeds seeds(static_cast<size_t>(nx) * ny);
        seed_distance_at_crossings(source, seeds.p, seeds.x, seeds.y, nx, ny, band, 0.0f, 0, nx - 1, 0,
                                   ny - 1, 1.1f);
        std::uniform_int_distribution<int> column(-2, nx + 1), row(-2, ny + 1);
        int x0 = column(random), x1 = column(random), y0 = row(random), y1 = row(random);
        if (x0 > x1) std::swap(x0, x1);
        if (y0 > y1) std::swap(y0, y1);
        const float cutoff = trial % 3 == 0 ? 6.0f : kInfinity, offset = trial % 2 ? 0.5f : 0.0f;

        Seeds plain = seeds;
        CoarseGrid plain_mask;
        plain_transform(source, plain, plain_mask, nx, ny, x0, x1, y0, y1, cutoff, kInfinity, band, offset);
        const int cx0 = std::max(x0, 0), cx1 = std::min(x1, nx - 1), cy0 = std::max(y0, 0),
                  cy1 = std::min(y1, ny - 1);

        // Asked to put the vectors back, the transform gives the same results and leaves X and Y at the
        // far value over the rectangle, as they were elsewhere.
        Seeds reset = seeds;
        CoarseGrid reset_mask;
        distance_transform_masked(source, reset.x, reset.y, nx, ny, x0, x1, y0, y1, reset.p, cutoff,
                                  kInfinity, band, reset_mask, offset, true);
        for (size_t a = 0; a < seeds.x.size(); ++a) {
            const int i = static_cast<int>(a % nx), j = static_cast<int>(a / nx);
            const bool inside = i >= cx0 && i <= cx1 && j >= cy0 && j <= cy1;
            ASSERT_EQ(std::bit_cast<uint32_t>(reset.x[a]),
                      std::bit_cast<uint32_t>(inside ? kInfinity : seeds.x[a]))
                << "trial " << trial << " cell " << i << ", " << j;
            ASSERT_EQ(std::bit_cast<uint32_t>(reset.y[a]),
                      std::bit_cast<uint32_t>(inside ? kInfinity : seeds.y[a]))
                << "trial " << trial << " cell " << i << ", " << j;
        }

        // Every row of the rectangle is handed over once, holding its final values.
        CoarseGrid mask;
        FinalRows rows(seeds.p, nx, ny);
        distance_transform_masked(source, seeds.x, seeds.y, nx, ny, x0, x1, y0, y1, seeds.p, cutoff,
                                  kInfinity, band, mask, offset, false, kInfinity, rows.hook());
        rows.expect_final(cx0 <= cx1 ? cy0 : 1, cx0 <= cx1 ? cy1 : 0, trial);
        ASSERT_EQ(mask.cells, plain_mask.cells) << "trial " << trial;
        ASSERT_EQ(reset_mask.cells, plain_mask.cells) << "trial " << trial;
        ASSERT_EQ(std::memcmp(reset.p.data(), seeds.p.data(), seeds.p.size() * sizeof(float)), 0)
            << "trial " << trial;
        for (size_t a = 0; a < seeds.p.size(); ++a) {
            uint32_t got = 0, want = 0;
            std::memcpy(&got, &seeds.p[a], sizeof got);
            std::memcpy(&want, &plain.p[a], sizeof want);
            ASSERT_EQ(got, want) << "trial " << trial << " cell " << a % nx << ", " << a / nx << " of " << nx
                                 << " x " << ny << ": " << seeds.p[a] << " against " << plain.p[a];
        }
    }
}

// Seeding the vectors alone gives the vectors of seeding with distances, over overlapping ranges as the
// cut visits its tiles; the distance so far is the longer of the vector's components.
TEST(SeedVectorsAtCrossings, MatchTheSeedsWithDistances) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 200; ++trial) {
        const int nx = 8 + trial % 40, ny = 6 + trial % 31;
        const float band = 0.6f + static_cast<float>(trial % 5) * 0.5f;
        const std::vector<float> source = random_field(random, nx, ny, band);
        Seeds with(static_cast<size_t>(nx) * ny), without(static_cast<size_t>(nx) * ny);
        std::uniform_int_distribution<int> column(-3, nx + 2), row(-3, ny + 2);
        for (int call = 0; call < 6; ++call) {
            int c0 = column(random), c1 = column(random), r0 = row(random), r1 = row(random);
            if (c0 > c1) std::swap(c0, c1);
            if (r0 > r1) std::swap(r0, r1);
            seed_distance_at_crossings(source, with.p, with.x, with.y, nx, ny, band, 0.0f, c0, c1, r0, r1,
                                       1.1f);
            seed_vectors_at_crossings(source, without.x, without.y, nx, ny, band, 0.0f, c0, c1, r0, r1, 1.1f);
        }
        for (size_t a = 0; a < with.x.size(); ++a) {
            ASSERT_EQ(std::bit_cast<uint32_t>(with.x[a]), std::bit_cast<uint32_t>(without.x[a]))
                << trial << " " << a;
            ASSERT_EQ(std::bit_cast<uint32_t>(with.y[a]), std::bit_cast<uint32_t>(without.y[a]))
                << trial << " " << a;
            ASSERT_EQ(std::fabs(with.p[a]), std::max(std::fabs(with.x[a]), std::fabs(with.y[a])))
                << trial << " " << a;
        }
    }
}

// The walk over tiles asks for the tiles in rows from the top left and seeds, bit for bit, what one call
// per accepted tile over its window seeds, though it passes over the pairs the windows share: with tiles
// of one cell to 128, ranges reaching past the grid, most or few tiles accepted, other levels.
TEST(SeedVectorsOverTiles, SeedWhatOneCallPerAcceptedTileSeeds) {
    std::mt19937 random(21);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 600; ++trial) {
        // The last trials: larger grids of tiles of four and eight cells, most of them inside the grid.
        const bool large = trial >= 400;
        const int nx = 3 + static_cast<int>(unit(random) * (large ? 200 : 90)),
                  ny = 3 + static_cast<int>(unit(random) * (large ? 160 : 70));
        const float band = 0.6f + static_cast<float>(trial % 5) * 0.5f;
        const float level = trial % 6 == 0 ? 0.25f : 0.0f;
        const float slope = trial % 3 == 0 ? 0.4f : 1.1f;
        // Tiles of one cell to 128 (windows too wide or tall for one word of bits of a row).
        const int halvings = large ? 2 + trial % 2 : trial % 8;
        const int side = 1 << halvings;
        const float accepted_share = trial % 4 == 0 ? 0.3f : 0.85f;
        const std::vector<float> source = random_field(random, nx, ny, band);
        std::uniform_int_distribution<int> column(-4, nx + 3), row(-4, ny + 3);
        int c0 = column(random), c1 = column(random), r0 = row(random), r1 = row(random);
        if (c0 > c1) std::swap(c0, c1);
        if (r0 > r1) std::swap(r0, r1);
        // Which tiles are accepted, decided once per tile (the walk must ask for each tile once).
        std::vector<std::pair<int, int>> asked, expected;
        std::vector<bool> accepted;
        for (int ty = r0 >> halvings; ty <= (r1 >> halvings); ++ty)
            for (int tx = c0 >> halvings; tx <= (c1 >> halvings); ++tx) {
                expected.emplace_back(tx * side, ty * side);
                accepted.push_back(unit(random) < accepted_share);
            }
        Seeds walked(static_cast<size_t>(nx) * ny), windows(static_cast<size_t>(nx) * ny);
        seed_vectors_over_tiles(source, walked.x, walked.y, nx, ny, band, level, slope, halvings, c0, c1, r0,
                                r1, [&](int tc, int tr) {
                                    const size_t k = asked.size();
                                    asked.emplace_back(tc, tr);
                                    return k < accepted.size() && accepted[k];
                                });
        ASSERT_EQ(asked, expected) << trial;
        for (size_t k = 0; k < expected.size(); ++k) {
            if (!accepted[k]) continue;
            const auto [tc, tr] = expected[k];
            seed_vectors_at_crossings(source, windows.x, windows.y, nx, ny, band, level, tc - 1,
                                      tc + side + 1, tr - 1, tr + side + 1, slope);
        }
        for (size_t a = 0; a < walked.x.size(); ++a) {
            ASSERT_EQ(std::bit_cast<uint32_t>(walked.x[a]), std::bit_cast<uint32_t>(windows.x[a]))
                << "trial " << trial << " cell " << a % nx << ", " << a / nx;
            ASSERT_EQ(std::bit_cast<uint32_t>(walked.y[a]), std::bit_cast<uint32_t>(windows.y[a]))
                << "trial " << trial << " cell " << a % nx << ", " << a / nx;
        }
    }
}

namespace {

// The seeding pair by pair: every row pair, then every column pair of the range, each with both samples
// within the band and a step within the slope limit seeding its two cells; then the inside signs.
void plain_seeding(const std::vector<float>& source, Seeds& seeds, int nx, int ny, float band, float level,
                   int c0, int c1, int r0, int r1, float slope_limit) {
    c0 = std::max(c0, 0);
    c1 = std::min(c1, nx - 1);
    r0 = std::max(r0, 0);
    r1 = std::min(r1, ny - 1);
    if (c0 > c1 || r0 > r1) return;
    const float near = (band - level) * 0.9999f;
    auto s = [&](int i, int j) {
        return source[static_cast<size_t>(i) + static_cast<size_t>(j) * nx] - level;
    };
    auto near_or = [&](float value, float fallback) { return std::fabs(value) < near ? value : fallback; };
    auto offer = [&](size_t a, float m, float vx, float vy) {
        if (!(m < std::fabs(seeds.p[a]))) return;
        seeds.p[a] = m;
        seeds.x[a] = vx;
        seeds.y[a] = vy;
    };
    auto pair = [&](float before, float u0, float u1, float after, size_t a, size_t b, bool along_row) {
        if (!(std::fabs(u0) < near && std::fabs(u1) < near && std::fabs(u0 - u1) <= slope_limit)) return;
        float at[2];
        const int count = cell_edge_crossings(0.0f, before, u0, u1, after, at);
        for (int k = 0; k < count; ++k) {
            const float m = at[k];
            offer(a, m, along_row ? m : 0.0f, along_row ? 0.0f : m);
            offer(b, 1.0f - m, along_row ? m - 1.0f : 0.0f, along_row ? 0.0f : m - 1.0f);
        }
    };
    for (int j = r0; j <= r1; ++j) {
        for (int i = c0; i < c1; ++i) {
            const float u0 = s(i, j), u1 = s(i + 1, j);
            const float before = i > 0 ? near_or(s(i - 1, j), u0) : u0;
            const float after = i + 2 < nx ? near_or(s(i + 2, j), u1) : u1;
            const size_t a = static_cast<size_t>(i) + static_cast<size_t>(j) * nx;
            pair(before, u0, u1, after, a, a + 1, true);
        }
    }
    for (int j = r0; j < r1; ++j) {
        for (int i = c0; i <= c1; ++i) {
            const float u0 = s(i, j), u1 = s(i, j + 1);
            const float before = j > 0 ? near_or(s(i, j - 1), u0) : u0;
            const float after = j + 2 < ny ? near_or(s(i, j + 2), u1) : u1;
            const size_t a = static_cast<size_t>(i) + static_cast<size_t>(j) * nx;
            pair(before, u0, u1, after, a, a + static_cast<size_t>(nx), false);
        }
    }
    for (int j = r0; j <= r1; ++j) {
        for (int i = c0; i <= c1; ++i) {
            const size_t a = static_cast<size_t>(i) + static_cast<size_t>(j) * nx;
            if (source[a] <= level) seeds.p[a] = -std::fabs(seeds.p[a]);
        }
    }
}

}  // namespace

// The seeding tests its pairs several at a time; it seeds what the pair-by-pair scan seeds, bit for bit,
// over overlapping ranges at other levels and slope limits, with NaN cells among the samples.
TEST(SeedDistanceAtCrossings, MatchesThePairByPairScan) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        const int nx = 1 + trial % 53, ny = 1 + (trial * 7) % 41;
        // Some fields are tiny, so that the products of the crossing tests underflow.
        const float scale = trial % 5 == 2 ? 0x1p-80f : 1.0f;
        const float band = (0.6f + static_cast<float>(trial % 5) * 0.5f) * scale;
        const float level = (trial % 4 == 0 ? 0.25f : 0.0f) * scale;
        const float slope = (trial % 3 == 0 ? 0.4f : 1.1f) * scale;
        std::vector<float> source = random_field(random, nx, ny, band / scale);
        for (float& value : source) value *= scale;
        Seeds fast(static_cast<size_t>(nx) * ny), plain(static_cast<size_t>(nx) * ny);
        std::uniform_int_distribution<int> column(-3, nx + 2), row(-3, ny + 2);
        for (int call = 0; call < 4; ++call) {
            int c0 = column(random), c1 = column(random), r0 = row(random), r1 = row(random);
            if (c0 > c1) std::swap(c0, c1);
            if (r0 > r1) std::swap(r0, r1);
            seed_distance_at_crossings(source, fast.p, fast.x, fast.y, nx, ny, band, level, c0, c1, r0, r1,
                                       slope);
            plain_seeding(source, plain, nx, ny, band, level, c0, c1, r0, r1, slope);
        }
        for (size_t a = 0; a < fast.p.size(); ++a) {
            ASSERT_EQ(std::bit_cast<uint32_t>(fast.p[a]), std::bit_cast<uint32_t>(plain.p[a]))
                << trial << " " << a;
            ASSERT_EQ(std::bit_cast<uint32_t>(fast.x[a]), std::bit_cast<uint32_t>(plain.x[a]))
                << trial << " " << a;
            ASSERT_EQ(std::bit_cast<uint32_t>(fast.y[a]), std::bit_cast<uint32_t>(plain.y[a]))
                << trial << " " << a;
        }
    }
}

// As the cut calls it (the far value and cut-off beyond the grid's size, no offset, the vectors put back),
// with the outside distances beyond `kept_within` turned into the far value afterwards: shapes over the
// upper part of the grid leave rows at the bottom that lie far from every seed, which the transform need
// not visit. The results, the tile mask and the vectors put back are those of the plain way bit for bit.
TEST(DistanceTransformMasked, RowsFarBelowTheSeedsEndAsThePlainWayLeavesThem) {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> side(3, 90);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 300; ++trial) {
        const int nx = trial % 10 == 0 ? 400 + 7 * side(random) : side(random), ny = 3 + 2 * side(random);
        const float band = 0.6f + static_cast<float>(trial % 7) * 0.4f;
        std::vector<float> source = random_field(random, nx, ny, band);
        // Nothing near the surface below a random row (but for a few trials).
        const int empty_rows = static_cast<int>(unit(random) * static_cast<float>(ny));
        if (trial % 8 != 0)
            std::fill(source.begin(), source.begin() + static_cast<ptrdiff_t>(empty_rows) * nx, band * 1.5f);
        // Now and then a lone cell just inside among them: no seed (its neighbours are too far), but inside.
        if (trial % 3 == 0 && empty_rows > 0)
            source[static_cast<size_t>(unit(random) * static_cast<float>(empty_rows * nx - 1))] =
                -0.3f * band;
        const float far = 2.0f * static_cast<float>(nx + ny);
        Seeds seeds(static_cast<size_t>(nx) * ny);
        std::fill(seeds.x.begin(), seeds.x.end(), far);
        std::fill(seeds.y.begin(), seeds.y.end(), far);
        seed_vectors_at_crossings(source, seeds.x, seeds.y, nx, ny, band, 0.0f, 0, nx - 1, 0, ny - 1, 1.1f);
        std::uniform_int_distribution<int> column(-2, nx / 3), row(-2, ny / 3);
        const int x0 = column(random), x1 = nx + 1 - column(random), y0 = row(random),
                  y1 = ny + 1 - row(random);
        const float kept_within = unit(random) * 12.0f;

        const Seeds before = seeds;
        Seeds plain = seeds;
        CoarseGrid plain_mask;
        plain_transform(source, plain, plain_mask, nx, ny, x0, x1, y0, y1, far, far, band, 0.0f);
        CoarseGrid mask;
        FinalRows rows(seeds.p, nx, ny);
        distance_transform_masked(source, seeds.x, seeds.y, nx, ny, x0, x1, y0, y1, seeds.p, far, far, band,
                                  mask, 0.0f, true, kept_within, rows.hook());
        rows.expect_final(std::max(y0, 0), std::min(y1, ny - 1), trial);
        ASSERT_EQ(mask.cells, plain_mask.cells) << "trial " << trial;
        for (size_t a = 0; a < seeds.p.size(); ++a) {
            auto cut = [&](float d) { return d > kept_within ? far : d; };
            ASSERT_EQ(std::bit_cast<uint32_t>(cut(seeds.p[a])), std::bit_cast<uint32_t>(cut(plain.p[a])))
                << "trial " << trial << " cell " << a % nx << ", " << a / nx << " of " << nx << " x " << ny
                << ": " << seeds.p[a] << " against " << plain.p[a];
            const int i = static_cast<int>(a % nx), j = static_cast<int>(a / nx);
            const bool inside = i >= x0 && i <= x1 && j >= y0 && j <= y1;
            ASSERT_EQ(seeds.x[a], inside ? far : before.x[a]) << "trial " << trial;
            ASSERT_EQ(seeds.y[a], inside ? far : before.y[a]) << "trial " << trial;
        }
    }
}
