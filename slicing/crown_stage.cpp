/*
 * Builds the crowns of one owner key and marks them in its distance grids. plan_crowns checks the
 * model and the grids, traces ridges at a fixed low level through the region box widened by a few
 * cells, and flags unsupported points when a usable check is given. It then burns each crown into
 * the fine and coarse grids. burn_crown writes a clipped square of fine cells around each crown
 * point. add_crowns_to_regions is called later and moves the finished list into the region map.
 */
#include "slicing/crown_stage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "geometry/model_geometry.h"
#include "slicing/grid_numerics.h"
#include "slicing/ridge_trace.h"

namespace {

// The ridge scan looks this many coarse cells beyond the region box before it and one more after it.
constexpr int kWindowBefore = 2;
constexpr int kWindowAfter = 3;
// Unsupported points hold their flag for this many points per fine cell of a width.
constexpr int kHoldPerOversampling = 10;
// Region lookup window around a crown's first point, coarse cells.
constexpr float kRegionWindow = 3.0f;

// A null grid, or one with fewer entries than the raster needs, fails; longer grids pass.
bool holds(const std::vector<float>* grid, size_t cells) {
    return grid != nullptr && grid->size() >= cells;
}

}  // namespace

PathList plan_crowns(const ModelGeometry& model, const CrownStageInput& input) {
    PathList crowns;
    // The negated comparison rejects a NaN threshold as well as a negative one.
    if (!(model.crowning_threshold_mm >= 0.0f)) return crowns;
    const float w = model.extrusion_width;
    const int os = model.oversampling;
    const int width = model.grid_width, height = model.grid_height;
    if (!(w > 0.0f) || os < 1 || width < 1 || height < 1 || input.fine_mask == nullptr) return crowns;
    const int fine_width = width * os, fine_height = height * os;
    const size_t fine_cells = static_cast<size_t>(fine_width) * static_cast<size_t>(fine_height);
    if (!holds(input.fine_distance, fine_cells) ||
        !holds(input.coarse_distance, static_cast<size_t>(width) * static_cast<size_t>(height))) {
        return crowns;
    }

    const float inset = model.surface_inset_mm / w;  // widths
    // The level is in fine distance units: with inset 0, shell_count 2 and os 4 it is (0 - 0.75 -
    // 2) * 4 = -11.
    const float low = (inset - 0.75f - static_cast<float>(input.shell_count)) * static_cast<float>(os);
    // This is the perimeter of the fine grid in fine cells: W 100, H 50 and os 4 give 1200.
    const float exclusion =
        2.0f * static_cast<float>(os) * (static_cast<float>(width) + static_cast<float>(height));
    trace_ridges(input.owner_key, *input.fine_distance, fine_width, fine_height,
                 os * (input.min_x - kWindowBefore), os * (input.max_x + kWindowAfter),
                 os * (input.min_y - kWindowBefore), os * (input.max_y + kWindowAfter), *input.fine_mask, low,
                 os, exclusion, inset, crowns, model.crowning_threshold_mm / w);

    const UnsupportedPointCheck* check = input.unsupported_check;
    const bool flag = check && check->usable();
    // This is the half side of each burned square: os 4 gives 2, a 5 x 5 square of fine cells.
    const int radius = (os + 1) / 2;
    for (ToolPath& crown : crowns) {
        if (flag) {
            // The flags are set before the burn and stay in the crown's points for later stages.
            check->run(crown, kHoldPerOversampling * os);
        }
        // With os 4, inset 0 and sort_key 1.5 the level is -4 * (1.5 - 0.25 + 0) = -5, so deeper
        // contours such as -8 must go around the crown.
        const float level = -static_cast<float>(os) * (std::fabs(inset) - 0.25f + crown.sort_key);
        burn_crown(crown, level, radius, os, *input.fine_distance, fine_width, fine_height,
                   *input.coarse_distance, width, input.burned);
    }
    return crowns;
}

void burn_crown(const ToolPath& crown, float level, int radius, int oversampling, std::vector<float>& fine,
                int fine_width, int fine_height, std::vector<float>& coarse, int coarse_width,
                CellWindow* written) {
    if (fine_width < 1 || fine_height < 1 || oversampling < 1 || coarse_width < 1) return;
    // The sizes are checked by division, so a large width times height cannot overflow the
    // product.
    if (fine.size() / static_cast<size_t>(fine_width) < static_cast<size_t>(fine_height)) return;
    const int coarse_height = fine_height / oversampling;
    if (coarse.size() / static_cast<size_t>(coarse_width) < static_cast<size_t>(coarse_height)) return;
    // Columns and rows are limited to the area under the coarse grid, so coarse_column and j /
    // oversampling stay inside it.
    const int fine_columns =
        std::min(fine_width, coarse_width * oversampling);  // fine cells over the coarse grid
    const int fine_rows = std::min(fine_height, coarse_height * oversampling);
    const float os = static_cast<float>(oversampling);
    // Positions far outside any grid are clamped first so that the conversion to int is defined.
    auto fine_cell = [os](float v) { return static_cast<int>(std::clamp(v * os + 0.5f, -1e9f, 1e9f)); };
    bool have_last = false;
    int last_x = 0, last_y = 0;
    for (size_t k = 0; k < crown.point_count(); ++k) {
        const float px = crown.points[2 * k], py = crown.points[2 * k + 1];
        if (!std::isfinite(px) || !std::isfinite(py)) continue;
        const int fx = fine_cell(px), fy = fine_cell(py);
        // Only consecutive repeats are skipped; a later return to the same cell writes again,
        // which max makes harmless.
        if (have_last && fx == last_x && fy == last_y) continue;
        have_last = true;
        last_x = fx;
        last_y = fy;
        const int i_end = std::min(fx + radius, fine_columns - 1),
                  j_end = std::min(fy + radius, fine_rows - 1);
        if (written)
            *written = written->hull({std::max(0, fx - radius), i_end, std::max(0, fy - radius), j_end});
        const int i_start = std::max(0, fx - radius);
        // The coarse column of fine column i_start and the first fine column of the next one: the
        // column is stepped on, not divided out cell by cell.
        const int first_coarse_column = i_start / oversampling;
        // For i_start 9 and os 4, the coarse column is 2 and the boundary is 12, so fine column 12
        // moves to coarse column 3.
        const int first_boundary = (first_coarse_column + 1) * oversampling;
        for (int j = std::max(0, fy - radius); j <= j_end; ++j) {
            float* const fine_row = fine.data() + static_cast<size_t>(j) * static_cast<size_t>(fine_width);
            float* const coarse_row =
                coarse.data() + static_cast<size_t>(j / oversampling) * static_cast<size_t>(coarse_width);
            int coarse_column = first_coarse_column, boundary = first_boundary;
            for (int i = i_start; i <= i_end; ++i) {
                if (i == boundary) {
                    ++coarse_column;
                    boundary += oversampling;
                }
                // max only raises values, so deeper burns and outside values already present are
                // kept.
                fine_row[i] = std::max(fine_row[i], level);
                coarse_row[coarse_column] = std::max(coarse_row[coarse_column], 1.0f);
            }
        }
    }
}

void add_crowns_to_regions(PathList& crowns, const std::vector<int>& region_ids, int width, int height,
                           RegionPathMap& main_map) {
    for (ToolPath& crown : crowns) {
        // A crown with no points goes to region 0.
        crown.region_id = crown.point_count() > 0
                              ? nearest_nonzero_cell(crown.points[0], crown.points[1], region_ids, width,
                                                     height, kRegionWindow)
                              : 0;
        main_map[crown.region_id].push_back(std::move(crown));
    }
    // The elements were moved out, so the list is emptied to drop the moved-from paths.
    crowns.clear();
}
