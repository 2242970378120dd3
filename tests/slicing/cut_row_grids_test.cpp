#include "slicing/internal/cut_row_grids.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/page_memory.h"
#include "platform/speed_tricks.h"
#include "platform/workspace_memory.h"

namespace {

constexpr float kInfinity = 1000.0f;

// Whether every cell of rows first..last holds the starting values.
bool rows_start_clean(const CutRowGrids& grids, int32_t width, int32_t first, int32_t last) {
    for (int32_t r = first; r <= last; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            const size_t i = static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(c);
            if (grids.x[i] != kInfinity || grids.y[i] != kInfinity || grids.key_distance[i] != kInfinity ||
                grids.owner[i] != 255)
                return false;
        }
    }
    return true;
}

// Whether every whole page of rows first..last of the four grids reads zero, as pages given back do.
bool rows_given_back(const CutRowGrids& grids, int32_t width, int32_t first, int32_t last) {
    const size_t page = page_size_bytes();
    const auto zero_pages = [&](const void* data, size_t cell_bytes) {
        const uintptr_t begin =
            reinterpret_cast<uintptr_t>(data) + static_cast<size_t>(first) * width * cell_bytes;
        const uintptr_t end =
            reinterpret_cast<uintptr_t>(data) + static_cast<size_t>(last + 1) * width * cell_bytes;
        for (uintptr_t at = (begin + page - 1) / page * page; at + page <= end; ++at)
            if (*reinterpret_cast<const uint8_t*>(at) != 0) return false;
        return true;
    };
    return zero_pages(grids.x.data(), sizeof(float)) && zero_pages(grids.y.data(), sizeof(float)) &&
           zero_pages(grids.key_distance.data(), sizeof(float)) && zero_pages(grids.owner.data(), 1);
}

// Writes something other than the starting values into rows first..last.
void dirty_rows(CutRowGrids& grids, int32_t width, int32_t first, int32_t last) {
    for (size_t i = static_cast<size_t>(first) * width; i < static_cast<size_t>(last + 1) * width; ++i) {
        grids.x[i] = grids.y[i] = grids.key_distance[i] = 3.0f;
        grids.owner[i] = 1;
    }
}

TEST(CutRowGrids, RowsJoinAsOneRangeHoldingTheirStartingValues) {
    const int32_t width = 700, height = 400;
    CutRowGrids grids;
    grids.prepare(width, height, kInfinity, CutRowBacking::kOnDemand);
    EXPECT_EQ(grids.x.size(), static_cast<size_t>(width) * height);
    EXPECT_EQ(grids.owner.size(), static_cast<size_t>(width) * height);
    EXPECT_GT(grids.first_row(), grids.last_row());  // no row yet
    grids.take_rows(100, 120);
    EXPECT_EQ(grids.first_row(), 100);
    EXPECT_EQ(grids.last_row(), 120);
    EXPECT_TRUE(rows_start_clean(grids, width, 100, 120));
    // Rows that join later give back nothing of the rows held: the range grows over the rows between.
    dirty_rows(grids, width, 110, 110);
    grids.take_rows(200, 210);
    EXPECT_EQ(grids.first_row(), 100);
    EXPECT_EQ(grids.last_row(), 210);
    EXPECT_TRUE(rows_start_clean(grids, width, 121, 210));
    EXPECT_FALSE(rows_start_clean(grids, width, 110, 110));
    // Clipped to the grid; an empty request changes nothing.
    grids.take_rows(-20, 5);
    grids.take_rows(390, 1000);
    grids.take_rows(50, 40);
    EXPECT_EQ(grids.first_row(), 0);
    EXPECT_EQ(grids.last_row(), height - 1);
    EXPECT_TRUE(rows_start_clean(grids, width, 0, 99));
    EXPECT_TRUE(rows_start_clean(grids, width, 211, height - 1));
}

TEST(CutRowGrids, FarRowsLeaveOnlyWhenEnoughGoAndComeBackClean) {
    const int32_t width = 1024, height = 1000;  // kept: 15 rows, released at least 50
    ASSERT_EQ(CutRowGrids::kept_rows(height), 15);
    ASSERT_EQ(CutRowGrids::released_rows(height), 50);
    CutRowGrids grids;
    grids.prepare(width, height, kInfinity, CutRowBacking::kOnDemand);
    grids.take_rows(100, 500);
    // Rows within the slack of the box stay; too few rows beyond it to be worth giving back.
    const uint64_t before_few = give_back_requests();
    grids.keep_rows(130, 480);
    EXPECT_EQ(give_back_requests(), before_few);
    EXPECT_EQ(grids.first_row(), 100);
    EXPECT_EQ(grids.last_row(), 500);
    // Far rows on both sides leave: the pages of the four grids on each side go back.
    const uint64_t before_far = give_back_requests();
    dirty_rows(grids, width, 300, 300);
    grids.keep_rows(250, 320);
    EXPECT_EQ(grids.first_row(), 235);
    EXPECT_EQ(grids.last_row(), 335);
#if defined(__linux__)
    EXPECT_EQ(give_back_requests() - before_far, 8u);
    EXPECT_TRUE(rows_given_back(grids, width, 100, 234));
    EXPECT_TRUE(rows_given_back(grids, width, 336, 500));
#endif
    EXPECT_FALSE(rows_start_clean(grids, width, 300, 300));  // rows kept keep what they hold
    EXPECT_TRUE(rows_start_clean(grids, width, 235, 299));
    // Rows given back come back with their starting values.
    grids.take_rows(90, 120);
    EXPECT_EQ(grids.first_row(), 90);
    EXPECT_TRUE(rows_start_clean(grids, width, 90, 234));
    // No box: every row leaves.
    const uint64_t before_all = give_back_requests();
    grids.keep_rows(1, 0);
    EXPECT_GT(grids.first_row(), grids.last_row());
#if defined(__linux__)
    EXPECT_EQ(give_back_requests() - before_all, 4u);
    EXPECT_TRUE(rows_given_back(grids, width, 90, 335));
#endif
}

// The far rows of the cut's grids go back to the system where the trick rows_on_demand is on; with it off
// the grids hold every row and give back none. (The suite also runs with every trick off.)
TEST(GivingPagesBack, FarRowsOfTheCutGridsGoBackUnderRowsOnDemand) {
    const bool on = speed_trick_on(SpeedTrick::rows_on_demand);
    const int32_t width = 1024, height = 1000;
    CutRowGrids grids;
    grids.prepare(width, height, kInfinity, CutRowBacking::kOnDemand);
    EXPECT_EQ(grids.backing(), on ? CutRowBacking::kOnDemand : CutRowBacking::kFull);
    grids.take_rows(100, 500);
    const uint64_t requests = give_back_requests();
    grids.keep_rows(250, 320);
    if (on) {
        EXPECT_EQ(grids.first_row(), 235);
#if defined(__linux__)
        EXPECT_GT(give_back_requests(), requests);
        EXPECT_TRUE(rows_given_back(grids, width, 100, 234));
#endif
    } else {
        EXPECT_EQ(give_back_requests(), requests);
        EXPECT_EQ(grids.first_row(), 0);
        EXPECT_EQ(grids.last_row(), height - 1);
        EXPECT_TRUE(rows_start_clean(grids, width, 0, height - 1));
    }
}

TEST(CutRowGrids, FullGridsHoldEveryRowAndMarkedGridsMarkTheRest) {
    const int32_t width = 300, height = 500;
    CutRowGrids full;
    full.prepare(width, height, kInfinity, CutRowBacking::kFull);
    EXPECT_EQ(full.first_row(), 0);
    EXPECT_EQ(full.last_row(), height - 1);
    EXPECT_TRUE(rows_start_clean(full, width, 0, height - 1));
    const uint64_t before_full = give_back_requests();
    full.keep_rows(10, 20);
    EXPECT_EQ(give_back_requests(), before_full);
    EXPECT_EQ(full.first_row(), 0);
    EXPECT_EQ(full.last_row(), height - 1);

    CutRowGrids marked;
    marked.prepare(width, height, kInfinity, CutRowBacking::kMarked);
    EXPECT_EQ(marked.x[0], CutRowGrids::kMarkedCell);
    EXPECT_EQ(marked.owner[static_cast<size_t>(width) * height - 1], CutRowGrids::kMarkedOwner);
    marked.take_rows(200, 300);
    EXPECT_TRUE(rows_start_clean(marked, width, 200, 300));
    const uint64_t before_marked = give_back_requests();
    marked.keep_rows(260, 270);  // kept 8 rows either side, released at least 25
    EXPECT_EQ(give_back_requests(), before_marked);
    EXPECT_EQ(marked.first_row(), 252);
    EXPECT_EQ(marked.last_row(), 278);
    EXPECT_EQ(marked.key_distance[static_cast<size_t>(251) * width], CutRowGrids::kMarkedCell);
    EXPECT_EQ(marked.owner[static_cast<size_t>(279) * width + 5], CutRowGrids::kMarkedOwner);
    EXPECT_TRUE(rows_start_clean(marked, width, 252, 278));

    // Prepared again for another raster, the grids start over.
    marked.prepare(width / 2, height / 2, kInfinity, CutRowBacking::kOnDemand);
    EXPECT_GT(marked.first_row(), marked.last_row());
    EXPECT_EQ(marked.x.size(), static_cast<size_t>(width / 2) * (height / 2));
}

// A raster of `width` x `height` fine cells, three per coarse cell.
FineRaster sampling_raster(int32_t width, int32_t height) {
    FineRaster raster;
    raster.oversampling = 3;
    raster.width = width;
    raster.height = height;
    raster.coarse_width = width / 3;
    raster.coarse_height = height / 3;
    raster.far_mm = 2.5f;
    raster.near_mm = 0.25f;
    return raster;
}

// Whether rows first..last of the sampling grid hold the raster's base values.
bool rows_hold_base_values(const SampledGrid& grid, const FineRaster& raster, int32_t first, int32_t last) {
    for (int32_t r = first; r <= last; ++r)
        for (int32_t c = 0; c < raster.width; ++c)
            if (grid[static_cast<size_t>(r) * static_cast<size_t>(raster.width) + static_cast<size_t>(c)] !=
                raster.base_value(c, r))
                return false;
    return true;
}

TEST(CutRowGrids, AnAttachedSamplingGridHoldsItsBaseValuesOnTheRowsOfTheRange) {
    const int32_t width = 600, height = 900;  // kept: 14 rows, released at least 45
    const FineRaster raster = sampling_raster(width, height);
    SampledGrid sampled;
    CutRowGrids grids;
    grids.attach_sampling_grid(sampled, raster);
    grids.prepare(width, height, kInfinity, CutRowBacking::kOnDemand);
    ASSERT_EQ(sampled.size(), static_cast<size_t>(width) * height);
    grids.take_rows(300, 320);
    EXPECT_TRUE(rows_hold_base_values(sampled, raster, 300, 320));
    EXPECT_TRUE(rows_start_clean(grids, width, 300, 320));
    sampled[static_cast<size_t>(310) * width + 7] = -1.0f;
    grids.take_rows(100, 110);
    EXPECT_TRUE(rows_hold_base_values(sampled, raster, 100, 299));
    EXPECT_FALSE(rows_hold_base_values(sampled, raster, 310, 310));  // rows held keep what they hold
    // Its rows leave with the others: five grids' pages per side.
    const uint64_t before_far = give_back_requests();
    grids.keep_rows(200, 210);
#if defined(__linux__)
    EXPECT_EQ(give_back_requests() - before_far, 10u);
    const size_t page = page_size_bytes();
    const uintptr_t first = reinterpret_cast<uintptr_t>(sampled.data() + 100 * width);
    const uintptr_t end = reinterpret_cast<uintptr_t>(sampled.data() + 186 * width);
    for (uintptr_t at = (first + page - 1) / page * page; at + page <= end; ++at)
        ASSERT_EQ(*reinterpret_cast<const uint8_t*>(at), 0) << at - first;
#endif
    grids.take_rows(150, 320);
    EXPECT_TRUE(rows_hold_base_values(sampled, raster, 150, 320));

    // Held whole, or marked beyond the range.
    CutRowGrids full;
    SampledGrid full_sampled;
    full.attach_sampling_grid(full_sampled, raster);
    full.prepare(width, height, kInfinity, CutRowBacking::kFull);
    EXPECT_TRUE(rows_hold_base_values(full_sampled, raster, 0, height - 1));
    CutRowGrids marked;
    SampledGrid marked_sampled;
    marked.attach_sampling_grid(marked_sampled, raster);
    marked.prepare(width, height, kInfinity, CutRowBacking::kMarked);
    marked.take_rows(400, 500);
    EXPECT_TRUE(rows_hold_base_values(marked_sampled, raster, 400, 500));
    EXPECT_EQ(marked_sampled[static_cast<size_t>(399) * width], CutRowGrids::kMarkedCell);
    EXPECT_EQ(marked_sampled[static_cast<size_t>(501) * width + 3], CutRowGrids::kMarkedCell);
}

}  // namespace
